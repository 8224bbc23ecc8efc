#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <utility>

// Starts background jobs. A job is any object with run() and a QObject member
// `signals` living on the thread that connected to it (the interface thread).
//
// The pool's task shares the job's hold while it runs, so a later stop and the
// delivery of its queued signals never meet a deleted job; its last hold then
// moves to the thread of its signals and is dropped there, after the signals
// queued before it, so the signals object is never destroyed on a pool thread.
class Jobs {
  public:
    template <typename Job> static void start(QThreadPool& pool, std::shared_ptr<Job> job) {
        pool.start([job = std::move(job)]() mutable {
            job->run();
            QObject* const receiver = &job->signals;
            QMetaObject::invokeMethod(
                receiver, [hold = std::move(job)] { Q_UNUSED(hold) }, Qt::QueuedConnection);
        });
    }
};
