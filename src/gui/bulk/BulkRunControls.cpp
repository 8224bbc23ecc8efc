/*
 * Takes the rows of the bulk window from Start to a stored, running queue, and mirrors the
 * runner's signals into the widgets, the model and the database. start() checks the topics, then
 * plan_then_quote reads the site's zone off the GUI thread when a spread is chosen. quote() builds
 * a runner only to price the run; quote_answered drops that runner and, on Yes, stores the queue
 * once and builds a fresh runner to start. A nonzero _queue_id marks the queue as stored and the
 * rows as locked, and _store exists only while such a queue is open. resume_queue loads a stored
 * queue and starts it straight away, without a quote.
 */
#include "gui/bulk/BulkRunControls.h"

#include "core/Logger.h"
#include "generation/CostQuote.h"
#include "gui/bulk/BulkPlanControls.h"
#include "gui/common/ContentMessageBox.h"
#include "storage/BulkNames.h"
#include "storage/ContentManager.h"
#include "workers/Jobs.h"
#include "workspace/BulkBatchRun.h"
#include "workspace/BulkQueueModel.h"
#include "workspace/BulkQueueStore.h"
#include "workspace/BulkRun.h"
#include "workspace/BulkSiteZone.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace {
// Upper bound of the "Written at once" spin box.
constexpr int MAX_CONCURRENCY = 8;

// Every content name of the rows' types: a new name is unique among them.
QStringList existing_content_names(const std::vector<BulkRow>& rows) {
    // The set keeps each content type to one ContentManager lookup, however many rows share it.
    QSet<QString> types;
    for (const BulkRow& row : rows)
        types.insert(row.content_type);
    QStringList names;
    for (const QString& type : types) {
        for (const File& file : ContentManager::get_files(type))
            names.append(file.name);
    }
    return names;
}

// Cents hide what a few short calls cost: amounts under a dollar keep four decimals.
QString dollars(double amount) {
    // For example, 0.0375 shows as "$0.0375" and 12.5 as "$12.50".
    return QStringLiteral("$") + QString::number(amount, 'f', amount < 1.0 ? 4 : 2);
}

bool any_in(const std::vector<BulkRow>& rows, std::initializer_list<BulkRow::State> states) {
    // True when at least one row is in one of the given states; false for an empty list of rows.
    return std::any_of(rows.begin(), rows.end(), [states](const BulkRow& row) {
        return std::find(states.begin(), states.end(), row.state) != states.end();
    });
}
} // namespace

BulkRunControls::BulkRunControls(BulkQueueModel* model, QWidget* parent) : QWidget(parent), _model(model) {
    setObjectName(QStringLiteral("bulk run controls"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    _plan_controls = new BulkPlanControls(this);
    rows->addWidget(_plan_controls);
    auto* row = new QHBoxLayout;
    rows->addLayout(row);
    _buttons = row;
    auto* label = new QLabel(QStringLiteral("&Written at once:"), this);
    _concurrency = new QSpinBox(this);
    _concurrency->setObjectName(QStringLiteral("written at once"));
    _concurrency->setAccessibleName(QStringLiteral("Written at once"));
    _concurrency->setRange(1, MAX_CONCURRENCY);
    _concurrency->setValue(2);
    label->setBuddy(_concurrency);
    row->addWidget(label);
    row->addWidget(_concurrency);
    _batch_mode = new QCheckBox(QStringLiteral("&Half price, within a day"), this);
    _batch_mode->setObjectName(QStringLiteral("batch mode"));
    _batch_mode->setAccessibleName(QStringLiteral("Half price, within a day"));
    _batch_mode->setToolTip(QStringLiteral(
        "Sends each step of the queue (all titles, then all bodies, and so on) as one batch to the hosted "
        "service: it costs half as much, and the answers come within 24 hours. The run can be closed and "
        "resumed meanwhile."));
    row->addWidget(_batch_mode);
    connect(_batch_mode, &QCheckBox::toggled, this, &BulkRunControls::show_controls);
    _start = add_button(QStringLiteral("&Start"), "start", &BulkRunControls::start);
    _pause = add_button(QStringLiteral("Pa&use"), "pause", &BulkRunControls::pause_or_resume);
    _cancel = add_button(QStringLiteral("&Cancel run"), "cancel run", &BulkRunControls::cancel);
    _retry = add_button(QStringLiteral("Retry &failed"), "retry failed", &BulkRunControls::retry_failed);
    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("bulk progress"));
    _progress->setAccessibleName(QStringLiteral("Progress of the bulk run"));
    // A 0..1 range at 0 shows an empty bar until the first progress signal sets the real total.
    _progress->setRange(0, 1);
    _progress->setValue(0);
    row->addWidget(_progress, 1);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("bulk status"));
    row->addWidget(_status);
    _cost = new QLabel(this);
    _cost->setObjectName(QStringLiteral("bulk cost"));
    row->addWidget(_cost);
    _batch_state = new QLabel(this);
    _batch_state->setObjectName(QStringLiteral("batch state"));
    _batch_state->hide();
    rows->addWidget(_batch_state);
    // Adding or removing rows changes whether Start may be pressed.
    connect(_model, &QAbstractItemModel::rowsInserted, this, &BulkRunControls::show_controls);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, &BulkRunControls::show_controls);
    // Table edits reach the database only once a store exists, and only for rows whose id is not
    // 0.
    connect(_model, &BulkQueueModel::rowEdited, this, [this](const BulkRow& edited) {
        if (_store && edited.id != 0)
            _store->update_row(edited);
    });
    show_controls();
}

