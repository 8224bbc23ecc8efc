#include "storage/ContentManager.h"

#include "core/JsonBytes.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "storage/DocumentName.h"
#include "storage/ImageEntry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace {
QString text_of(const Json& document, const char* key) {
    if (!document.is_object() || !document.contains(key) || !document[key].is_string())
        return {};
    return to_qstring(document[key].get<std::string>());
}
} // namespace

ContentManager::ContentManager(const QString& given_path, QObject* parent)
    : JsonFileManager(given_path, parent) {
    content_type = _relative_directory.section(QLatin1Char('/'), 0, 0);
}

Json ContentManager::creation_data(const QStringList& widgets) const {
    Json created = Json::object();
    for (const QString& label : widgets)
        created[to_std(QStringLiteral("generate_") + label)] = true;
    created["current_template"] = "default";
    created["content_type"] = to_std(content_type);
    created["target_name"] = "";
    created["target_conf"] = "";
    created["content_id"] = to_std(QUuid::createUuid().toString(QUuid::WithoutBraces));
    created["remote_id"] = "";
    return created;
}

bool ContentManager::_write(const Json& new_data) {
    return _write(new_data, {});
}

bool ContentManager::_write(const Json& new_data, const QStringList& widgets) {
    Json changes = new_data.empty() ? creation_data(widgets) : new_data;
    // Savers hand back the content_id they read first; a conflict copy keeps its own.
    if (!_copy_content_id.is_null() && changes.contains("content_id"))
        changes["content_id"] = _copy_content_id;
    // Read once: the conflict check, the merge and the write all use these bytes.
    const std::optional<QByteArray> on_disk = read_disk();
    if (on_disk && !is_known_version(on_disk)) {
        const QString former = filename;
        if (keep_conflict_copy(changes))
            set_error(
                QStringLiteral("\"%1\" was changed on disk by another program after Quillory read it, so "
                               "it was left as it is. Your version was saved beside it as the content "
                               "\"%2\", where the next saves of this content go too. Compare the two, "
                               "then delete the one you do not need.")
                    .arg(former, filename));
        return false;
    }
    // A document that does not exist yet is simply new: nothing to report.
    Json merged = on_disk ? parse_json_bytes(get_path(), *on_disk) : Json::object();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        merged[it.key()] = it.value();
    return write_document(merged, on_disk);
}

QString ContentManager::conflict_copy_name() const {
    const QString suffix =
        QStringLiteral(" (conflict %1)")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")));
    // Cut by whole characters, so the name stays within the allowed length.
    const QList<uint> base = filename.toUcs4();
    const int room = DocumentName::MAX_LENGTH - static_cast<int>(suffix.size()) - 4;
    const QString stem = QString::fromUcs4(reinterpret_cast<const char32_t*>(base.constData()),
                                           qMin<qsizetype>(base.size(), room)) +
                         suffix;
    QString name = stem;
    for (int n = 2; QFileInfo::exists(directory + QLatin1Char('/') + name + QStringLiteral(".json")); ++n)
        name = stem + QLatin1Char(' ') + QString::number(n);
    return name;
}

bool ContentManager::overwrites_other_version() const {
    // A file removed meanwhile holds nothing to lose: writing it again is no conflict.
    return _exist() && changed_on_disk();
}

