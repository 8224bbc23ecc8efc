/*
 * Drives one bulk row from writing to publishing. start loads the template, opens the row's
 * content and builds a GenerationRun for the elements not yet done. Each paid element is added to
 * done_elements and to the row's cost, and changed is emitted. When the run completes and any
 * pictures have settled, written either ends the row as Written or starts a BulkRowPublisher when
 * a pool and a wanted slot were given through publish_as. end emits changed and ended at most
 * once; hold, release, try_again and cancel steer the run in between.
 */
#include "workspace/BulkRowRun.h"

#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "workspace/BulkRowContent.h"
#include "workspace/BulkRowPublisher.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"
#include "workspace/TemplatePrompts.h"

namespace {
const QString IMAGE_ELEMENT = QStringLiteral("image");
const QString DEFAULT_TEMPLATE = QStringLiteral("default");
} // namespace

BulkRowRun::BulkRowRun(BulkRow row, Naming naming, QObject* parent)
    : QObject(parent), _row(std::move(row)), _naming(std::move(naming)) {}

BulkRowRun::~BulkRowRun() {
    // Before the session they write into goes.
    delete _publisher;
    delete _run;
}

void BulkRowRun::publish_as(const PublishSlot& slot, QThreadPool* pool) {
    _slot = slot;
    _pool = pool;
}

void BulkRowRun::start() {
    _row.state = BulkRow::State::Writing;
    _row.error.clear();
    // open leaves its reason in _row.error; in that case end emits the failed row without an
    // earlier Writing change.
    if (!open()) {
        end(BulkRow::State::Failed);
        return;
    }
    Q_EMIT changed(_row);
    start_missing();
}

bool BulkRowRun::open() {
    const QString template_name = _row.template_name.isEmpty() ? DEFAULT_TEMPLATE : _row.template_name;
    _prompts = TemplatePrompts::load(_row.content_type, template_name);
    if (!_prompts) {
        _row.error =
            QStringLiteral("The template \"%1\" of the content type \"%2\" does not exist, so nothing "
                           "was written for \"%3\". Choose a template that exists, then retry the row.")
                .arg(template_name, _row.content_type, _row.topic);
        return false;
    }
    _opened = BulkRowContent::open(_row, *_prompts, _naming);
    if (!_opened)
        return false;
    _session = &_opened->session();

    // The step function captures the prompts and session as pointers and the keywords by value,
    // and reads the session's values at each step, so every element sees the text written before
    // it.
    const TemplatePrompts* prompts = _prompts.get();
    ContentSession* session = _session;
    const QString keywords = _row.keywords;
    _run = new GenerationRun(
        _session,
        [prompts, session, keywords](const QString& element) {
            return prompts->step_input(element, session->values(), session->topic(), keywords);
        },
        this);
    _run->set_quoted_elsewhere(true);
    connect(_run, &GenerationRun::step_paid, this, &BulkRowRun::element_done);
    connect(_run, &GenerationRun::failed, this, [this](const QString& text) { _failure = text; });
    connect(_run, &GenerationRun::finished, this,
            [this](GenerationRun::Outcome outcome) { run_finished(static_cast<int>(outcome)); });
    connect(_run, &GenerationRun::budget_exceeded, this, [this](const QString& text) {
        _refused = true;
        Q_EMIT refused(text);
    });
    connect(_run, &GenerationRun::pictures_stored, this, [this] {
        _pictures_pending = false;
        end_when_pictures_are_done();
    });
    connect(_run, &GenerationRun::pictures_failed, this, [this](const QString& text) {
        _pictures_pending = false;
        _row.error = text;
        end_when_pictures_are_done();
    });
    return true;
}

void BulkRowRun::start_missing() {
    QStringList missing;
    for (const QString& element : _prompts->elements()) {
        if (!_row.done_elements.contains(element))
            missing << element;
    }
    // With every element already done there is nothing to generate, as in a retry of a row that
    // failed only while publishing, so the row goes straight to written.
    if (missing.isEmpty()) {
        written();
        return;
    }
    // Only the missing elements are passed, so a retry never pays again for those already done.
    _run->start(missing, _prompts->options(), true);
}

