#include "workspace/BulkBatchRun.h"

#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "generation/CompletionModels.h"
#include "generation/Content.h"
#include "workers/Jobs.h"
#include "workspace/BulkPictures.h"
#include "workspace/BulkQueueStore.h"
#include "workspace/BulkQuote.h"
#include "workspace/BulkRowPublisher.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"
#include "workspace/TemplatePrompts.h"

#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {
const QString DEFAULT_TEMPLATE = QStringLiteral("default");
const QString IMAGE_ELEMENT = QStringLiteral("image");

QString template_of(const BulkRow& row) {
    return row.template_name.isEmpty() ? DEFAULT_TEMPLATE : row.template_name;
}

// Waiting for its next batch, or in one.
bool is_active(const BulkRow& row) {
    return row.state == BulkRow::State::Waiting || row.state == BulkRow::State::Writing;
}

QString capitalised(const QString& text) {
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}
} // namespace

const QString BulkBatchRun::HOSTED_ONLY = QStringLiteral(
    "Batch mode needs the OpenAI service: the provider in the settings is an OpenAI-compatible "
    "server, which has no batch endpoint, so nothing was sent. Choose the OpenAI service in the "
    "settings, or write the queue without batch mode.");

BulkBatchRun::BulkBatchRun(std::vector<BulkRow> rows, Options options, QObject* parent)
    : BulkQueueRunner(parent), _rows(std::move(rows)), _options(std::move(options)), _timer(new QTimer(this)),
      _pictures(new BulkPictures(this)), _publish_pool(new QThreadPool(this)) {
    _timer->setSingleShot(true);
    connect(_pictures, &BulkPictures::done, this, &BulkBatchRun::pictures_done);
    connect(_timer, &QTimer::timeout, this, &BulkBatchRun::poll);
    for (BulkRow& row : _rows) {
        row.element_count = static_cast<int>(elements_of(row).size());
        // A row stored while in a batch goes on where it was: the batch is asked about again.
        if (row.state == BulkRow::State::Writing || row.state == BulkRow::State::Publishing)
            row.state = BulkRow::State::Waiting;
    }
    const std::vector<PublishSlot> slots =
        BulkRowPublisher::slots_for(_options.plan, _rows, _options.planned_at);
    for (std::size_t i = 0; i < _rows.size(); ++i)
        _slots[_rows[i].id] = slots.at(i);
    if (BulkQueueStore* kept = store())
        _pending = kept->pending_batch(_options.queue_id);
}

BulkBatchRun::~BulkBatchRun() {
    // Before the sessions the pictures and posts are stored in go.
    delete _pictures;
    for (auto& [id, publisher] : _publishers)
        delete publisher;
    _publish_pool->waitForDone();
}

BulkQueueStore* BulkBatchRun::store() {
    if (_options.queue_id <= 0)
        return nullptr;
    if (!_store)
        _store = _options.database_path.isEmpty() ? std::make_unique<BulkQueueStore>()
                                                  : std::make_unique<BulkQueueStore>(_options.database_path);
    return _store->is_open() ? _store.get() : nullptr;
}

QString BulkBatchRun::refusal() const {
    if (!Provider::current().is_hosted())
        return HOSTED_ONLY;
    if (Settings::known_openai_key().is_unknown()) {
        // Never wait for the keyring here: ask it, and let the user start again.
        Settings::request_openai_key();
        return GenerationRun::KEY_NOT_READ;
    }
    return {};
}

void BulkBatchRun::start() {
    if (_running)
        return;
    const QString refused = refusal();
    if (!refused.isEmpty()) {
        Q_EMIT start_refused(refused);
        return;
    }
    _params = CompletionParams();
    _params.api_key = QString::fromStdString(Settings::known_openai_key().value);
    _params.provider = Provider::current();
    _stored_model = Settings::load().text(Settings::MODEL);
    _running = true;
    _paused = false;
    _cancelling = false;
    report_progress();
    if (!_pending) {
        next_step();
        return;
    }
    // A batch sent before a restart: its rows wait for it, and nothing is sent again.
    for (BulkRow& row : _rows) {
        if (is_active(row) && next_element_of(row) == _pending->element && _pending->row_ids.contains(row.id))
            set_state(row, BulkRow::State::Writing);
    }
    announce(_pending->element, QStringLiteral("%1 batch: sent before, asking the service how far it got")
                                    .arg(capitalised(_pending->element)));
    poll();
}