bool ContentManager::keep_conflict_copy(const Json& changes) {
    Json copy = _read();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        copy[it.key()] = it.value();
    const QString name = conflict_copy_name();
    // An identity of its own, so that storing pictures for one never empties the other's folder.
    copy["content_id"] = to_std(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (copy.contains("content_name"))
        copy["content_name"] = to_std(name);
    const QString former_file = file;
    move_to(name + QStringLiteral(".json"));
    if (JsonFileManager::_write(copy)) {
        _copy_content_id = copy["content_id"];
        logger().warning(
            QStringLiteral("%1 changed on disk since it was read: kept it, wrote this version as %2")
                .arg(former_file, file));
        return true;
    }
    const QString why = last_error();
    move_to(former_file);
    set_error(QStringLiteral("\"%1\" was changed on disk by another program after Quillory read it, so it "
                             "was left as it is, and your version could not be saved beside it either (%2). "
                             "Copy your text elsewhere before closing.")
                  .arg(filename, why));
    return false;
}

QString ContentManager::images_directory(const QString& type, const QString& content_id) {
    return USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + type + QStringLiteral("/contents/images/") +
           content_id;
}

bool ContentManager::_save_images(const std::vector<GeneratedImage>& images) {
    // The pictures belong to this version: when another one took the file, they
    // go to the copy of this version (with a folder of its own), never over the other's.
    if (overwrites_other_version() && !keep_conflict_copy(Json::object()))
        return false;
    const Json stored = _read();
    QString type = text_of(stored, "content_type");
    if (type.isEmpty())
        type = content_type;
    const QString content_id = text_of(stored, "content_id");
    // Both name a folder that is emptied below: an empty or crafted value would
    // empty the pictures of every content, or a folder elsewhere.
    if (!DocumentName::is_valid(type) || !DocumentName::is_valid(content_id)) {
        set_error(
            QStringLiteral("cannot store pictures for %1: no valid content_type and content_id").arg(file));
        return false;
    }
    std::vector<Picture> pictures;
    for (const GeneratedImage& image : images) {
        const QString name_problem = DocumentName::problem(image.name);
        if (!name_problem.isEmpty()) {
            logger().error(QStringLiteral("picture \"%1\" left out: %2").arg(image.name, name_problem));
            continue;
        }
        pictures.emplace_back(image.name, QByteArray::fromBase64(image.bits));
    }
    if (pictures.empty()) {
        // Keep the former pictures rather than leave none.
        set_error(
            QStringLiteral("No picture of %1 had a usable name; the former pictures are kept").arg(file));
        return false;
    }

    const QString folder = images_directory(type, content_id);
    // A linked folder on the way would carry the emptying below to files elsewhere.
    const QString link = data_path_problem(folder);
    if (!link.isEmpty()) {
        set_error(QStringLiteral("The pictures of %1 were not stored: %2").arg(filename, link));
        return false;
    }
    Json entries = Json::array();
    if (!replace_pictures(folder, pictures, entries))
        return false;
    Json change = Json::object();
    change["images"] = entries;
    return _write(change);
}

bool ContentManager::replace_pictures(const QString& folder, const std::vector<Picture>& pictures,
                                      Json& entries) {
    // Written beside the folder first, so a full disk keeps the former pictures.
    const QString incoming =
        QFileInfo(folder).absolutePath() + QStringLiteral("/.incoming-") + QFileInfo(folder).fileName();
    delete_path(incoming);
    QDir().mkpath(incoming);
    QStringList stored;
    QString error;
    for (const auto& [name, bytes] : pictures) {
        if (write_file_atomic(incoming + QLatin1Char('/') + name, bytes, &error))
            stored << name;
        else
            set_error(QStringLiteral("A picture of %1 was not stored: %2").arg(filename, error));
    }
    if (stored.isEmpty()) {
        delete_path(incoming);
        return false;
    }
    if ((QFileInfo::exists(folder) && !delete_path(folder)) || !QDir().rename(incoming, folder)) {
        set_error(
            QStringLiteral("The former pictures of %1 could not be replaced in %2").arg(filename, folder));
        delete_path(incoming);
        return false;
    }
    for (const QString& name : stored)
        entries.push_back(ImageEntry{name, folder + QLatin1Char('/') + name, entries.empty()}.to_json());
    return true;
}

bool ContentManager::_update_image(const QString& image_path) {
    Json stored = _read();
    if (!stored.contains("images") || !stored["images"].is_array())
        return false;
    Json images = stored["images"];
    const std::string chosen = to_std(image_path);
    for (Json& entry : images) {
        if (!entry.is_object())
            continue;
        entry["activate"] = entry.contains("path") && entry["path"] == chosen;
    }
    Json change = Json::object();
    change["images"] = images;
    return _write(change);
}

std::vector<File> ContentManager::get_files(const QString& type) {
    return list_json_files(USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + type + QStringLiteral("/contents"));
}
