#pragma once
#include "storage/GeneratedImage.h"
#include "storage/JsonFileManager.h"

#include <QByteArray>
#include <utility>
#include <vector>

// A content document: the element texts, the content's choices and its pictures.
// A write merges into the stored document, so a save never drops keys the
// saver does not know.
//
// A write never replaces a version this object has not seen: when the file
// changed on disk since it was read (another program wrote it), that version
// stays, and this one is written as a new content beside it that the object
// stands for from then on. The write then reports false and says so in
// last_error(), so that the user is told once.
class ContentManager : public JsonFileManager {
    Q_OBJECT
  public:
    explicit ContentManager(const QString& path, QObject* parent = nullptr);

    // Merges data into the stored document.
    bool _write(const Json& data) override;
    // With empty data, writes the creation data of a new content: one
    // generate_{label} flag per label, the default template, the type, empty
    // target fields, a fresh content_id and an empty remote_id.
    bool _write(const Json& data, const QStringList& widgets);

    // Replaces the content's pictures by these (the first one chosen). A picture
    // whose name would leave the picture folder is left out. Nothing changes
    // when no picture can be stored or the document has no usable content_id.
    // When false, last_error() says why.
    bool _save_images(const std::vector<GeneratedImage>& images);
    // Makes the picture with this path the only chosen one.
    bool _update_image(const QString& path);

    // D/{type}/contents/images/{content_id}
    static QString images_directory(const QString& content_type, const QString& content_id);
    static std::vector<File> get_files(const QString& content_type);

    QString content_type;

  private:
    using Picture = std::pair<QString, QByteArray>; // file name, bytes

    Json creation_data(const QStringList& widgets) const;
    // Replaces the picture folder by one holding these pictures and lists them in
    // entries; the former folder stays when none of them can be written.
    bool replace_pictures(const QString& folder, const std::vector<Picture>& pictures, Json& entries);
    // True when a write would replace a version of the file this object has not seen.
    bool overwrites_other_version() const;
    // Writes the stored document with changes as a new content of the folder
    // and makes this object stand for it. False when that copy could not be written.
    bool keep_conflict_copy(const Json& changes);
    // "{name} (conflict {time})", free in the folder and short enough for a name.
    QString conflict_copy_name() const;

    // The content_id of the conflict copy this object stands for; null before any conflict.
    Json _copy_content_id;
};