void BulkBatchRun::next_step() {
    while (_running && !_paused && !_busy && !_pending && !_cancelling) {
        const QString element = next_element();
        if (element.isEmpty()) {
            // The last pictures and posts end the queue.
            if (_pictures->is_idle() && _publishers.empty())
                finish();
            return;
        }
        Step step{element, {}, std::nullopt};
        BulkBatchCalls::Submission submission;
        submission.queue_id = _options.queue_id;
        submission.database_path = _options.database_path;
        submission.element = element;
        // Every row of the step may have failed before anything was sent: then the next step.
        if (!build(step, submission))
            continue;
        submission.row_ids = step.row_ids;
        _busy = true;
        announce(element, QStringLiteral("%1 batch: sending %2 request(s)")
                              .arg(capitalised(element))
                              .arg(submission.requests.size()));
        Jobs::run_for(
            this, [params = _params, submission] { return BulkBatchCalls::submit(params, submission); },
            [this, step](const BulkBatchCalls::Submitted& result) { submitted(step, result); });
        return;
    }
}

// The element that comes first in its template among those the rows miss
// next: every row's earlier elements are written before its later ones.
QString BulkBatchRun::next_element() {
    QString chosen;
    int chosen_index = INT_MAX;
    for (BulkRow& row : _rows) {
        if (!is_active(row))
            continue;
        if (!prompts_of(row)) {
            fail(row,
                 QStringLiteral("The template \"%1\" of the content type \"%2\" does not exist, so nothing "
                                "was written for \"%3\". Choose a template that exists, then retry the row.")
                     .arg(template_of(row), row.content_type, row.topic));
            continue;
        }
        const QString element = next_element_of(row);
        if (element.isEmpty()) {
            if (!_pictures->is_making(row.id))
                set_state(row, BulkRow::State::Written);
            continue;
        }
        const int index = static_cast<int>(elements_of(row).indexOf(element));
        if (index < chosen_index) {
            chosen = element;
            chosen_index = index;
        }
    }
    report_progress();
    return chosen;
}

bool BulkBatchRun::build(Step& step, BulkBatchCalls::Submission& submission) {
    for (BulkRow& row : _rows) {
        if (is_active(row) && next_element_of(row) == step.element && add_request(row, step, submission))
            step.row_ids.push_back(row.id);
    }
    return !step.row_ids.empty();
}

bool BulkBatchRun::add_request(BulkRow& row, Step& step, BulkBatchCalls::Submission& submission) {
    const QString& element = step.element;
    BulkRowContent* content = content_of(row);
    if (!content) {
        fail(row, row.error);
        return false;
    }
    const TemplatePrompts* prompts = prompts_of(row);
    const GenerationRun::StepInput input =
        prompts->step_input(element, content->session().values(), row.topic, row.keywords);
    Json options = prompts->options();
    if (!input.model.trimmed().isEmpty())
        options["model"] = to_std(input.model.trimmed());
    // The prompt and model a single run would send for this element.
    const Content generator(input.placeholders, CompletionModels::with_model(options, _stored_model));
    // A row for the other endpoint waits for the next batch of the same element.
    const bool completions_only = CompletionModels::is_completions_only(generator.model());
    if (step.completions_only.value_or(completions_only) != completions_only)
        return false;
    step.completions_only = completions_only;
    const QString prompt = generator.composed_prompt({input.kind, input.prompt});
    submission.requests.push_back({BulkBatchCalls::custom_id(row.id, element), prompt, generator.model()});
    submission.items.push_back({element, generator.model(), prompt, generator.max_tokens()});
    set_state(row, BulkRow::State::Writing);
    return true;
}

