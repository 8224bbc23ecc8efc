/*
 * Generates a list of elements one step at a time on a private thread pool. start() checks its
 * input, resets the run state and either asks for a cost quote off this thread or starts the first
 * step. Each step builds a Content generator from the element's StepInput and launches a
 * ContentWorker, whose signals come back through lambdas that carry the run's serial. settle()
 * bumps that serial so that signals from an ended run are dropped. Streamed pieces pass through
 * the StreamPacer into the session, and step_finished writes the final text, saves it and starts
 * the next step unless the run is held. Pauses for a quote or a budget are flags that go_on,
 * go_on_once or raise_cap clear.
 */
#include "workspace/GenerationRun.h"

#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "generation/CompletionModels.h"
#include "generation/Content.h"
#include "workers/ContentWorker.h"
#include "workers/ImageWorker.h"
#include "workspace/ContentSession.h"
#include "workspace/StreamPacer.h"

#include <QThreadPool>
#include <algorithm>

namespace {
// The element whose finished text is also the description that pictures are made from.
const QString IMAGE_ELEMENT = QStringLiteral("image");
} // namespace

const QString GenerationRun::KEY_NOT_READ =
    QStringLiteral("The keyring has not given your OpenAI key yet, so nothing was generated. Wait until "
                   "the window no longer says it is waiting for the keyring, then generate again.");

// The pool is owned by this object; every paced batch of streamed text goes to show_streamed.
GenerationRun::GenerationRun(ContentSession* session, StepSource source, QObject* parent)
    : QObject(parent), _session(session), _source(std::move(source)), _pool(new QThreadPool(this)),
      _pacer(new StreamPacer(this)) {
    connect(_pacer, &StreamPacer::paced, this, &GenerationRun::show_streamed);
}

// Aborting the workers and draining the pool means no queued task or worker callback can still run
// against this object once its members are destroyed.
GenerationRun::~GenerationRun() {
    for (const auto& worker : _workers)
        worker->abort();
    for (const auto& worker : _picture_workers)
        worker->abort();
    _pool->waitForDone();
}

void GenerationRun::start(const QStringList& elements, const Json& options, bool full_run) {
    // The checks come in order: an empty list returns silently, a run in progress is logged, and
    // an unknown element gets a warning; none of them changes the run state.
    if (elements.isEmpty())
        return;
    if (_running) {
        logger().info(
            QStringLiteral("%1 is not generated alone: a run is in progress").arg(elements.join(u',')));
        return;
    }
    for (const QString& element : elements) {
        if (!_session->elements().contains(element)) {
            logger().warning(
                QStringLiteral("%1 has no editor in the content, it cannot be generated").arg(element));
            return;
        }
    }
    if (Settings::known_openai_key().is_unknown()) {
        // Never wait for the keyring here: ask it, and let the user try again.
        Settings::request_openai_key();
        // started is never emitted on this path; failed and finished are sent on their own.
        Q_EMIT failed(KEY_NOT_READ);
        Q_EMIT finished(Outcome::Failed);
        return;
    }
    // Stored before quoting, because quote_items reads them through step_options.
    _session->set_run_options(options, full_run);
    _stored_model = Settings::load().text(Settings::MODEL);
    const QString retired = CompletionModels::retired_notice(_stored_model);
    if (!retired.isEmpty())
        Q_EMIT warning(retired);
    _elements = elements;
    _step = 0;
    _total = static_cast<int>(elements.size());
    // A new serial makes the lambdas of any earlier run ignore their late signals.
    ++_serial;
    _running = true;
    _held = false;
    _next_waiting = false;
    _workers.clear();
    _budget_waived = false;
    _waiting_for_quote = false;
    Q_EMIT started(_total);
    // Only a single-element run that is not a full run skips the quote: one element with full_run
    // false goes straight to its step.
    if (!_quoted_elsewhere && (full_run || _total > 1)) {
        start_quote();
        return;
    }
    start_step();
}

