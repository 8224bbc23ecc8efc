#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

// Picture generation reports its pictures (`result`) or a failure (`error`);
// the picture grid reports the picture chosen (`selected`).
class ImageSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    void deleted(const QVariant& value);
    void finished(const QVariant& value);
    void result(const QVariant& value);
    void error(const QString& text);
    void selected(const QVariant& value);
};
