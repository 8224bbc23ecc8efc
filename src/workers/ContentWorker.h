#pragma once
#include "workers/WorkerSignals.h"

#include <QRunnable>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QThreadPool;

// Runs one generation step on a pool thread and reports its outcome:
//   success:  progress(step), warning(text) for each warning the task gave,
//             result(value), then finished() on the last step;
//   failure:  error(text), then finished() on the last step;
//   over a spending cap, nothing sent: over_budget(text, cap key, cap) alone;
//   stopped before it ran: nothing;
//   aborted: nothing, and a request in flight ends within a second.
// While a request waits to be tried again: waiting(seconds), then waiting(0).
// While the service writes the text: streamed(piece) for each new piece.
//
// The task is any function giving the step's value; the arguments of the
// step are bound into it (a Content's generate with its element pair).
//
// The worker does not delete itself after running: its owner holds it in a
// shared pointer so that a later stop() and the signals' delivery never meet
// a deleted object; start() hands the pool a function that shares that hold.
class ContentWorker : public QRunnable {
  public:
    using Task = std::function<QVariant()>;
    // A task that may succeed with warnings for the user (a Content's task).
    using WarningTask = std::function<QVariant(QStringList& warnings)>;

    ContentWorker(Task fn_, int step_, int total_step_);
    ContentWorker(WarningTask fn_, int step_, int total_step_);

    void run() override;
    // Takes effect only when the pool has not started the worker yet: a step
    // already paid for runs to its end.
    void stop() { is_running = false; }
    // For an owner that goes away: also abandons the request in flight,
    // within a second, and emits nothing more.
    void abort() {
        is_running = false;
        _may_transfer = false;
    }

    static void start(QThreadPool& pool, const std::shared_ptr<ContentWorker>& worker);

    // The user's words for a failure of the task: fixed texts for the four
    // completion errors, otherwise what failed and why.
    static QString failure_text(const std::exception_ptr& failure);

    std::atomic_bool is_running{true};
    WorkerSignals signals;
    WarningTask fn;
    int step;
    int total_step;

  private:
    std::atomic_bool _may_transfer{true};
};