// Each element's input is taken now, so the quote reflects the placeholders of this moment; the
// real step reads them again when it starts.
std::vector<CostQuote::Item> GenerationRun::quote_items() const {
    std::vector<CostQuote::Item> items;
    for (const QString& element : _elements) {
        const StepInput input = _source(element);
        Content generator(input.placeholders, step_options(input));
        generator.set_labels(labels_for(element));
        items.push_back({element, generator.model(), generator.composed_prompt({input.kind, input.prompt}),
                         generator.max_tokens()});
    }
    return items;
}

void GenerationRun::start_quote() {
    _waiting_for_quote = true;
    const bool pictures = _elements.contains(IMAGE_ELEMENT) && _session->generate_image();
    // Captured so that quote_done drops a quote arriving after a cancel or after a newer run has
    // started.
    const int serial = _serial;
    // The ledger and the settings are read on the pool: nothing waits here. The
    // pool is drained before this object goes, so the task never outlives it.
    _pool->start([this, serial, pictures, items = quote_items(), labels = labels_for(QString())] {
        const bool hosted = Provider::current().is_hosted();
        CostQuote quote = CostQuote::make(items, labels, hosted);
        if (pictures)
            quote =
                quote.with_pictures(hosted ? ImageWorker::worst_cost() : 0.0, Settings::load().image_model());
        // The threshold is inclusive: with "quote below" at 0.50, a worst case of 0.50 is shown to
        // the user, while 0.49 lets the run go on by itself.
        const bool ask = quote.worst() >= Settings::load().quote_below();
        // Queued back onto this object's thread, where the run state is read and changed.
        QMetaObject::invokeMethod(
            this, [this, serial, quote, ask] { quote_done(serial, quote, ask); }, Qt::QueuedConnection);
    });
}

void GenerationRun::quote_done(int serial, const CostQuote& quote, bool ask) {
    if (serial != _serial || !_running || !_waiting_for_quote)
        return;
    if (ask)
        Q_EMIT quote_ready(quote);
    else
        go_on();
}

void GenerationRun::go_on() {
    // exchange both tests and clears the flag, so a second go_on for the same quote does nothing.
    if (!_running || !std::exchange(_waiting_for_quote, false))
        return;
    start_step();
}

void GenerationRun::go_on_once() {
    if (!_running || !std::exchange(_waiting_for_budget, false))
        return;
    // The waiver holds for every later step and for the pictures of this run; only start() resets
    // it.
    _budget_waived = true;
    start_step();
}

bool GenerationRun::raise_cap(const QString& cap_key, double amount) {
    if (!_running || !_waiting_for_budget)
        return false;
    Json data = Settings::load().data();
    // Data without the key would remove it from the keyring.
    const SecretLookup key = Settings::known_openai_key();
    if (key.is_found() && !data.contains(Settings::OPENAI_KEY))
        data[Settings::OPENAI_KEY] = key.value;
    // Stored as text with two decimals: an amount of 12.5 is saved as "12.50".
    data[to_std(cap_key)] = to_std(QString::number(amount, 'f', 2));
    const WriteResult written = Settings::save(data);
    if (!written.ok()) {
        const QString text =
            QStringLiteral("The new budget could not be saved: %1. Nothing more was generated; "
                           "check that the disk is not full, then try again.")
                .arg(written.error);
        // Settled before the signals, so a slot that reacts to them finds the run already ended.
        settle(Outcome::Failed);
        Q_EMIT failed(text);
        Q_EMIT finished(Outcome::Failed);
        return false;
    }
    _waiting_for_budget = false;
    // _step did not advance, so this sends the same step again, now checked against the new cap.
    start_step();
    return true;
}

