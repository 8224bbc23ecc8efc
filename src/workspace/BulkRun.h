#pragma once
#include "generation/CostQuote.h"
#include "publishing/PublishingPlan.h"
#include "workspace/BulkQueueRunner.h"
#include "workspace/BulkRow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class BulkRowRun;
class QThreadPool;

// A queue of topics written in the background, a few contents at a time, each
// with the element-by-element generation of a single run. The rows are the
// queue's state: every change of one is told by row_changed so that a store
// can keep it, and a queue built again from stored rows goes on where it was
// (an element already written is never sent again).
//
// The queue is quoted as a whole before it starts (quote()); its runs are
// then never stopped for quotes of their own. A step that could pass a
// spending cap pauses the whole queue with the cap's words: nothing more is
// sent until resume(), which tries that step again.
class BulkRun final : public BulkQueueRunner {
    Q_OBJECT
  public:
    struct Options {
        // Contents written at once.
        int concurrency = 2;
        // The name of a new content for a topic; empty (or no hook): the topic itself.
        std::function<QString(const QString& topic)> naming;
        // How written rows with a target are published.
        PublishingPlan plan = PublishingPlan::keep();
        // When the plan was made (the queue's creation): a spread's dates are
        // counted from it, so a resumed queue keeps the dates it had. Invalid: now.
        QDateTime planned_at;
    };

    BulkRun(std::vector<BulkRow> rows, Options options, QObject* parent = nullptr);
    // Abandons the requests in flight within a second, and emits nothing more.
    ~BulkRun() override;

    const std::vector<BulkRow>& rows() const override { return _rows; }
    // Starts the waiting rows, up to the concurrency at once.
    void start() override;
    // No new element starts; the steps in flight finish (their rows stay Writing).
    void pause() override;
    void resume() override;
    // Ends the requests in flight within a second: their rows become Cancelled,
    // the rows not started stay Waiting; finished follows.
    void cancel() override;
    // Failed rows among ids go back in the queue; their written elements are kept.
    void retry(const QList<qint64>& ids) override;

    bool is_running() const override { return _running; }
    bool is_paused() const override { return _paused; }
    // What the queue spent so far, in dollars.
    double cost_so_far() const override;

    // Quotes what the queue has left to write, off this thread: quote_ready follows.
    void quote() override;

  private:
    void fill();
    void launch(std::size_t index);
    void row_ended(const BulkRow& row);
    void refused(const QString& text);
    void hold_all();
    void update_row(const BulkRow& row);
    BulkRow* find(qint64 key);
    void report_progress();
    int elements_left() const;
    void finish_if_idle();

    std::vector<BulkRow> _rows;
    Options _options;
    // Rows being written, by their index in _rows.
    std::map<std::size_t, BulkRowRun*> _active;
    // When and how each row is published, by its index.
    std::vector<PublishSlot> _slots;
    QThreadPool* _pool;
    bool _running = false;
    bool _paused = false;
    bool _budget_paused = false;
    QElapsedTimer _clock;
    int _elements_done = 0;
};
