/*
 * Publishes a bulk row's written content. slots_for gives each row a slot from the queue's
 * publishing plan, and is_wanted tells whether a slot asks for a post and the content has a
 * target. start turns the slot into post options, saves them in the session, builds and checks the
 * publication snapshot and resolves the target's client, then hands the snapshot to a
 * PublishingRun on the pool. The run's signals set _published or _failure, and finished turns them
 * into a single ended signal: Published, Written when stopped, or Failed.
 */
#include "workspace/BulkRowPublisher.h"

#include "config/PublishingRegistry.h"
#include "core/Logger.h"
#include "publishing/PostOptions.h"
#include "publishing/PublishingPlan.h"
#include "workspace/ContentSession.h"
#include "workspace/PublishingRun.h"
#include "workspace/TemplatePrompts.h"

#include <exception>

namespace {
PostOptions::When when_of(const PublishSlot& slot) {
    // A status of "future" schedules the post and "draft" keeps it as a draft; any other status,
    // including an empty one, posts at once.
    if (slot.status == QLatin1String("future"))
        return PostOptions::When::Schedule;
    if (slot.status == QLatin1String("draft"))
        return PostOptions::When::Draft;
    return PostOptions::When::Now;
}
} // namespace

BulkRowPublisher::BulkRowPublisher(ContentSession& session, const TemplatePrompts& prompts, QObject* parent)
    : QObject(parent), _session(session), _prompts(prompts) {}

BulkRowPublisher::~BulkRowPublisher() {
    // The job keeps itself alive; it only has to stop.
    if (_run)
        _run->stop();
}

std::vector<PublishSlot> BulkRowPublisher::slots_for(const PublishingPlan& plan,
                                                     const std::vector<BulkRow>& rows,
                                                     const QDateTime& planned_at) {
    std::vector<QDateTime> row_dates;
    row_dates.reserve(rows.size());
    for (const BulkRow& row : rows)
        row_dates.push_back(row.publish_date);
    // Counting from the queue's stored time keeps a resumed queue's dates; an invalid time counts
    // from now.
    return plan.dates_for(row_dates, planned_at.isValid() ? planned_at : QDateTime::currentDateTimeUtc());
}

bool BulkRowPublisher::is_wanted(const PublishSlot& slot, const ContentSession& session) {
    // An empty status means the plan asks for no post.
    return !slot.status.isEmpty() && !session.target_conf().isEmpty();
}

void BulkRowPublisher::start(const BulkRow& row, const PublishSlot& slot, QThreadPool& pool) {
    _topic = row.topic;
    PostOptions options = _session.post_options();
    // The row's categories replace the content's own only when the row has some.
    if (!row.categories.isEmpty())
        options.categories = row.categories;
    options.when = when_of(slot);
    options.date = slot.date;
    // A slot whose date has already gone by, for example in a queue paused past its schedule, is
    // posted at once instead of being scheduled in the past.
    if (options.has_passed(QDateTime::currentDateTimeUtc())) {
        logger().info(
            QStringLiteral("bulk row %1: its publishing date has passed, published now").arg(_topic));
        options.when = PostOptions::When::Now;
    }
    _session.set_post_options(options);
    // The options are saved in the content before the snapshot is taken, so the content records
    // the options the post was made with.
    _session.save();

    Publication snapshot =
        _session.publication(_prompts.placeholders(_session.values(), row.topic, row.keywords));
    snapshot.post_options = options.to_json();
    // A publication with no params of its own takes the template's options.
    if (snapshot.params.empty())
        snapshot.params = _prompts.options();
    PublishingRegistry::ClientFactory client;
    // A snapshot that fails the check never reaches client resolution, and its refusal names the
    // row's target.
    QString problem =
        PublishingRun::check(snapshot) == PublishingRun::Check::Ready ? QString() : refusal(row, row.target);
    if (problem.isEmpty()) {
        try {
            client = PublishingRegistry::instance().resolve_client(snapshot.target_name);
        } catch (const std::exception& error) {
            problem = QStringLiteral("\"%1\" was written but the target %2 cannot publish: %3")
                          .arg(row.topic, snapshot.target_name, QString::fromUtf8(error.what()));
        }
    }
    if (!problem.isEmpty()) {
        Q_EMIT ended(BulkRow::State::Failed, problem);
        return;
    }
    _run = std::make_shared<PublishingRun>(snapshot, _session.stored_document(), client);
    connect(_run.get(), &PublishingRun::post_stored, &_session, &ContentSession::store_remote_id);
    connect(_run.get(), &PublishingRun::failed, this, [this](const QString& text) { _failure = text; });
    connect(_run.get(), &PublishingRun::warning, this, [this](const QString& text) {
        logger().warning(QStringLiteral("bulk row %1 was published with a warning: %2").arg(_topic, text));
    });
    connect(_run.get(), &PublishingRun::published, this, [this] { _published = true; });
    // finished reads _published and _failure, which earlier signals of the run set, to choose the
    // state it reports.
    connect(_run.get(), &PublishingRun::finished, this, &BulkRowPublisher::finished);
    _run->start(pool);
}

QString BulkRowPublisher::refusal(const BulkRow& row, const QString& target_name) {
    return QStringLiteral("\"%1\" was written but cannot be published: its content has no text or its target "
                          "\"%2\" is not one its content type offers. Choose another target in the content, "
                          "then publish it from there.")
        .arg(row.topic, target_name);
}

void BulkRowPublisher::stop() {
    if (_run)
        _run->stop();
}

void BulkRowPublisher::finished() {
    // Publication takes precedence over a stop. A stop without publication counts as Written
    // because the text is already saved. Anything else is Failed, with the run's own text or a
    // generic sentence.
    if (_published)
        Q_EMIT ended(BulkRow::State::Published, QString());
    else if (_run->is_stopped())
        Q_EMIT ended(BulkRow::State::Written, QString());
    else
        Q_EMIT ended(BulkRow::State::Failed,
                     _failure.isEmpty()
                         ? QStringLiteral("\"%1\" was written but could not be published.").arg(_topic)
                         : _failure);
}