void GenerationRun::start_step() {
    // _step is always below _total here: every caller either starts at step 0 of a non-empty list
    // or checks _step against _total first.
    const QString element = _elements.at(_step);
    const StepInput input = _source(element);
    // Fresh placeholders: the step sees every result written so far; the
    // options stay those of the run.
    // The key the keyring gave at start-up; never waited for on this thread.
    Content generator(input.placeholders, step_options(input),
                      QString::fromStdString(Settings::known_openai_key().value));
    generator.set_labels(labels_for(element));
    generator.set_budget_waived(_budget_waived);
    // Shared with the worker thread, which records the call's cost; it is read when the result
    // arrives.
    auto cost = std::make_shared<std::atomic<double>>(0.0);
    auto worker =
        std::make_shared<ContentWorker>(generator.task({input.kind, input.prompt}, cost), _step + 1, _total);
    const int serial = _serial;
    connect(&worker->signals, &WorkerSignals::result, this,
            [this, serial, element, cost](const QVariant& value) {
                step_finished(serial, element, value.toString(), cost->load());
            });
    connect(&worker->signals, &WorkerSignals::error, this, [this, serial](const QString& text) {
        if (serial != _serial || !_running)
            return;
        // Settled before the failure is shown, so that nothing of this run goes on meanwhile.
        settle(Outcome::Failed);
        Q_EMIT failed(text);
        Q_EMIT finished(Outcome::Failed);
    });
    connect(&worker->signals, &WorkerSignals::over_budget, this,
            [this, serial](const QString& text, const QString& cap_key, double cap) {
                if (serial != _serial || !_running)
                    return;
                // Pieces still pending for the blocked step are dropped; the run stays running
                // while it waits for the user.
                _pacer->discard();
                _waiting_for_budget = true;
                Q_EMIT budget_exceeded(text, cap_key, cap);
            });
    // Warnings are forwarded without the serial check the other signals get.
    connect(&worker->signals, &WorkerSignals::warning, this, &GenerationRun::warning);
    connect(&worker->signals, &WorkerSignals::waiting, this, [this, serial](int seconds) {
        if (serial == _serial && _running)
            Q_EMIT waiting(seconds);
    });
    // Connected before the worker starts, so the streamed signal has a receiver from the first
    // piece on.
    follow_stream(*worker, serial, element);
    // Kept so that cancel() and the destructor can abort it; the list is cleared only when a new
    // run starts.
    _workers.push_back(worker);
    Q_EMIT step_started(_step, _total, element);
    ContentWorker::start(*_pool, worker);
}

UsageLabels GenerationRun::labels_for(const QString& element) const {
    const auto& type = _session->content_type();
    // With no configured type, the ledger label falls back to the document's own content_type
    // text.
    return {type ? type->name : _session->document_text("content_type"), _session->current_template(),
            element};
}

Json GenerationRun::step_options(const StepInput& input) const {
    Json options = _session->run_options();
    // Only the model changes: every other option stays the run's.
    if (!input.model.trimmed().isEmpty()) {
        if (!options.is_object())
            options = Json::object();
        options["model"] = to_std(input.model.trimmed());
    }
    return CompletionModels::with_model(options, _stored_model);
}

void GenerationRun::follow_stream(ContentWorker& worker, int serial, const QString& element) {
    // Pieces still pending from the previous step must not land in the new element.
    _pacer->discard();
    _streamed_element = element;
    _streamed_any = false;
    // Kept so that a step that streams but returns nothing can put the old value back.
    _value_before_stream = _session->values().value(to_std(element), Json());
    connect(&worker.signals, &WorkerSignals::streamed, this, [this, serial](const QString& piece) {
        if (serial == _serial && _running)
            _pacer->add(piece);
    });
}

// The first piece of a step replaces the element's former text; the next ones follow it.
void GenerationRun::show_streamed(const QString& text) {
    // exchange returns the old flag and sets it, so only the first piece of a step takes the write
    // branch.
    if (std::exchange(_streamed_any, true))
        _session->extend_element(_streamed_element, text);
    else
        _session->write_element(_streamed_element, text);
}

