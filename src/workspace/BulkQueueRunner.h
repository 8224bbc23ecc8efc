#pragma once
#include "generation/CostQuote.h"
#include "workspace/BulkRow.h"

#include <QList>
#include <QObject>
#include <QString>
#include <vector>

// What the bulk window drives, whichever way a queue is written: element by
// element with single calls, or a step at a time through the service's batch
// endpoint. The rows are the queue's state: every change of one is told by
// row_changed so that a store can keep it.
class BulkQueueRunner : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual const std::vector<BulkRow>& rows() const = 0;
    virtual void start() = 0;
    // Nothing new is sent until resume(); what is under way goes on.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops the queue; what was written is kept. finished follows.
    virtual void cancel() = 0;
    // Failed rows among ids go back in the queue; their written elements are kept.
    virtual void retry(const QList<qint64>& ids) = 0;
    virtual bool is_running() const = 0;
    virtual bool is_paused() const = 0;
    // What the queue spent so far, in dollars.
    virtual double cost_so_far() const = 0;
    // Quotes what the queue has left to write, off this thread: quote_ready follows.
    virtual void quote() = 0;

  Q_SIGNALS:
    void row_changed(const BulkRow& row);
    // Rows ended (written, failed or cancelled) of all; seconds_left is -1 until known.
    void progress(int done, int total, int seconds_left);
    void cost(double so_far);
    // The queue paused itself (reason in the user's words), or was paused (empty reason).
    void paused(const QString& reason);
    void resumed();
    void finished();
    // The queue's likely cost; budget_problem says, when not empty, why its
    // worst case would pass the monthly or daily cap.
    void quote_ready(const CostQuote& quote, const QString& budget_problem);
    // start() sent nothing and the queue is not running: reason says why and what to do.
    void start_refused(const QString& reason);
};
