#include "storage/PendingUsage.h"

#include "core/JsonWriter.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "storage/OrloDB.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {
const char* const FILE_NAME = "/pending_usage.jsonl";

// Rows kept before the ledger split tokens hold only the first four columns.
bool is_row(const Json& row) {
    if (!row.is_object() || !row.contains("tokens") || !row.contains("type") || !row.contains("price") ||
        !row.contains("timestamp"))
        return false;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!OrloDB::is_usage_column(QString::fromStdString(it.key())))
            return false;
    }
    return true;
}

// A link planted under the name would make the append write elsewhere.
bool is_plain_file_or_missing(const QString& path) {
    const QFileInfo info(path);
    return !info.isSymLink() && (!info.exists() || info.isFile());
}
} // namespace

std::mutex& PendingUsage::lock() {
    static std::mutex mutex;
    return mutex;
}

QString PendingUsage::file_path() {
    return USER_HOME_APP_DIRECTORY() + QLatin1String(FILE_NAME);
}

bool PendingUsage::append(const QByteArray& lines) {
    const QString path = file_path();
    QFile file(path);
    if (!is_plain_file_or_missing(path) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        logger().error(QStringLiteral("cannot keep usage rows in %1: %2").arg(path, file.errorString()));
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // One unbuffered write: a full disk fails here, not in a later flush nobody checks.
    if (file.write(lines) != lines.size()) {
        logger().error(QStringLiteral("cannot keep usage rows in %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool PendingUsage::keep(const Json& row) {
    std::lock_guard<std::mutex> guard(lock());
    return append(QByteArray::fromStdString(JsonWriter::dump(row)) + '\n');
}

bool PendingUsage::any() {
    std::lock_guard<std::mutex> guard(lock());
    return QFileInfo(file_path()).size() > 0;
}

int PendingUsage::move(const Writer& write_all) {
    std::lock_guard<std::mutex> guard(lock());
    const QString path = file_path();
    QFile file(path);
    if (!is_plain_file_or_missing(path) || !file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    file.close();
    std::vector<Json> rows;
    QByteArray row_lines;
    bool broken = false;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const Json row = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (is_row(row)) {
            rows.push_back(row);
            row_lines += line + '\n';
        } else {
            broken = true;
        }
    }
    if (broken) {
        const QString kept = path + QStringLiteral(".broken-") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (!QFile::copy(path, kept)) {
            logger().error(QStringLiteral("could not keep the unreadable lines of %1 aside").arg(path));
            return 0; // left in place rather than lost
        }
        logger().warning(QStringLiteral("kept the unreadable lines of %1 in %2").arg(path, kept));
    }
    const auto forget = [&path] { return QFile::remove(path); };
    if (rows.empty()) {
        forget(); // only unreadable lines, now kept aside
        return 0;
    }
    if (write_all(rows, forget))
        return static_cast<int>(rows.size());
    if (!QFileInfo::exists(path))
        append(row_lines); // forgotten, then not committed: kept again
    return 0;
}