void BulkBatchRun::submitted(const Step& step, const BulkBatchCalls::Submitted& result) {
    _busy = false;
    if (!result.over_budget.isEmpty() || !result.error.isEmpty()) {
        for (qint64 id : step.row_ids) {
            BulkRow* row = find(id);
            if (!row || row->state != BulkRow::State::Writing)
                continue;
            if (!result.over_budget.isEmpty())
                set_state(*row, BulkRow::State::Waiting);
            else
                fail(*row, QStringLiteral("The %1 batch could not be sent: %2. Nothing of it was paid; retry "
                                          "the failed rows to send them again.")
                               .arg(step.element, result.error));
        }
        report_progress();
        if (_cancelling) {
            end_cancel();
        } else if (!result.over_budget.isEmpty()) {
            // Nothing more is sent until resume(), which tries the step again.
            _paused = true;
            announce(step.element, QStringLiteral("%1 batch: not sent").arg(capitalised(step.element)));
            Q_EMIT paused(result.over_budget);
        } else {
            announce(step.element, QStringLiteral("%1 batch: not sent").arg(capitalised(step.element)));
            next_step();
        }
        return;
    }
    BulkBatch batch;
    batch.queue_id = _options.queue_id;
    batch.element = step.element;
    batch.row_ids = step.row_ids;
    batch.batch_id = result.status.id;
    batch.state = BulkBatchCalls::state_name(result.status.state);
    batch.created = QDateTime::currentDateTimeUtc();
    _pending = batch;
    announce(step.element, state_text(step.element, result.status));
    if (_cancelling)
        cancel();
    else
        schedule_poll();
}

void BulkBatchRun::schedule_poll() {
    _timer->start(_options.poll_interval);
}

void BulkBatchRun::poll() {
    if (!_pending || _busy)
        return;
    _busy = true;
    Jobs::run_for(
        this, [params = _params, id = _pending->batch_id] { return BulkBatchCalls::poll(params, id); },
        [this](const BulkBatchCalls::Polled& result) { polled(result); });
}

void BulkBatchRun::polled(const BulkBatchCalls::Polled& result) {
    _busy = false;
    if (!_pending)
        return;
    const QString element = _pending->element;
    if (!result.lost.isEmpty()) {
        BatchClient::Status lost;
        lost.id = _pending->batch_id;
        lost.state = BatchClient::State::Failed;
        lost.error = QStringLiteral("the service no longer knows it: %1").arg(result.lost);
        _pending->state = BulkBatchCalls::state_name(lost.state);
        announce(element, state_text(element, lost));
        settle(lost, {});
        return;
    }
    if (!result.error.isEmpty()) {
        // The batch goes on at the service whatever happened to this question.
        announce(element, QStringLiteral("%1 batch: the service could not be asked how far it got (%2); "
                                         "asking again in %3 s")
                              .arg(capitalised(element), result.error)
                              .arg(std::max<qint64>(1, _options.poll_interval.count() / 1000)));
        schedule_poll();
        return;
    }
    _pending->state = BulkBatchCalls::state_name(result.status.state);
    if (BulkQueueStore* kept = store())
        kept->update_batch(_pending->batch_id, _pending->state, false);
    announce(element, state_text(element, result.status));
    if (result.status.is_final())
        settle(result.status, result.results);
    else
        schedule_poll();
}

