#pragma once
#include "publishing/PublishingPlan.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class BulkPlanControls;
class BulkQueueModel;
class BulkQueueStore;
class BulkQueueRunner;
class CostQuote;
struct BulkRow;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// Runs the rows of the bulk window: reads the site's time zone when the
// written rows are spread over the coming days, quotes the queue, keeps it in the
// database once the user starts it, writes it in the background a few rows at
// a time, and shows the progress, the time left and the cost beside the
// quote. Pause, resume, cancel and retry of failed rows (only what they miss
// is written again). A queue stopped by a crash, a kill or a power cut is
// offered again at the next start (offer_resume) and goes on where it was.
class BulkRunControls : public QWidget {
    Q_OBJECT
  public:
    BulkRunControls(BulkQueueModel* model, QWidget* parent = nullptr);
    ~BulkRunControls() override;

    // When a queue was left unfinished, asks (without waiting) whether to
    // resume it; resume gets its id on Yes.
    static void offer_resume(QWidget* parent, const std::function<void(qint64 queue_id)>& resume);
    void resume_queue(qint64 queue_id);

    // Quotes the queue, then stores and starts it once the user accepts the quote.
    void start();
    void pause_or_resume();
    void cancel();
    void retry_failed();

    BulkQueueRunner* run() const { return _run.get(); }
    qint64 queue_id() const { return _queue_id; }
    // Whether rows may still be added or removed: the queue is not stored yet.
    bool is_editable() const { return _queue_id == 0; }

    static QString progress_text(int done, int total, int seconds_left);
    static QString quote_question(const CostQuote& quote, const QString& budget_problem, int rows);
    // The first and last dates of a spread, in the site's zone; empty for other plans.
    static QString plan_summary(const PublishingPlan& plan, const std::vector<BulkRow>& rows);

  Q_SIGNALS:
    void editable_changed(bool editable);

  private:
    QPushButton* add_button(const QString& text, const char* name, void (BulkRunControls::*act)());
    void plan_then_quote();
    void quote(const QString& plan_note);
    void quote_answered(bool yes);
    bool store_queue();
    void begin_run(std::vector<BulkRow> rows);
    std::unique_ptr<BulkQueueRunner> make_runner(std::vector<BulkRow> rows);
    void keep(const BulkRow& row);
    void ran_out();
    void show_controls();
    void say(const QString& text);

    BulkQueueModel* _model;
    BulkPlanControls* _plan_controls = nullptr;
    QHBoxLayout* _buttons = nullptr;
    PublishingPlan _plan;
    // When the queue was stored: its spread is counted from then, so resuming keeps its dates.
    QDateTime _planned_at;
    QSpinBox* _concurrency = nullptr;
    // Each element step sent as one batch: half the price, answers within a day.
    QCheckBox* _batch_mode = nullptr;
    QLabel* _batch_state = nullptr;
    QPushButton* _start = nullptr;
    QPushButton* _pause = nullptr;
    QPushButton* _cancel = nullptr;
    QPushButton* _retry = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _status = nullptr;
    QLabel* _cost = nullptr;
    std::unique_ptr<BulkQueueStore> _store;
    std::unique_ptr<BulkQueueRunner> _run;
    qint64 _queue_id = 0;
    double _quoted_expected = -1;
};
