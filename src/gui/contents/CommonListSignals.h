#pragma once
#include <QObject>
#include <QVariant>

// The content list announces the item it deleted.
class CommonListSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    void deleted(const QVariant& item);
};