void BulkBatchRun::settle(const BatchClient::Status& status,
                          const std::vector<BatchClient::Result>& results) {
    const QString element = _pending->element;
    std::set<qint64> answered;
    for (const BatchClient::Result& result : results)
        take_result(result, answered);
    // The batch's rows are those writing its element: a row retried meanwhile waits for the next one.
    for (BulkRow& row : _rows) {
        if (row.state != BulkRow::State::Writing || answered.count(row.id) || next_element_of(row) != element)
            continue;
        if (_cancelling && status.state == BatchClient::State::Cancelled)
            set_state(row, BulkRow::State::Cancelled);
        else
            fail(row, unanswered_reason(status, row));
    }
    if (BulkQueueStore* kept = store())
        kept->update_batch(_pending->batch_id, _pending->state, true);
    _pending.reset();
    Q_EMIT cost(cost_so_far());
    report_progress();
    // The ledger before the next step: a queue that ends has recorded all it paid.
    _busy = true;
    Jobs::run_for(
        this, [results, labels = labels()] { return BulkBatchCalls::record(results, labels); },
        [this](const QStringList& warnings) {
            _busy = false;
            for (const QString& warning : warnings)
                logger().warning(warning);
            if (_cancelling)
                end_cancel();
            else
                next_step();
        });
}

void BulkBatchRun::take_result(const BatchClient::Result& result, std::set<qint64>& answered) {
    const auto [row_id, element] = BulkBatchCalls::request_of(result.custom_id);
    BulkRow* row = find(row_id);
    if (!row || element != _pending->element || !is_active(*row) || row->done_elements.contains(element))
        return;
    answered.insert(row_id);
    if (!result.error.isEmpty()) {
        fail(*row, QStringLiteral("The service did not write the %1 of \"%2\": %3. Retry the row to send it "
                                  "again.")
                       .arg(element, row->topic, result.error));
        return;
    }
    // Paid for whether or not it can be kept.
    row->cost += result.usage.total_cost;
    BulkRowContent* content = content_of(*row);
    if (!content) {
        fail(*row, row->error);
        return;
    }
    // As a single run: an empty answer keeps the former value.
    const QString text = Content::clean_text(result.text);
    const QString problem = text.isEmpty() ? QString() : content->write(element, text);
    if (!problem.isEmpty()) {
        fail(*row, problem);
        return;
    }
    row->done_elements << element;
    // As a single run, the pictures are made while the next elements are written.
    if (element == IMAGE_ELEMENT && !text.isEmpty() && content->session().generate_image())
        _pictures->make(row->id, &content->session(), labels_of(*row), _params.api_key, text);
    BulkRow::State state = BulkRow::State::Waiting;
    if (next_element_of(*row).isEmpty())
        state = _pictures->is_making(row->id) ? BulkRow::State::Writing : BulkRow::State::Written;
    set_state(*row, state);
}

void BulkBatchRun::pictures_done(qint64 row_id, const QString& problem) {
    BulkRow* row = find(row_id);
    if (!row)
        return;
    // As a single run: pictures that failed leave the text written, and say why.
    if (!problem.isEmpty())
        row->error = problem;
    if (is_active(*row) && next_element_of(*row).isEmpty())
        set_state(*row, BulkRow::State::Written);
    else if (!problem.isEmpty())
        Q_EMIT row_changed(*row);
    report_progress();
    next_step();
}

QString BulkBatchRun::unanswered_reason(const BatchClient::Status& status, const BulkRow& row) const {
    const QString element = _pending->element;
    switch (status.state) {
    case BatchClient::State::Failed:
        return QStringLiteral(
                   "The %1 batch failed at the service%2, so no %1 was written for \"%3\". Retry the "
                   "failed rows to send them again.")
            .arg(element, status.error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(status.error),
                 row.topic);
    case BatchClient::State::Expired:
        return QStringLiteral("The service did not write the %1 of \"%2\" within 24 hours, so its batch ran "
                              "out of time. Retry the failed rows to send them again.")
            .arg(element, row.topic);
    case BatchClient::State::Cancelled:
        return QStringLiteral(
                   "The %1 batch was cancelled at the service before it answered \"%2\". Retry the "
                   "failed rows to send them again.")
            .arg(element, row.topic);
    default:
        return QStringLiteral("The service ended the %1 batch without an answer for \"%2\". Retry the row to "
                              "send it again.")
            .arg(element, row.topic);
    }
}

