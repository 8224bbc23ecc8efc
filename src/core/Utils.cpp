#include "core/Utils.h"

#include "core/AppContext.h"
#include "core/JsonBytes.h"
#include "core/JsonWriter.h"
#include "core/Logger.h"
#include "core/RecoveryNotices.h"
#include "core/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Far deeper than any document of ours. A deeper one is refused as unreadable:
// writing it back (JsonWriter recurses per level) would exhaust the stack.
constexpr int MAX_JSON_DEPTH = 512;

bool too_deep(const char* begin, const char* end) {
    int depth = 0;
    bool in_string = false;
    for (const char* c = begin; c < end; ++c) {
        if (in_string) {
            if (*c == '\\')
                ++c;
            else if (*c == '"')
                in_string = false;
        } else if (*c == '"') {
            in_string = true;
        } else if (*c == '{' || *c == '[') {
            if (++depth > MAX_JSON_DEPTH)
                return true;
        } else if (*c == '}' || *c == ']') {
            --depth;
        }
    }
    return false;
}

bool is_unreadable_json(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty())
        return false;
    // Validating without building the document is much cheaper than parsing it.
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const char* first = begin;
    while (first < end && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    return first == end || *first != '{' || too_deep(begin, end) || !Json::accept(begin, end);
}

// The path below the user data directory ("article/contents/a.json"); empty when it lies outside.
QString below_data_directory(const QString& path) {
    const QString root = USER_HOME_APP_DIRECTORY() + QLatin1Char('/');
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return clean.startsWith(root) ? clean.mid(root.size()) : QString();
}

bool write_failed(const QString& path, const QString& reason, QString* error) {
    const QString text = QStringLiteral("writing %1 failed: %2").arg(path, reason);
    logger().error(text);
    if (error)
        *error = text;
    return false;
}

// Why a call on file failed: the system's reason when it left one (after a short
// write Qt itself may only know "Unknown error"), else the file's own.
QString failure_reason(const QFileDevice& file, int system_error) {
    return system_error != 0 ? QString::fromLocal8Bit(std::strerror(system_error)) : file.errorString();
}

} // namespace

std::string json_text(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "False";
    return JsonWriter::dump(value);
}

const QString& USER_HOME_APP_DIRECTORY() {
    static const QString directory = [] {
        const QString dir = QDir::homePath() + QStringLiteral("/.quillory");
        QDir().mkpath(dir);
        // Also narrows a folder made by an earlier version with the default mode.
        const bool narrowed = ::chmod(QFile::encodeName(dir).constData(), S_IRWXU) == 0;
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        Logger::instance().open(dir + QStringLiteral("/kesto.log"));
        if (!narrowed) // logger() would come back here
            Logger::instance().warning(QStringLiteral("cannot make %1 private: %2").arg(dir, reason));
        return dir;
    }();
    return directory;
}

Json read_json_path(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly)) {
        logger().error(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        RecoveryNotices::instance().unreadable(path, file.errorString());
        return Json::object();
    }
    return parse_json_bytes(path, file.readAll());
}

Json parse_json_bytes(const QString& path, const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty())
        return Json::object();
    const char* const end = bytes.constData() + bytes.size();
    if (too_deep(bytes.constData(), end)) {
        logger().error(QStringLiteral("%1 is nested too deeply and is read as empty").arg(path));
        RecoveryNotices::instance().unreadable(path, QStringLiteral("it is nested too deeply"), bytes);
        return Json::object();
    }
    Json parsed = Json::parse(bytes.constData(), end, nullptr, false);
    if (!parsed.is_object()) {
        logger().error(QStringLiteral("%1 is not a valid JSON object and is read as empty").arg(path));
        RecoveryNotices::instance().unreadable(path, QStringLiteral("it is not a valid JSON object"), bytes);
        return Json::object();
    }
    return parsed;
}