void GenerationRun::restore_value_before_stream() {
    const Json before = _value_before_stream;
    // write_element lets the views show the old text, which is empty when the old value was not a
    // string; set_value then restores the exact Json, null included, without another signal.
    _session->write_element(_streamed_element, before.is_string()
                                                   ? QString::fromStdString(before.get<std::string>())
                                                   : QString());
    _session->set_value(_streamed_element, before);
}

void GenerationRun::step_finished(int serial, const QString& element, const QString& text, double cost) {
    if (serial != _serial || !_running)
        return;
    // The whole text, cleaned, replaces what was streamed; an empty one keeps the former value.
    _pacer->discard();
    // An empty result with nothing streamed needs no restore: the element was never touched.
    if (text.isEmpty() && _streamed_any)
        restore_value_before_stream();
    if (!text.isEmpty()) {
        _session->write_element(element, text);
        // Saved after every step, so the elements done so far survive a later cancel or failure.
        _session->save();
        // The pictures are made in the background; the run goes on without waiting for them.
        if (element == IMAGE_ELEMENT && _session->generate_image())
            make_pictures(text);
    }
    ++_step;
    Q_EMIT step_paid(element, cost);
    Q_EMIT step_done(_step, _total);
    if (_step >= _total) {
        end(Outcome::Completed);
        return;
    }
    // A held run keeps the finished step and marks the next one to start on release().
    if (_held)
        _next_waiting = true;
    else
        start_step();
}

void GenerationRun::hold() {
    _held = true;
}

void GenerationRun::release() {
    _held = false;
    // Starts a step only if one was left waiting; exchange clears the mark so a repeated release
    // does nothing.
    if (_running && std::exchange(_next_waiting, false))
        start_step();
}

void GenerationRun::cancel() {
    if (!_running)
        return;
    // Only the text workers are aborted; picture workers go on and still store their results.
    for (const auto& worker : _workers)
        worker->abort();
    end(Outcome::Cancelled);
}

void GenerationRun::end(Outcome outcome) {
    settle(outcome);
    Q_EMIT finished(outcome);
}

void GenerationRun::settle(Outcome outcome) {
    // What the service wrote before the end stays in the element.
    _pacer->flush();
    _running = false;
    _held = false;
    _next_waiting = false;
    _waiting_for_quote = false;
    _waiting_for_budget = false;
    ++_serial; // late signals of this run's workers are ignored
    // After a failure, step() and total_step() keep showing how far the run got.
    if (outcome != Outcome::Failed) {
        _step = 0;
        _total = 0;
    }
}

void GenerationRun::make_pictures(const QString& description) {
    auto worker = std::make_shared<ImageWorker>(this, description);
    worker->labels = labels_for(IMAGE_ELEMENT);
    worker->budget_waived = _budget_waived;
    // The raw pointer identifies this worker in _picture_workers without the callbacks holding a
    // shared_ptr to it.
    ImageWorker* const held = worker.get();
    const auto forget = [this, held] {
        _picture_workers.erase(std::remove_if(_picture_workers.begin(), _picture_workers.end(),
                                              [held](const auto& kept) { return kept.get() == held; }),
                               _picture_workers.end());
    };
    connect(&worker->signals, &ImageSignals::result, this, [this, forget](const QVariant& images) {
        // Each worker is removed from the list once it reports, with a result or with an error.
        forget();
        if (_session->save_images(ImageWorker::images_of(images)))
            Q_EMIT pictures_stored();
    });
    // The former pictures are kept; the worker has logged why.
    connect(&worker->signals, &ImageSignals::error, this, [this, forget](const QString& text) {
        forget();
        Q_EMIT pictures_failed(ImageWorker::user_message(text));
    });
    _picture_workers.push_back(worker);
    ImageWorker::start(*_pool, worker);
}
