#include "workspace/BulkRowRun.h"

#include "config/ContentTypeConfig.h"
#include "config/PublishingRegistry.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "publishing/PostOptions.h"
#include "storage/ContentManager.h"
#include "workspace/BulkRowContent.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"
#include "workspace/PublishingRun.h"
#include "workspace/TemplatePrompts.h"

#include <exception>

namespace {
const QString IMAGE_ELEMENT = QStringLiteral("image");
const QString DEFAULT_TEMPLATE = QStringLiteral("default");
} // namespace

BulkRowRun::BulkRowRun(BulkRow row, Naming naming, QObject* parent)
    : QObject(parent), _row(std::move(row)), _naming(std::move(naming)) {}

BulkRowRun::~BulkRowRun() {
    // The publication's job keeps itself alive; it only has to stop.
    if (_publishing)
        _publishing->stop();
    // Before the session it writes into goes.
    delete _run;
}

void BulkRowRun::publish_as(const PublishSlot& slot, QThreadPool* pool) {
    _slot = slot;
    _pool = pool;
}

void BulkRowRun::start() {
    _row.state = BulkRow::State::Writing;
    _row.error.clear();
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
    if (missing.isEmpty()) {
        written();
        return;
    }
    _run->start(missing, _prompts->options(), true);
}

void BulkRowRun::element_done(const QString& element, double cost) {
    if (!_row.done_elements.contains(element))
        _row.done_elements << element;
    _row.cost += cost;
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
    if (_run_over && !_pictures_pending)
        written();
}

void BulkRowRun::written() {
    if (_ended || _publishing)
        return;
    if (_slot.status.isEmpty() || _session->target_conf().isEmpty() || !_pool || _cancelled) {
        end(BulkRow::State::Written);
        return;
    }
    publish();
}

void BulkRowRun::publish() {
    PostOptions options = _session->post_options();
    if (!_row.categories.isEmpty())
        options.categories = _row.categories;
    if (_slot.status == QLatin1String("future"))
        options.when = PostOptions::When::Schedule;
    else if (_slot.status == QLatin1String("draft"))
        options.when = PostOptions::When::Draft;
    else
        options.when = PostOptions::When::Now;
    options.date = _slot.date;
    // A slot gone by while the queue was stopped is not sent as a date in the past.
    if (options.has_passed(QDateTime::currentDateTimeUtc())) {
        logger().info(
            QStringLiteral("bulk row %1: its publishing date has passed, published now").arg(_row.topic));
        options.when = PostOptions::When::Now;
    }
    _session->set_post_options(options);
    _session->save();

    Publication snapshot =
        _session->publication(_prompts->placeholders(_session->values(), _row.topic, _row.keywords));
    snapshot.post_options = options.to_json();
    if (snapshot.params.empty())
        snapshot.params = _prompts->options();
    if (PublishingRun::check(snapshot) != PublishingRun::Check::Ready) {
        fail(QStringLiteral("\"%1\" was written but cannot be published: its content has no text or its "
                            "target \"%2\" is not one its content type offers. Choose another target in the "
                            "content, then publish it from there.")
                 .arg(_row.topic, _row.target));
        return;
    }
    PublishingRegistry::ClientFactory client;
    try {
        client = PublishingRegistry::instance().resolve_client(snapshot.target_name);
    } catch (const std::exception& error) {
        fail(QStringLiteral("\"%1\" was written but the target %2 cannot publish: %3")
                 .arg(_row.topic, snapshot.target_name, QString::fromUtf8(error.what())));
        return;
    }
    _row.state = BulkRow::State::Publishing;
    Q_EMIT changed(_row);
    _publishing = std::make_shared<PublishingRun>(snapshot, _session->stored_document(), client);
    connect(_publishing.get(), &PublishingRun::post_stored, _session, &ContentSession::store_remote_id);
    connect(_publishing.get(), &PublishingRun::failed, this,
            [this](const QString& text) { _failure = text; });
    connect(_publishing.get(), &PublishingRun::warning, this, [this](const QString& text) {
        logger().warning(
            QStringLiteral("bulk row %1 was published with a warning: %2").arg(_row.topic, text));
    });
    connect(_publishing.get(), &PublishingRun::published, this, [this] { _published = true; });
    connect(_publishing.get(), &PublishingRun::finished, this, &BulkRowRun::publication_finished);
    _failure.clear();
    _publishing->start(*_pool);
}

void BulkRowRun::publication_finished() {
    if (_published)
        end(BulkRow::State::Published);
    else if (_publishing->is_stopped())
        // Only the publication was left: the text is all written.
        end(BulkRow::State::Written);
    else
        fail(_failure.isEmpty()
                 ? QStringLiteral("\"%1\" was written but could not be published.").arg(_row.topic)
                 : _failure);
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
    _refused = false;
    start_missing();
}

void BulkRowRun::cancel() {
    if (_ended)
        return;
    _cancelled = true;
    if (_publishing) {
        _publishing->stop();
        return;
    }
    if (_run_over) {
        // Only the pictures were left: the text is all written.
        end(BulkRow::State::Written);
        return;
    }
    _refused = false;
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
    if (std::exchange(_ended, true))
        return;
    _row.state = state;
    if (state == BulkRow::State::Failed)
        logger().warning(QStringLiteral("bulk row %1 failed: %2").arg(_row.topic, _row.error));
    Q_EMIT changed(_row);
    Q_EMIT ended(_row);
}
