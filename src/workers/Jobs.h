#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <type_traits>
#include <utility>

// Starts background jobs. A job is any object with run() that reports through
// Qt signals: its own, when it is a QObject, or those of its `signals` member.
// Either lives on the thread that connected to it (the interface thread).
//
// The pool's task shares the job's hold while it runs, so a later stop and the
// delivery of its queued signals never meet a deleted job; its last hold then
// moves to the thread of its signals and is dropped there, after the signals
// queued before it, so no signals object is destroyed on a pool thread.
class Jobs {
  public:
    template <typename Job> static void start(QThreadPool& pool, std::shared_ptr<Job> job) {
        QObject* const receiver = receiver_of(*job);
        pool.start([receiver, job = std::move(job)]() mutable {
            job->run();
            QMetaObject::invokeMethod(
                receiver, [hold = std::move(job)] { Q_UNUSED(hold) }, Qt::QueuedConnection);
        });
    }

  private:
    template <typename Job> static QObject* receiver_of(Job& job) {
        if constexpr (std::is_base_of_v<QObject, Job>)
            return &job;
        else
            return &job.signals;
    }
};