QString data_path_problem(const QString& path) {
    QString walked = USER_HOME_APP_DIRECTORY();
    for (const QString& part : below_data_directory(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked += QLatin1Char('/') + part;
        if (QFileInfo(walked).isSymLink())
            return QStringLiteral("%1 is a symbolic link inside the data folder and is not followed; "
                                  "remove the link and try again")
                .arg(walked);
    }
    return {};
}

bool write_file_atomic(const QString& path, const QByteArray& bytes, QString* error) {
    if (error)
        error->clear();
    const QString problem = data_path_problem(path);
    if (!problem.isEmpty())
        return write_failed(path, problem, error);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return write_failed(path, file.errorString(), error);
    // Ours alone, also when an earlier version left the file readable by others.
    if (!below_data_directory(path).isEmpty() && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0)
        logger().warning(QStringLiteral("cannot make %1 private: %2").arg(path, failure_reason(file, errno)));
    // commit() may report success after its own final flush failed (a full disk
    // then leaves an empty file in place of the former one), so the data is
    // flushed and synced here, where a failure is still seen.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fdatasync(file.handle()) != 0) {
        const QString reason = failure_reason(file, errno);
        file.cancelWriting();
        return write_failed(path, reason + QStringLiteral("; the former file is kept"), error);
    }
    if (!file.commit())
        return write_failed(path, file.errorString() + QStringLiteral("; the former file is kept"), error);
    return true;
}

bool write_json_path(const QString& path, const Json& data, QString* error) {
    // Nothing is read through a link either.
    const QString problem = data_path_problem(path);
    if (!problem.isEmpty())
        return write_failed(path, problem, error);
    std::optional<QByteArray> former;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly))
        former = existing.readAll();
    return write_json_bytes(path, QByteArray::fromStdString(JsonWriter::dump(data)), former, error);
}

bool write_json_bytes(const QString& path, const QByteArray& json, const std::optional<QByteArray>& former,
                      QString* error) {
    // Checked before anything is kept or created beside the file.
    const QString problem = data_path_problem(path);
    if (!problem.isEmpty())
        return write_failed(path, problem, error);
    if (former && is_unreadable_json(*former) && !RecoveryNotices::instance().kept(path))
        RecoveryNotices::keep_copy(path, *former);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return write_file_atomic(path, json, error);
}

Json read_json_file(const QString& filename) {
    if (filename == QLatin1String("settings"))
        return Settings::load_with_key().data();
    return read_json_path(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + filename + QStringLiteral(".json"));
}

QString create_file(const QString& filename, const Json& data, QString* error) {
    if (filename == QLatin1String("settings.json")) {
        const WriteResult result = Settings::save(data);
        if (error)
            *error = result.error;
        return filename;
    }
    write_json_path(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + filename, data, error);
    return filename;
}

QString src_path(const QString& path) {
    const QString root = APPCTX.get_resource(QStringLiteral("sources"));
    return path.isEmpty() ? root : QDir::cleanPath(root + QLatin1Char('/') + path);
}

QString package_path(const QString& path) {
    const QString root = APPCTX.resource_root();
    return path.isEmpty() ? root : QDir::cleanPath(root + QLatin1Char('/') + path);
}

QString hydrate_file(const QString& file_path, const Json& file_var_dict) {
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly)) {
        logger().info(QStringLiteral("file not found"));
        return file_path;
    }
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    for (auto it = file_var_dict.begin(); it != file_var_dict.end(); ++it) {
        const QString marker = QStringLiteral("{{") + to_qstring(it.key()) + QStringLiteral("}}");
        text.replace(marker, json_qstring(it.value()));
    }
    if (write_file_atomic(file_path, text.toUtf8()))
        return file_path;
    // A read-only installation: the hydrated copy goes to the user data directory.
    const QString copy =
        USER_HOME_APP_DIRECTORY() + QStringLiteral("/hydrated/") + QFileInfo(file_path).fileName();
    QDir().mkpath(QFileInfo(copy).absolutePath());
    if (write_file_atomic(copy, text.toUtf8())) {
        logger().info(QStringLiteral("%1 is read-only; hydrated copy written to %2").arg(file_path, copy));
        return copy;
    }
    return file_path;
}

QString snake_to_camel(const QString& snake_case) {
    const QStringList pieces = snake_case.split(QLatin1Char('_'));
    QString result = pieces.value(0);
    for (int i = 1; i < pieces.size(); ++i) {
        QString piece = pieces[i];
        bool after_letter = false;
        for (QChar& c : piece) {
            if (c.isLetter()) {
                c = after_letter ? c.toLower() : c.toUpper();
                after_letter = true;
            } else {
                after_letter = false;
            }
        }
        result += piece;
    }
    return result;
}

bool delete_path(const QString& path) {
    const QFileInfo info(path);
    // The path itself may be a link (only the link goes); a linked folder above it may not.
    const QString problem = data_path_problem(info.absolutePath());
    if (!problem.isEmpty()) {
        logger().error(QStringLiteral("deleting %1 refused: %2").arg(path, problem));
        return false;
    }
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    if (info.isFile() || info.isSymLink())
        return QFile::remove(path);
    return false;
}