void BulkRowRun::element_done(const QString& element, double cost) {
    if (!_row.done_elements.contains(element))
        _row.done_elements << element;
    _row.cost += cost;
    // A paid image element whose session generates an image leaves pictures to store, and written
    // then waits for pictures_stored or pictures_failed.
    if (element == IMAGE_ELEMENT && _session->generate_image())
        _pictures_pending = true;
    // The row first: the queue's cost is the sum of its rows'.
    Q_EMIT changed(_row);
    Q_EMIT element_paid(cost);
}

void BulkRowRun::run_finished(int outcome) {
    switch (static_cast<GenerationRun::Outcome>(outcome)) {
    case GenerationRun::Outcome::Completed:
        _run_over = true;
        end_when_pictures_are_done();
        return;
    case GenerationRun::Outcome::Failed:
        fail(_failure.isEmpty() ? QStringLiteral("The row could not be written.") : _failure);
        return;
    case GenerationRun::Outcome::Cancelled:
        // A run cancelled to try a refused element again goes on at once.
        if (!_refused && !_ended && _cancelled)
            end(BulkRow::State::Cancelled);
        return;
    }
}

void BulkRowRun::end_when_pictures_are_done() {
    // Each of the two events, run completion and picture settlement, calls this, and whichever
    // comes second reaches written.
    if (_run_over && !_pictures_pending)
        written();
}

void BulkRowRun::written() {
    // Once the row has ended or a publisher exists, a further call does nothing.
    if (_ended || _publisher)
        return;
    // With no pool, a cancel, or a slot that wants no post, the row ends as Written.
    if (!_pool || _cancelled || !BulkRowPublisher::is_wanted(_slot, *_session)) {
        end(BulkRow::State::Written);
        return;
    }
    _row.state = BulkRow::State::Publishing;
    Q_EMIT changed(_row);
    _publisher = new BulkRowPublisher(*_session, *_prompts, this);
    connect(_publisher, &BulkRowPublisher::ended, this, [this](BulkRow::State state, const QString& error) {
        if (state == BulkRow::State::Failed)
            fail(error);
        else
            end(state);
    });
    _publisher->start(_row, _slot, *_pool);
}

void BulkRowRun::hold() {
    if (_run)
        _run->hold();
}

void BulkRowRun::release() {
    if (_run)
        _run->release();
}

void BulkRowRun::try_again() {
    if (!_refused || _ended)
        return;
    // The refused element was never sent: starting the missing ones again pays nothing twice.
    _run->cancel();
    // _refused stays set during cancel, so the Cancelled outcome it causes is ignored; it is
    // cleared only before the new start.
    _refused = false;
    start_missing();
}

void BulkRowRun::cancel() {
    if (_ended)
        return;
    _cancelled = true;
    if (_publisher) {
        _publisher->stop();
        return;
    }
    // Cancelling while only pictures are pending still ends as Written, since every text element
    // is saved.
    if (_run_over) {
        // Only the pictures were left: the text is all written.
        end(BulkRow::State::Written);
        return;
    }
    // Cleared so that the Cancelled outcome of this cancel ends the row instead of being taken for
    // try_again's.
    _refused = false;
    // A run that is not running sends no finished signal, so the row ends here instead.
    if (_run && _run->is_running())
        _run->cancel();
    else
        end(BulkRow::State::Cancelled);
}

void BulkRowRun::fail(const QString& text) {
    _row.error = text;
    end(BulkRow::State::Failed);
}

void BulkRowRun::end(BulkRow::State state) {
    // exchange returns the former value, so only the first call emits; later calls, such as a
    // publisher ending after a cancel, are ignored.
    if (std::exchange(_ended, true))
        return;
    _row.state = state;
    if (state == BulkRow::State::Failed)
        logger().warning(QStringLiteral("bulk row %1 failed: %2").arg(_row.topic, _row.error));
    Q_EMIT changed(_row);
    Q_EMIT ended(_row);
}