BulkRunControls::~BulkRunControls() = default;

QPushButton* BulkRunControls::add_button(const QString& text, const char* name,
                                         void (BulkRunControls::*act)()) {
    // Buttons are appended to the row after the concurrency and batch controls, in the order
    // add_button is called; the accessible name drops the mnemonic ampersand.
    auto* button = new QPushButton(text, this);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    connect(button, &QPushButton::clicked, this, act);
    _buttons->addWidget(button);
    return button;
}

QString BulkRunControls::quote_question(const CostQuote& quote, const QString& budget_problem, int rows) {
    // With 3 rows, expected 1.234 and worst 2.5, this reads "Writing these 3 topics will likely
    // cost $1.23, at most $2.50."
    QString text = QStringLiteral("Writing these %1 topics will likely cost $%2, at most $%3.")
                       .arg(rows)
                       .arg(quote.expected(), 0, 'f', 2)
                       .arg(quote.worst(), 0, 'f', 2);
    if (quote.has_unpriced())
        text += QStringLiteral(" Some models have no known price and are counted as free.");
    if (!budget_problem.isEmpty())
        text +=
            QStringLiteral("\n\n%1 The run will pause itself before it passes the cap.").arg(budget_problem);
    return text + QStringLiteral("\n\nStart the bulk run?");
}

void BulkRunControls::start() {
    // A second press while a run is going does nothing.
    if (_run && _run->is_running())
        return;
    // Every row needs a topic that is not blank after trimming; the message counts rows from 1.
    for (int i = 0; i < _model->rowCount(); ++i) {
        if (_model->row_at(i).topic.trimmed().isEmpty()) {
            say(QStringLiteral("Row %1 has no topic: type one or remove the row, then start again.")
                    .arg(i + 1));
            return;
        }
    }
    // Start stays disabled while the zone is read and the quote is asked; show_controls enables it
    // again once the answer comes.
    _start->setEnabled(false);
    // A stored queue already has its plan, so the site's zone is not read again.
    if (_queue_id)
        quote(QString());
    else
        plan_then_quote();
}

// A spread is meant in the site's time: its zone is read (off this thread) before the quote.
void BulkRunControls::plan_then_quote() {
    if (!_plan_controls->needs_site_zone()) {
        // A plan other than a spread does not use the zone, so any zone would do; UTC is passed.
        _plan = _plan_controls->plan(QTimeZone::utc());
        quote(QString());
        return;
    }
    say(QStringLiteral("Reading the site's time zone…"));
    Jobs::run_for(
        this,
        [row = _model->row_at(0)] {
            QString problem;
            QTimeZone zone = BulkSiteZone::read(row, problem);
            return std::make_pair(zone, problem);
        },
        [this](const std::pair<QTimeZone, QString>& read) {
            QTimeZone zone = read.first;
            QString note;
            // An invalid zone means the read failed: the computer's zone is used instead, and the
            // reason becomes a note shown above the quote.
            if (!zone.isValid()) {
                zone = QTimeZone::systemTimeZone();
                note =
                    QStringLiteral("The site's time zone could not be read because %1, so the dates are in "
                                   "this computer's time zone (%2).")
                        .arg(read.second, QString::fromUtf8(zone.id()));
            }
            _plan = _plan_controls->plan(zone);
            quote(note);
        });
}

