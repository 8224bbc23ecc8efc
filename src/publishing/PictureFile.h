#pragma once
#include "core/Json.h"
#include "storage/ImageEntry.h"

#include <QByteArray>
#include <QString>
#include <vector>

// Reads the pictures a content publishes. Their paths come from the content
// document, which anything may have written, so only a regular file inside
// the content's own picture folder is read, and only up to MAX_BYTES: a
// crafted document can upload neither /etc/passwd nor hang on /dev/zero.
class PictureFile {
  public:
    // Larger than any picture the image service makes, and than the upload
    // limit of most WordPress sites.
    static constexpr qint64 MAX_BYTES = 50LL * 1024 * 1024;

    // The picture's canonical path inside the canonical folder. A path kept
    // from a former location of the data folder is looked up by its file name
    // in the folder. Raises PictureFileError when the picture is missing or
    // lies outside the folder (symbolic links are followed before checking).
    static QString resolve(const QString& folder, const QString& path);

    // The bytes of a regular file of at most MAX_BYTES, opened without
    // following a final symbolic link. Raises PictureFileError otherwise.
    static QByteArray read(const QString& path);

    // The chosen pictures (activate true) of a content document, each path
    // resolved inside the picture folder of the document's content_type and
    // content_id. A picture that cannot be published is logged and left out.
    static std::vector<ImageEntry> chosen(const Json& document);
};
