/*
 * Binds one document name to two candidate files, the user's copy under the data directory and a
 * shipped copy under the resource folder, reading from whichever exists and writing only to the
 * user's. The constructor places the path, relative or absolute, records any name problem, then
 * hashes the file's bytes before reading, so changed_on_disk() can later tell another writer's
 * change from its own. Writes go through write_document, which hands the bytes read just before to
 * write_json_bytes and then takes the written bytes' hash as the known version. Renames and
 * deletes refuse a name with a problem, or a folder that data_path_problem objects to.
 */
#include "storage/JsonFileManager.h"

#include "core/JsonBytes.h"
#include "core/JsonWriter.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "storage/DocumentName.h"
#include "storage/FileManagerSignals.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
// A dot at the start of a name ("..x", ".hidden") does not begin an extension.
int extension_dot(const QString& name) {
    // Leading dots are skipped: for "..x" first becomes 2 and the last dot, at 1, lies before it,
    // so the result is -1; for "a.b.json" it is 3.
    int first = 0;
    while (first < name.size() && name[first] == QLatin1Char('.'))
        ++first;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // A name made only of dots ("...") leaves first equal to its size, so it has no extension
    // either.
    return dot >= first && first < name.size() ? dot : -1;
}

// The name a file of a document stands for: without its ".json", which the
// name rules do not count.
QString document_name(const QString& file_name) {
    return file_name.endsWith(QLatin1String(".json")) ? file_name.chopped(5) : file_name;
}

// What identifies a version of a file: its bytes' hash; empty when there is no file.
QByteArray version_of(const std::optional<QByteArray>& bytes) {
    // Equal bytes give equal hashes, so rewriting the same content counts as no change; a missing
    // file gives an empty array, which differs from the 32-byte hash of an empty file.
    return bytes ? QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256) : QByteArray();
}

