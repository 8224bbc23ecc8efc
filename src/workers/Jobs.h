#pragma once
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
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

    // Runs work on the global pool and hands its result to done on the
    // interface thread, unless owner is gone by then.
    template <typename Work, typename Done> static void run_for(QObject* owner, Work work, Done done) {
        using Result = std::invoke_result_t<Work&>;
        const QPointer<QObject> alive(owner);
        QThreadPool::globalInstance()->start(
            [alive, work = std::move(work), done = std::move(done)]() mutable {
                auto result = std::make_shared<Result>(work());
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [alive, result, done] {
                        if (alive)
                            done(*result);
                    },
                    Qt::QueuedConnection);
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