void BulkBatchRun::pause() {
    if (!_running || _paused || _cancelling)
        return;
    _paused = true;
    Q_EMIT paused(QString());
}

void BulkBatchRun::resume() {
    if (!_running || !_paused)
        return;
    _paused = false;
    Q_EMIT resumed();
    next_step();
}

void BulkBatchRun::cancel() {
    if (!_running)
        return;
    _cancelling = true;
    _paused = false;
    if (_pending) {
        announce(_pending->element,
                 QStringLiteral("%1 batch: being cancelled").arg(capitalised(_pending->element)));
        // Then asked about at once: what it finished meanwhile is kept.
        Jobs::run_for(
            this,
            [params = _params, id = _pending->batch_id] {
                BulkBatchCalls::cancel(params, id);
                return true;
            },
            [this](bool) { poll(); });
        return;
    }
    // A batch being sent is cancelled once the service has made it.
    if (!_busy)
        end_cancel();
}

void BulkBatchRun::end_cancel() {
    // A post under way stops within a second; its row stays written.
    for (auto& [id, publisher] : _publishers)
        publisher->stop();
    // A row whose pictures alone are left has all its text: it is written.
    for (BulkRow& row : _rows) {
        if (is_active(row))
            set_state(row,
                      next_element_of(row).isEmpty() ? BulkRow::State::Written : BulkRow::State::Cancelled);
    }
    _cancelling = false;
    finish();
}

void BulkBatchRun::finish() {
    _running = false;
    _paused = false;
    _timer->stop();
    report_progress();
    Q_EMIT finished();
}

void BulkBatchRun::retry(const QList<qint64>& ids) {
    bool any = false;
    for (qint64 id : ids) {
        BulkRow* row = find(id);
        if (!row || row->state != BulkRow::State::Failed)
            continue;
        row->error.clear();
        set_state(*row, BulkRow::State::Waiting);
        any = true;
    }
    if (!any)
        return;
    if (_running)
        next_step();
    else
        start();
}

double BulkBatchRun::cost_so_far() const {
    double total = 0.0;
    for (const BulkRow& row : _rows)
        total += row.cost;
    return total;
}

void BulkBatchRun::quote() {
    // The ledger, the settings and the templates are read on a worker.
    Jobs::run_for(
        this,
        [rows = _rows] {
            const CostQuote quote = BulkQuote::make(rows, BatchClient::PRICE_FACTOR);
            return std::make_pair(quote, BulkQuote::budget_problem(quote.worst()));
        },
        [this](const std::pair<CostQuote, QString>& quoted) {
            Q_EMIT quote_ready(quoted.first, quoted.second);
        });
}

QString BulkBatchRun::state_text(const QString& element, const BatchClient::Status& status) {
    const QString name = capitalised(element) + QStringLiteral(" batch: ");
    const QString answered = QStringLiteral("%1 of %2 answered").arg(status.completed).arg(status.total);
    switch (status.state) {
    case BatchClient::State::Validating:
        return name + QStringLiteral("being checked by the service");
    case BatchClient::State::InProgress:
        return name + QStringLiteral("in progress, ") + answered;
    case BatchClient::State::Finalizing:
        return name + QStringLiteral("answered, the results are being prepared");
    case BatchClient::State::Completed:
        return name + QStringLiteral("done, ") + answered;
    case BatchClient::State::Failed:
        return name + QStringLiteral("failed") +
               (status.error.isEmpty() ? QString() : QStringLiteral(": ") + status.error);
    case BatchClient::State::Expired:
        return name + QStringLiteral("ran out of time, ") + answered;
    case BatchClient::State::Cancelling:
        return name + QStringLiteral("being cancelled");
    case BatchClient::State::Cancelled:
        return name + QStringLiteral("cancelled, ") + answered;
    }
    return name;
}

