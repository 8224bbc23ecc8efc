#pragma once
#include "generation/BatchClient.h"
#include "generation/CompletionParams.h"
#include "publishing/PublishingPlan.h"
#include "workspace/BulkBatch.h"
#include "workspace/BulkBatchCalls.h"
#include "workspace/BulkQueueRunner.h"
#include "workspace/BulkRowContent.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class BulkPictures;
class BulkRowPublisher;
class QThreadPool;
class BulkQueueStore;
class QTimer;
class TemplatePrompts;

// A bulk queue written through the hosted service's batch endpoint, at the
// batch price: one batch per element step, all titles, then all bodies and so
// on, since each element's prompt may use the ones before. A row's request of
// a step carries the values it has written so far.
//
// Each batch is kept in the queue's store as soon as the service has made
// it, and its status is asked for every poll interval; a runner built for a
// queue whose batch is still pending asks about that batch instead of
// sending its requests again. The results are written into the rows'
// contents, their elements marked done and their cost, at the batch price,
// recorded in the ledger. A request the service refused fails its row with
// the service's words; a batch that fails or runs out of time fails the rows
// it held. A batch whose worst case at the batch price could pass a spending
// cap is not sent: the queue pauses with the cap's words until resume().
//
// The rows need their store ids: a request names its row by it. The images
// endpoint has no batch: an image element's text comes through its batch, and
// a content that asks for new pictures then gets them as a single run makes
// them, the row Written once they are stored.
class BulkBatchRun final : public BulkQueueRunner {
    Q_OBJECT
  public:
    struct Options {
        // The stored queue the rows belong to; 0: batches are not kept.
        qint64 queue_id = 0;
        // The database of the queue; empty: the application database.
        QString database_path;
        std::chrono::milliseconds poll_interval{60000};
        // The name of a new content for a topic; empty (or no hook): the topic itself.
        BulkRowContent::Naming naming;
        // How written rows with a target are published, counted from when the plan was made.
        PublishingPlan plan = PublishingPlan::keep();
        QDateTime planned_at;
    };

    BulkBatchRun(std::vector<BulkRow> rows, Options options, QObject* parent = nullptr);
    // A pending batch goes on at the service; the next runner of the queue takes it up.
    ~BulkBatchRun() override;

    const std::vector<BulkRow>& rows() const override { return _rows; }
    // Refused (start_refused) unless the provider is the hosted service and its key is known.
    void start() override;
    // No new batch is sent; a pending one is still asked about and its results written.
    void pause() override;
    void resume() override;
    // Asks the service to stop the pending batch; what it answered is kept,
    // the rest Cancelled. finished follows once the service has stopped it.
    void cancel() override;
    void retry(const QList<qint64>& ids) override;
    bool is_running() const override { return _running; }
    bool is_paused() const override { return _paused; }
    double cost_so_far() const override;
    // The text at the batch price, the pictures at their own.
    void quote() override;

    // The batch the queue waits for; empty when none.
    QString pending_batch_id() const { return _pending ? _pending->batch_id : QString(); }
    // "Title batch: in progress, 7 of 10 answered".
    static QString state_text(const QString& element, const BatchClient::Status& status);

    // Why start() refuses a queue whose provider is an OpenAI-compatible server.
    static const QString HOSTED_ONLY;

  Q_SIGNALS:
    // The batch of an element changed state (state_text says how, in the user's words).
    void batch_changed(const QString& element, const QString& state_text);

  private:
    struct Step {
        QString element;
        QList<qint64> row_ids;
        // Chat and completions-only models go to different endpoints, so to batches of their own.
        std::optional<bool> completions_only;
    };

    QString refusal() const;
    void next_step();
    QString next_element();
    bool build(Step& step, BulkBatchCalls::Submission& submission);
    bool add_request(BulkRow& row, Step& step, BulkBatchCalls::Submission& submission);
    void submitted(const Step& step, const BulkBatchCalls::Submitted& result);
    void poll();
    void schedule_poll();
    void polled(const BulkBatchCalls::Polled& result);
    void settle(const BatchClient::Status& status, const std::vector<BatchClient::Result>& results);
    void take_result(const BatchClient::Result& result, std::set<qint64>& answered);
    QString unanswered_reason(const BatchClient::Status& status, const BulkRow& row) const;
    void end_cancel();
    void finish();

    const TemplatePrompts* prompts_of(const BulkRow& row);
    BulkRowContent* content_of(BulkRow& row);
    QStringList elements_of(const BulkRow& row);
    QString next_element_of(const BulkRow& row);
    QHash<qint64, UsageLabels> labels() const;
    static UsageLabels labels_of(const BulkRow& row);
    void pictures_done(qint64 row_id, const QString& problem);
    BulkRow* find(qint64 id);
    void fail(BulkRow& row, const QString& text);
    void set_state(BulkRow& row, BulkRow::State state);
    // Posts a written row as the plan says; false when it is not to be posted.
    bool publish(BulkRow& row);
    void published(qint64 row_id, BulkRow::State state, const QString& error);
    void report_progress();
    void announce(const QString& element, const QString& text);
    BulkQueueStore* store();

    std::vector<BulkRow> _rows;
    Options _options;
    CompletionParams _params;
    QString _stored_model;
    std::map<QString, std::shared_ptr<TemplatePrompts>> _prompts;
    std::map<qint64, std::unique_ptr<BulkRowContent>> _contents;
    std::unique_ptr<BulkQueueStore> _store;
    std::optional<BulkBatch> _pending;
    QTimer* _timer;
    BulkPictures* _pictures;
    // When and how each row is posted, by its id.
    std::map<qint64, PublishSlot> _slots;
    QThreadPool* _publish_pool;
    std::map<qint64, BulkRowPublisher*> _publishers;
    bool _running = false;
    bool _paused = false;
    bool _cancelling = false;
    // A submit or a poll is under way on a worker.
    bool _busy = false;
};
