#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

// How a background task reports back. Connect before the task is started;
// delivery to receivers on the interface thread is queued.
//
// `result` carries a QVariant: text results (a generated text) as QString,
// ids as qlonglong, and structured results as a Json map wrapped with
// QVariant::fromValue<Json>() and read back with value<Json>().
class WorkerSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    void finished();
    void error(const QString& text);
    // Something the user should know about a task that succeeded.
    void warning(const QString& text);
    void result(const QVariant& value);
    void progress(int step);
    // The task's request waits this many seconds before trying again; 0 when the wait is over.
    void waiting(int seconds);
    // A new piece of the text the service is writing for the task.
    void streamed(const QString& piece);
    // The task's paid request was not sent: it could pass the spending cap of
    // that settings key (text says cap, spend and need). Nothing else follows.
    void over_budget(const QString& text, const QString& cap_key, double cap);
};