const TemplatePrompts* BulkBatchRun::prompts_of(const BulkRow& row) {
    const QString key = row.content_type + QLatin1Char('/') + template_of(row);
    auto found = _prompts.find(key);
    if (found == _prompts.end())
        found = _prompts.emplace(key, TemplatePrompts::load(row.content_type, template_of(row))).first;
    return found->second.get();
}

BulkRowContent* BulkBatchRun::content_of(BulkRow& row) {
    auto found = _contents.find(row.id);
    if (found != _contents.end())
        return found->second.get();
    const TemplatePrompts* prompts = prompts_of(row);
    if (!prompts)
        return nullptr;
    auto opened = BulkRowContent::open(row, *prompts, _options.naming);
    if (!opened)
        return nullptr;
    return _contents.emplace(row.id, std::move(opened)).first->second.get();
}

QStringList BulkBatchRun::elements_of(const BulkRow& row) {
    const TemplatePrompts* prompts = prompts_of(row);
    return prompts ? prompts->elements() : QStringList();
}

QString BulkBatchRun::next_element_of(const BulkRow& row) {
    for (const QString& element : elements_of(row)) {
        if (!row.done_elements.contains(element))
            return element;
    }
    return {};
}

UsageLabels BulkBatchRun::labels_of(const BulkRow& row) {
    return {row.content_type, template_of(row), QString()};
}

QHash<qint64, UsageLabels> BulkBatchRun::labels() const {
    QHash<qint64, UsageLabels> labels;
    for (const BulkRow& row : _rows)
        labels.insert(row.id, labels_of(row));
    return labels;
}

BulkRow* BulkBatchRun::find(qint64 id) {
    for (BulkRow& row : _rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

void BulkBatchRun::fail(BulkRow& row, const QString& text) {
    row.error = text;
    logger().warning(QStringLiteral("bulk row %1 failed: %2").arg(row.topic, text));
    set_state(row, BulkRow::State::Failed);
}

void BulkBatchRun::set_state(BulkRow& row, BulkRow::State state) {
    if (state == BulkRow::State::Written && !_cancelling && publish(row))
        return;
    row.state = state;
    Q_EMIT row_changed(row);
}

bool BulkBatchRun::publish(BulkRow& row) {
    BulkRowContent* content = content_of(row);
    const TemplatePrompts* prompts = prompts_of(row);
    const PublishSlot& slot = _slots[row.id];
    if (!content || !prompts || !BulkRowPublisher::is_wanted(slot, content->session()) ||
        _publishers.count(row.id))
        return false;
    row.state = BulkRow::State::Publishing;
    Q_EMIT row_changed(row);
    auto* publisher = new BulkRowPublisher(content->session(), *prompts, this);
    _publishers[row.id] = publisher;
    connect(publisher, &BulkRowPublisher::ended, this,
            [this, id = row.id](BulkRow::State state, const QString& error) { published(id, state, error); });
    publisher->start(row, slot, *_publish_pool);
    return true;
}

void BulkBatchRun::published(qint64 row_id, BulkRow::State state, const QString& error) {
    const auto found = _publishers.find(row_id);
    if (found != _publishers.end()) {
        // It may be in its own signal: it goes once the loop is back.
        found->second->deleteLater();
        _publishers.erase(found);
    }
    BulkRow* row = find(row_id);
    if (!row)
        return;
    if (state == BulkRow::State::Failed) {
        fail(*row, error);
    } else {
        row->state = state;
        Q_EMIT row_changed(*row);
    }
    report_progress();
    next_step();
}

void BulkBatchRun::report_progress() {
    const int total = static_cast<int>(_rows.size());
    const int done = static_cast<int>(
        std::count_if(_rows.begin(), _rows.end(), [](const BulkRow& row) { return !is_active(row); }));
    // A batch answers within a day, at no pace a row could tell.
    Q_EMIT progress(done, total, -1);
}

void BulkBatchRun::announce(const QString& element, const QString& text) {
    Q_EMIT batch_changed(element, text);
}