std::optional<QByteArray> bytes_of(const QString& file_path) {
    QFile file(file_path);
    // A folder or any other non-file at the path reads as absent, like a missing file.
    if (!QFileInfo(file_path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QString data_dir() {
    return USER_HOME_APP_DIRECTORY();
}

// Problems of the folders of a relative path; the file name is checked apart.
QString relative_folder_problem(const QStringList& folders) {
    for (const QString& part : folders) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return QStringLiteral("The path cannot contain \".\" or \"..\".");
        if (part.contains(QLatin1Char('\\')) || part.contains(QChar(0)))
            return QStringLiteral("The path cannot contain \"\\\" or a NUL character.");
    }
    return {};
}
} // namespace

JsonFileManager::JsonFileManager(const QString& given_path, QObject* parent)
    : QObject(parent), signals(new FileManagerSignals(this)) {
    path_components = _get_path_components(given_path);
    if (QDir::isAbsolutePath(given_path))
        place_absolute(given_path);
    else
        place_relative(given_path);
    // With a refused name the object keeps an empty document and points at user_path, without
    // creating the folder or reading anything.
    if (!_problem.isEmpty()) {
        logger().warning(QStringLiteral("refused document path \"%1\": %2").arg(given_path, _problem));
        path = user_path;
        data = Json::object();
        return;
    }
    QDir().mkpath(directory);
    path = get_path();
    // Remembered before reading: a change in between is then seen as a change
    // (at worst a needless conflict copy), never missed.
    remember_disk_version();
    data = _read();
}

JsonFileManager::~JsonFileManager() = default;

void JsonFileManager::set_file(const QString& base_name) {
    // A name without an extension gets ".json"; one with an extension keeps it. "default" becomes
    // "default.json", filename "default", extension "json"; "site.v2" has the extension "v2" and
    // gets no ".json".
    file = extension_dot(base_name) < 0 ? base_name + QStringLiteral(".json") : base_name;
    const int dot = extension_dot(file);
    filename = dot < 0 ? file : file.left(dot);
    extension = dot < 0 ? QString() : file.mid(dot + 1);
}

void JsonFileManager::place_relative(const QString& relative) {
    // The name is what follows the last separator, even when that is nothing
    // ("article/templates/" names no document, not one called "templates").
    const QString name = relative.section(QLatin1Char('/'), -1);
    // For "article/templates/default" the name is "default" and parts are ["article",
    // "templates"]; empty parts from doubled or leading slashes are dropped.
    QStringList parts = relative.section(QLatin1Char('/'), 0, -2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The folder parts are checked only when the name itself passes, so the name's reason is the
    // one reported.
    _problem = DocumentName::problem(document_name(name));
    if (_problem.isEmpty())
        _problem = relative_folder_problem(parts);
    set_file(name);
    _relative_directory = parts.join(QLatin1Char('/'));
    directory = QDir::cleanPath(data_dir() + QLatin1Char('/') + _relative_directory);
    user_path = directory + QLatin1Char('/') + file;
    // A user template {type}/templates/{name} ships as S/templates/{type}/{name}.
    if (parts.size() == 2 && parts[1] == QLatin1String("templates"))
        app_path = src_path(QStringLiteral("templates/") + parts[0] + QLatin1Char('/') + file);
    else
        app_path = src_path(relative.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + file);
}

void JsonFileManager::place_absolute(const QString& absolute) {
    const QFileInfo info(QDir::cleanPath(absolute));
    const QString clean = info.filePath();
    // The trailing slash keeps a sibling folder whose name merely begins with D's name from being
    // taken as inside D.
    const QString data_root = data_dir() + QLatin1Char('/');
    const QString shipped_root = src_path(QStringLiteral("templates")) + QLatin1Char('/');
    if (clean.startsWith(data_root)) {
        // A listed file of D behaves as its relative path.
        place_relative(clean.mid(data_root.size()));
        path_components = _get_path_components(absolute);
        return;
    }
    // Only a file exactly one folder below S/templates counts as shipped; a deeper or shallower
    // path falls to the general case below.
    const QStringList shipped = clean.startsWith(shipped_root)
                                    ? clean.mid(shipped_root.size()).split(QLatin1Char('/'))
                                    : QStringList();
    if (shipped.size() == 2) {
        // A shipped template: reads come from S, writes go to the user's folder.
        _problem = DocumentName::problem(document_name(info.fileName()));
        set_file(info.fileName());
        _relative_directory = shipped[0] + QStringLiteral("/templates");
        directory = data_dir() + QLatin1Char('/') + _relative_directory;
        user_path = directory + QLatin1Char('/') + file;
        app_path = clean;
        return;
    }
    // Any other absolute file stays in its own folder with _relative_directory left empty, so
    // relative_path() gives the bare file name.
    _problem = DocumentName::problem(document_name(info.fileName()));
    set_file(info.fileName());
    directory = info.absolutePath();
    user_path = directory + QLatin1Char('/') + file;
    app_path = src_path(file);
}

QString JsonFileManager::relative_path() const {
    return _relative_directory.isEmpty() ? file : _relative_directory + QLatin1Char('/') + file;
}

QString JsonFileManager::get_path() const {
    if (QFileInfo(user_path).isFile())
        return user_path;
    if (QFileInfo(app_path).isFile())
        return app_path;
    return user_path;
}

QStringList JsonFileManager::_get_path_components(const QString& given) {
    QStringList parts = given.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A leading "/" is kept as its own first component: "/a/b" gives ["/", "a", "b"].
    if (given.startsWith(QLatin1Char('/')))
        parts.prepend(QStringLiteral("/"));
    return parts;
}

Json JsonFileManager::_read() {
    // A refused name reads nothing, even when a file happens to exist at the computed path.
    if (!_problem.isEmpty())
        return Json::object();
    if (!QFileInfo(path).isFile()) {
        logger().error(QStringLiteral("File not found, returnind empty data"));
        return Json::object();
    }
    Json document = read_json_path(path);
    if (document.empty())
        logger().error(QStringLiteral("file %1 is empty").arg(path));
    return document;
}

bool JsonFileManager::_write(const Json& new_data) {
    // The bytes on disk now are the former version checked by write_json_bytes; a caller that
    // already read them for a conflict check calls write_document so that one read serves both.
    return write_document(new_data, read_disk());
}

bool JsonFileManager::write_document(const Json& new_data, const std::optional<QByteArray>& former) {
    if (!_problem.isEmpty()) {
        set_error(QStringLiteral("cannot write %1: %2").arg(file, _problem));
        return false;
    }
    // A document read from S is redirected to user_path, and the former version becomes the user
    // file's current bytes (nullopt when absent) instead of the shipped bytes.
    const bool shipped = path == app_path && path != user_path;
    if (shipped)
        path = user_path; // never write into the shipped resources
    const QByteArray json = QByteArray::fromStdString(JsonWriter::dump(new_data));
    QString error;
    if (!write_json_bytes(path, json, shipped ? bytes_of(path) : former, &error)) {
        set_error(error);
        return false;
    }
    // The written bytes' hash becomes the known version, so this object's own write does not count
    // as a change on disk.
    _known_version = version_of(json);
    logger().info(QStringLiteral("writting data in %1").arg(path));
    // The save signal carries a category, "templates" when any path component is exactly that,
    // else "targets", not the file's path.
    const bool is_template = path_components.contains(QStringLiteral("templates"));
    Q_EMIT signals->save(is_template ? QStringLiteral("templates") : QStringLiteral("targets"));
    return true;
}

bool JsonFileManager::_exist() const {
    return _problem.isEmpty() && QFileInfo(path).isFile();
}

bool JsonFileManager::delete_() {
    // Nothing is removed when path points at the shipped file rather than the user's.
    if (!_problem.isEmpty() || path != user_path)
        return false;
    const QString link = data_path_problem(directory);
    if (!link.isEmpty()) {
        set_error(QStringLiteral("Cannot delete %1: %2").arg(filename, link));
        return false;
    }
    // A missing file returns false, yet the known version is still refreshed, so a later
    // changed_on_disk() compares with what is there now.
    const bool removed = QFile::exists(user_path) && QFile::remove(user_path);
    remember_disk_version();
    return removed;
}

bool JsonFileManager::edit_filename(const QString& new_filename) {
    // Cleared first: the refusal below that sets no reason then leaves last_error() empty rather
    // than showing an older error.
    _last_error.clear();
    const QString name_problem = DocumentName::new_name_problem(new_filename);
    if (!name_problem.isEmpty()) {
        set_error(QStringLiteral("Cannot rename %1 to \"%2\": %3").arg(filename, new_filename, name_problem));
        return false;
    }
    // Only the user's own file is renamed; a shipped one stays as it is.
    if (!_problem.isEmpty() || !QFileInfo(user_path).isFile())
        return false;
    const QString new_file = new_filename + QStringLiteral(".json");
    // Renaming to the current name does nothing and counts as success.
    if (new_file == file)
        return true;
    const QString new_path = directory + QLatin1Char('/') + new_file;
    if (QFileInfo::exists(new_path)) {
        set_error(QStringLiteral("Cannot rename %1 to %2: a document named %2 already exists")
                      .arg(filename, new_filename));
        return false;
    }
    const QString link = data_path_problem(directory);
    if (!link.isEmpty()) {
        set_error(QStringLiteral("Cannot rename %1: %2").arg(filename, link));
        return false;
    }
    QFile current(user_path);
    if (!current.rename(new_path)) {
        // QFile never replaces an existing file, so a clash that appeared meanwhile is refused too.
        _last_error = current.errorString();
        logger().error(QStringLiteral("Failed to edit filename: %1").arg(current.errorString()));
        return false;
    }
    const QString former = user_path;
    // The object follows the renamed file; the known version is not touched, since the bytes did
    // not change.
    move_to(new_file);
    logger().info(QStringLiteral("Filename edited: %1").arg(new_file));
    // Called only once the object's own fields already name the new file.
    renamed(former);
    return true;
}

void JsonFileManager::renamed(const QString&) {}

void JsonFileManager::move_to(const QString& new_file) {
    set_file(new_file);
    user_path = directory + QLatin1Char('/') + file;
    // After a rename the user file exists under the new name, so path becomes user_path.
    path = get_path();
}

bool JsonFileManager::changed_on_disk() const {
    // A refused name never reports a change.
    return _problem.isEmpty() && !is_known_version(read_disk());
}

void JsonFileManager::remember_disk_version() {
    _known_version = version_of(read_disk());
}

std::optional<QByteArray> JsonFileManager::read_disk() const {
    // A name that leaves its folder reads nothing, as _read() does.
    return _problem.isEmpty() ? bytes_of(get_path()) : std::nullopt;
}

bool JsonFileManager::is_known_version(const std::optional<QByteArray>& bytes) const {
    return version_of(bytes) == _known_version;
}

void JsonFileManager::set_error(const QString& text) {
    _last_error = text;
    logger().warning(text);
}

std::vector<File> JsonFileManager::list_json_files(const QString& folder) {
    // The folder is created first, so a missing folder lists as empty.
    QDir().mkpath(folder);
    std::vector<File> files;
    // Hidden files too: earlier versions accepted names that begin with a dot.
    QDirIterator it(folder, {QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    while (it.hasNext()) {
        const QString file_path = it.next();
        // CaseSensitive keeps "X.JSON" out of the filter, so chopped(5) always removes exactly
        // ".json"; names problem() refuses are skipped, while dot-led names pass.
        const QString name = it.fileName().chopped(5);
        if (DocumentName::is_valid(name))
            files.push_back(File{name, file_path});
    }
    return files;
}