void BulkRunControls::quote(const QString& plan_note) {
    // Quoted before anything is stored: a queue the user does not start is never offered for resuming.
    begin_run(_model->rows());
    say(QStringLiteral("Quoting the run…"));
    // The handler is connected before quote() is called, so the signal is caught even if it is
    // sent before quote() returns.
    connect(_run.get(), &BulkQueueRunner::quote_ready, this,
            [this, plan_note](const CostQuote& quote, const QString& problem) {
                _quoted_expected = quote.expected();
                QString question = quote_question(quote, problem, _model->rowCount());
                // The spread's dates are summarised only for a queue not yet stored.
                const QString summary = _queue_id ? QString() : plan_summary(_plan, _model->rows());
                // Each non-empty line is prepended in turn, so the plan note ends up first, then
                // the summary, then the cost.
                for (const QString& line : {summary, plan_note}) {
                    if (!line.isEmpty())
                        question.prepend(line + QStringLiteral("\n\n"));
                }
                ContentMessageBox::ask(this, question, QMessageBox::Question,
                                       [this](bool yes) { quote_answered(yes); });
            });
    _run->quote();
}

QString BulkRunControls::plan_summary(const PublishingPlan& plan, const std::vector<BulkRow>& rows) {
    // Returns empty for plans other than a spread and for no rows, so front() and back() below
    // always have a slot.
    if (plan.mode() != PublishingPlan::Mode::Spread || rows.empty())
        return QString();
    const std::vector<PublishSlot> slots =
        plan.dates_for(std::vector<QDateTime>(rows.size()), QDateTime::currentDateTimeUtc());
    const auto site_time = [&plan](const QDateTime& date) {
        return date.toTimeZone(plan.site_zone()).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    return QStringLiteral("The posts will be scheduled from %1 to %2, site time.")
        .arg(site_time(slots.front().date), site_time(slots.back().date));
}

void BulkRunControls::quote_answered(bool yes) {
    // The quoting runner is dropped first, on either answer.
    _run.reset();
    if (!yes) {
        say(QStringLiteral("The run was not started."));
    } else if (_queue_id || store_queue()) {
        // The runner is built after storing, so it gets the queue id and the plan time that
        // store_queue set.
        begin_run(_model->rows());
        _store->set_queue_state(_queue_id, BulkQueue::State::Running);
        say(QString());
        _run->start();
    }
    show_controls();
}

bool BulkRunControls::store_queue() {
    // A new store is opened for each queue kept; if it cannot open, its problem text goes into the
    // message.
    _store = std::make_unique<BulkQueueStore>();
    BulkQueueOptions options;
    options.concurrency = _concurrency->value();
    options.plan = _plan;
    options.batch_mode = _batch_mode->isChecked();
    // Set once here and given to every runner built for this queue afterwards.
    _planned_at = QDateTime::currentDateTimeUtc();
    std::vector<BulkRow> rows = _model->rows();
    const std::optional<qint64> id = _store->is_open() ? _store->create_queue(options, rows) : std::nullopt;
    if (!id) {
        say(QStringLiteral(
                "The run was not started: it could not be kept in the database (%1). Check that the "
                "disk is not full, then start again.")
                .arg(_store->is_open() ? QStringLiteral("the write failed") : _store->problem()));
        _store.reset();
        return false;
    }
    _queue_id = *id;
    // The model is reset to the rows that were passed to create_queue, and the row buttons are
    // locked.
    _model->set_rows(std::move(rows));
    Q_EMIT editable_changed(false);
    return true;
}

std::unique_ptr<BulkQueueRunner> BulkRunControls::make_runner(std::vector<BulkRow> rows) {
    // The shared_ptr lets every copy of the naming function use one BulkNames, seeded with the
    // existing names of the rows' types.
    auto names = std::make_shared<BulkNames>(existing_content_names(rows));
    auto naming = [names](const QString& topic) { return names->name_for(topic); };
    // A batch run takes no concurrency; show_controls disables that spin box while batch mode is
    // checked.
    if (_batch_mode->isChecked()) {
        BulkBatchRun::Options options;
        options.queue_id = _queue_id;
        options.naming = naming;
        options.plan = _plan;
        options.planned_at = _planned_at;
        auto run = std::make_unique<BulkBatchRun>(std::move(rows), options);
        // The batch line is hidden whenever the runner sends empty text.
        connect(run.get(), &BulkBatchRun::batch_changed, this, [this](const QString&, const QString& text) {
            _batch_state->setText(text);
            _batch_state->setVisible(!text.isEmpty());
        });
        return run;
    }
    BulkRun::Options options;
    options.concurrency = _concurrency->value();
    options.plan = _plan;
    options.planned_at = _planned_at;
    options.naming = naming;
    return std::make_unique<BulkRun>(std::move(rows), options);
}

void BulkRunControls::begin_run(std::vector<BulkRow> rows) {
    _run = make_runner(std::move(rows));
    // Every runner, whether for the quote or the run, gets the same connections.
    connect(_run.get(), &BulkQueueRunner::start_refused, this, [this](const QString& reason) {
        ContentMessageBox::show_notice(this, reason, QMessageBox::Warning);
        say(QStringLiteral("The run did not start."));
        show_controls();
    });
    connect(_run.get(), &BulkQueueRunner::row_changed, this, &BulkRunControls::keep);
    connect(_run.get(), &BulkQueueRunner::progress, this, [this](int done, int total, int seconds_left) {
        // max(total, 1) keeps the range from becoming 0..0, which QProgressBar shows as a busy
        // indicator.
        _progress->setRange(0, std::max(total, 1));
        _progress->setValue(done);
        _status->setText(progress_text(done, total, seconds_left));
    });
    connect(_run.get(), &BulkQueueRunner::cost, this, [this](double so_far) {
        // _quoted_expected stays -1 until a quote arrives; a resumed queue starts without one, so
        // only the amount spent is shown.
        _cost->setText(_quoted_expected < 0 ? QStringLiteral("%1 spent").arg(dollars(so_far))
                                            : QStringLiteral("%1 spent of about %2 quoted")
                                                  .arg(dollars(so_far), dollars(_quoted_expected)));
    });
    connect(_run.get(), &BulkQueueRunner::paused, this, [this](const QString& reason) {
        if (_store)
            _store->set_queue_state(_queue_id, BulkQueue::State::Paused);
        if (!reason.isEmpty())
            ContentMessageBox::show_notice(this, QStringLiteral("The bulk run paused itself: %1").arg(reason),
                                           QMessageBox::Warning);
        show_controls();
    });
    connect(_run.get(), &BulkQueueRunner::resumed, this, [this] {
        if (_store)
            _store->set_queue_state(_queue_id, BulkQueue::State::Running);
        show_controls();
    });
    connect(_run.get(), &BulkQueueRunner::finished, this, &BulkRunControls::ran_out);
}

void BulkRunControls::keep(const BulkRow& row) {
    // A row that cannot be stored is still shown: the failure is logged, and the model is updated
    // anyway.
    if (_store && !_store->update_row(row))
        logger().error(QStringLiteral("the state of the bulk row \"%1\" could not be stored").arg(row.topic));
    _model->update_row(row);
}

void BulkRunControls::ran_out() {
    const std::vector<BulkRow>& rows = _model->rows();
    // Failed, waiting or cancelled rows leave the queue Paused; only a queue with none of them is
    // marked Finished.
    const bool failures = any_in(rows, {BulkRow::State::Failed});
    const bool left = any_in(rows, {BulkRow::State::Waiting, BulkRow::State::Cancelled});
    if (_store)
        _store->set_queue_state(_queue_id,
                                failures || left ? BulkQueue::State::Paused : BulkQueue::State::Finished);
    say(failures
            ? QStringLiteral("The run ended; some topics failed: Retry failed writes only what they miss.")
            : QStringLiteral("The run ended."));
    show_controls();
}

void BulkRunControls::pause_or_resume() {
    if (!_run)
        return;
    // One button both pauses and resumes, depending on the runner's state.
    if (_run->is_paused())
        _run->resume();
    else
        _run->pause();
    show_controls();
}

void BulkRunControls::cancel() {
    if (!_run)
        return;
    _run->cancel();
    // The runner is cancelled first, then the stored queue is marked Cancelled.
    if (_store)
        _store->set_queue_state(_queue_id, BulkQueue::State::Cancelled);
    show_controls();
}

void BulkRunControls::retry_failed() {
    if (!_run)
        return;
    // Failed rows are collected by id; with none, nothing changes.
    QList<qint64> ids;
    for (const BulkRow& row : _model->rows()) {
        if (row.state == BulkRow::State::Failed)
            ids.append(row.id);
    }
    if (ids.isEmpty())
        return;
    // The queue is marked Running again before the failed rows are handed back to the runner.
    if (_store)
        _store->set_queue_state(_queue_id, BulkQueue::State::Running);
    _run->retry(ids);
    show_controls();
}

void BulkRunControls::resume_queue(qint64 queue_id) {
    // If the queue cannot be read, the store is dropped, so later table edits are not written to
    // it.
    _store = std::make_unique<BulkQueueStore>();
    const std::optional<BulkQueue> queue = _store->is_open() ? _store->queue(queue_id) : std::nullopt;
    if (!queue) {
        say(QStringLiteral("The stopped bulk run could not be read from the database."));
        _store.reset();
        return;
    }
    _queue_id = queue_id;
    // Rows are locked before anything else is loaded, since the queue is already stored.
    Q_EMIT editable_changed(false);
    _concurrency->setValue(queue->options.concurrency);
    _batch_mode->setChecked(queue->options.batch_mode);
    _plan = queue->options.plan;
    // The spread is counted from when the queue was created, not from now, so resuming keeps its
    // dates.
    _planned_at = queue->created;
    _plan_controls->show_plan(_plan);
    std::vector<BulkRow> rows = _store->rows(queue_id);
    // The model gets a copy of the rows and the runner takes the originals.
    _model->set_rows(rows);
    begin_run(std::move(rows));
    // A resumed queue starts at once, without a new quote.
    _store->set_queue_state(queue_id, BulkQueue::State::Running);
    _run->start();
    show_controls();
}

void BulkRunControls::offer_resume(QWidget* parent, const std::function<void(qint64)>& resume) {
    // Opens its own store, and returns without asking when the store cannot open or no queue is
    // unfinished.
    BulkQueueStore store;
    if (!store.is_open())
        return;
    const std::vector<BulkQueue> queues = store.unfinished_queues();
    if (queues.empty())
        return;
    // Only the last unfinished queue is offered.
    const BulkQueue& last = queues.back();
    ContentMessageBox::ask(
        parent,
        QStringLiteral(
            "A bulk run of %1 topics stopped before it was finished (%2 done). Resume it now? What was "
            "already written is not paid for again.")
            .arg(last.row_count)
            .arg(last.settled_count),
        QMessageBox::Question, [resume, id = last.id](bool yes) {
            if (yes)
                resume(id);
        });
}

QString BulkRunControls::progress_text(int done, int total, int seconds_left) {
    QString text = QStringLiteral("%1 of %2 done").arg(done).arg(total);
    // Minutes are rounded up: 61 seconds gives 2 minutes, 60 gives "about a minute left". Nothing
    // is added at 0 seconds or once every row is done.
    if (seconds_left > 0 && done < total) {
        const int minutes = (seconds_left + 59) / 60;
        text += minutes > 1 ? QStringLiteral(", about %1 minutes left").arg(minutes)
                            : QStringLiteral(", about a minute left");
    }
    return text;
}

void BulkRunControls::show_controls() {
    const bool running = _run && _run->is_running();
    const bool paused = _run && _run->is_paused();
    // Concurrency is only editable before the queue is stored, and not in batch mode.
    _concurrency->setEnabled(is_editable() && !_batch_mode->isChecked());
    _batch_mode->setEnabled(is_editable());
    _plan_controls->setEnabled(is_editable());
    // Start also works after a run ends, as long as there are rows.
    _start->setEnabled(_model->rowCount() > 0 && !running);
    _pause->setEnabled(running);
    _pause->setText(paused ? QStringLiteral("Res&ume") : QStringLiteral("Pa&use"));
    _pause->setAccessibleName(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    _cancel->setEnabled(running);
    // Retry needs a runner and at least one failed row.
    _retry->setEnabled(_run && any_in(_model->rows(), {BulkRow::State::Failed}));
}

void BulkRunControls::say(const QString& text) {
    _status->setText(text);
    // Empty text clears the status without logging anything.
    if (!text.isEmpty())
        logger().info(QStringLiteral("bulk run: %1").arg(text));
}
