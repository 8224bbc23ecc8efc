#include "gui/workspace/PublishingProgress.h"

#include "config/PublishingRegistry.h"
#include "core/Logger.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "publishing/PostOptions.h"
#include "workspace/ContentSession.h"
#include "workspace/PublishingRun.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QThreadPool>
#include <QUrl>

PublishingProgress::PublishingProgress(QWidget* view, ContentSession* session)
    : QObject(view), _view(view), _session(session), _pool(new QThreadPool(this)) {}

PublishingProgress::~PublishingProgress() {
    if (_run)
        _run->stop();
    _pool->waitForDone();
}

ProgressDialog* PublishingProgress::dialog() const {
    return _dialog;
}

void PublishingProgress::publish(const Publication& snapshot) {
    const PublishingRun::Check check = PublishingRun::check(snapshot);
    if (check == PublishingRun::Check::NothingToPublish) {
        ContentMessageBox::show_notice(
            _view,
            QStringLiteral("To successfully publish content, please ensure that you have "
                           "created the content and selected a specific target or audience."),
            QMessageBox::Warning);
        return;
    }
    if (check == PublishingRun::Check::NoTarget) {
        // Asked as the question it has always been; either answer leaves the content as it is.
        ContentMessageBox::ask(_view,
                               QStringLiteral("You need to select a target before hit the publish button"),
                               QMessageBox::Warning, [](bool) {});
        return;
    }
    const QString target_name = snapshot.target_name;
    PublishingRegistry::ClientFactory client_class;
    PublishingRegistry::WorkerFactory worker_class;
    try {
        const PublishingRegistry& registry = PublishingRegistry::instance();
        client_class = registry.resolve_client(target_name);
        worker_class = registry.resolve_worker(target_name);
    } catch (const std::exception& error) {
        show_failure(QStringLiteral("The target %1 cannot publish: %2")
                         .arg(target_name, QString::fromUtf8(error.what())));
        return;
    }
    if (target_name != QLatin1String("wordpress"))
        return;
    if (!worker_class) {
        show_failure(QStringLiteral("The target %1 has no publishing worker.").arg(target_name));
        return;
    }
    start_when_due(snapshot, client_class);
}

QString PublishingProgress::past_date_question(const QDateTime& date) {
    return QStringLiteral("The date %1 has passed. Publish now instead?")
        .arg(date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

void PublishingProgress::start_when_due(const Publication& snapshot,
                                        const PublishingRegistry::ClientFactory& client_class) {
    const PostOptions options = PostOptions::from_json(snapshot.post_options);
    if (!options.has_passed(QDateTime::currentDateTimeUtc())) {
        start(std::make_shared<PublishingRun>(snapshot, _session->stored_document(), client_class));
        return;
    }
    ContentMessageBox::ask(
        _view, past_date_question(options.date), QMessageBox::Question,
        [this, snapshot, options, client_class](bool yes) {
            if (!yes)
                return;
            PostOptions now = options;
            now.when = PostOptions::When::Now;
            Publication at_once = snapshot;
            at_once.post_options = now.to_json();
            start(std::make_shared<PublishingRun>(at_once, _session->stored_document(), client_class));
        });
}

void PublishingProgress::start(const std::shared_ptr<PublishingRun>& run) {
    step = 0;
    total_step = 2;
    if (_dialog)
        _dialog->deleteLater();
    _dialog = new ProgressDialog(_view, QStringLiteral("processing publish..."), {0, total_step});
    if (_run)
        _run->stop();
    _run = run;
    connect(run.get(), &PublishingRun::post_stored, _session, &ContentSession::store_remote_id);
    // A refused publication must never look like a success.
    connect(run.get(), &PublishingRun::failed, this, &PublishingProgress::show_failure);
    _warnings.clear();
    connect(run.get(), &PublishingRun::warning, this, [this](const QString& text) { _warnings << text; });
    connect(run.get(), &PublishingRun::published, this, &PublishingProgress::show_published);
    connect(run.get(), &PublishingRun::finished, this, &PublishingProgress::close);
    _dialog->update_progress(1);
    run->start(*_pool);
    _dialog->show();
}

void PublishingProgress::show_failure(const QString& text) {
    logger().error(QStringLiteral("publishing %1 failed: %2").arg(_session->file(), text));
    QWidget* over = _dialog && _dialog->isVisible() ? static_cast<QWidget*>(_dialog) : _view;
    ContentMessageBox::show_notice(over, text, QMessageBox::Critical);
}

QString PublishingProgress::outcome_text(const QString& status, const QStringList& warnings) {
    QString text;
    if (status == QLatin1String("publish"))
        text = QStringLiteral("The post is published.");
    else if (status == QLatin1String("future"))
        text = QStringLiteral("The post is scheduled on the site.");
    else if (status == QLatin1String("draft"))
        text = QStringLiteral("The post is saved as a draft on the site.");
    else if (status == QLatin1String("pending"))
        text = QStringLiteral("The post is on the site, waiting for a review.");
    else if (status == QLatin1String("private"))
        text = QStringLiteral("The post is published privately.");
    else
        text = QStringLiteral("The post is on the site.");
    for (const QString& warning : warnings)
        text += QStringLiteral("\n\n") + warning;
    return text;
}

void PublishingProgress::show_published(const QString& status, const QString& link) {
    const QUrl address(link);
    const bool can_open = address.isValid() && (address.scheme() == QLatin1String("https") ||
                                                address.scheme() == QLatin1String("http"));
    auto* box = new ContentMessageBox(_view, QStringLiteral("Published"), outcome_text(status, _warnings),
                                      _warnings.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
    box->setStandardButtons(can_open ? QMessageBox::Open | QMessageBox::Ok : QMessageBox::Ok);
    if (can_open) {
        box->button(QMessageBox::Open)->setText(QStringLiteral("Open the post"));
        box->setInformativeText(address.toString());
    }
    ContentMessageBox::open_box(box, [address](QMessageBox::StandardButton pressed) {
        if (pressed == QMessageBox::Open)
            QDesktopServices::openUrl(address);
    });
}

void PublishingProgress::close() {
    _run.reset();
    if (_dialog) {
        _dialog->update_progress(step + 1);
        _dialog->close();
    }
    step = 0;
    total_step = 0;
    Q_EMIT finished();
}
