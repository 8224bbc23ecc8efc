#include "core/RecoveryNotices.h"

#include "core/Logger.h"
#include "core/Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>
#include <algorithm>

RecoveryNotices& RecoveryNotices::instance() {
    static RecoveryNotices* notices = [] {
        auto* created = new RecoveryNotices();
        // It may first be used on a worker thread that ends before the interface does.
        if (QCoreApplication* app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *notices;
}

QString RecoveryNotices::version_of(const QString& path) {
    const QFileInfo info(path);
    return QString::number(info.size()) + QLatin1Char('@') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

QString RecoveryNotices::keep_copy(const QString& path, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    const QString kept = path + QStringLiteral(".broken-") + stamp;
    // The checked writer: never through a planted link, never half written.
    if (!write_file_atomic(kept, bytes)) {
        logger().error(QStringLiteral("could not keep a copy of the unreadable file %1").arg(path));
        return {};
    }
    // It may hold what the original held: readable by the user only.
    QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    logger().warning(QStringLiteral("kept the unreadable file %1 as %2").arg(path, kept));
    return kept;
}

void RecoveryNotices::unreadable(const QString& path, const QString& reason, const QByteArray& bytes) {
    {
        QMutexLocker lock(&_mutex);
        const QString version = version_of(path);
        if (_reported.value(path) == version)
            return;
        _reported.insert(path, version);
        // One pending notice per file, the latest: a file broken again and again
        // before anyone looks must not pile up notices.
        const auto same_file = [&path](const Notice& notice) { return notice.file == path; };
        _pending.erase(std::remove_if(_pending.begin(), _pending.end(), same_file), _pending.end());
        const QString copy = keep_copy(path, bytes);
        if (!copy.isEmpty())
            _kept.insert(path, version);
        _pending.push_back(Notice{path, reason, copy, used_instead(path)});
    }
    Q_EMIT noticed();
}

bool RecoveryNotices::kept(const QString& path) const {
    QMutexLocker lock(&_mutex);
    const auto found = _kept.constFind(path);
    return found != _kept.constEnd() && *found == version_of(path);
}

bool RecoveryNotices::has_pending() const {
    QMutexLocker lock(&_mutex);
    return !_pending.empty();
}

std::vector<RecoveryNotices::Notice> RecoveryNotices::take_pending() {
    QMutexLocker lock(&_mutex);
    return std::exchange(_pending, {});
}

QString RecoveryNotices::used_instead(const QString& path) {
    if (QFileInfo(path).fileName() == QLatin1String("settings.json"))
        return QStringLiteral("The default settings were used instead; saving the settings replaces the "
                              "file.");
    if (path.contains(QLatin1String("/contents/")))
        return QStringLiteral("The content was opened empty instead; saving it replaces the file.");
    if (path.contains(QLatin1String("/templates/")))
        return QStringLiteral("The template was read as empty instead; saving it replaces the file.");
    if (path.contains(QLatin1String("/targets/")))
        return QStringLiteral("The target configuration was read as empty instead; saving it replaces the "
                              "file.");
    if (QFileInfo(path).fileName() == QLatin1String("prices.json"))
        return QStringLiteral(
            "The prices shipped with Quillory were used instead; correct or remove the file "
            "to use your own prices.");
    return QStringLiteral("An empty document was used instead.");
}

QString RecoveryNotices::text(const std::vector<Notice>& notices) {
    QStringList paragraphs;
    for (const Notice& notice : notices) {
        QString paragraph =
            QStringLiteral("The file %1 could not be read: %2.").arg(notice.file, notice.reason);
        paragraph += notice.kept_copy.isEmpty()
                         ? QStringLiteral(" No copy of it could be kept.")
                         : QStringLiteral(" A copy of it was kept as %1.").arg(notice.kept_copy);
        paragraphs << paragraph + QLatin1Char(' ') + notice.used_instead;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
