#pragma once
#include <QObject>

class ContentManager;

// The content list announces the document it deleted, before its row goes.
class CommonListSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    void deleted(const ContentManager* content);
};
