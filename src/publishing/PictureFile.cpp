/*
 * Turns a content document's picture entries into checked paths and reads their bytes within
 * limits. chosen resolves each active entry inside the folder ContentManager::images_directory
 * gives for the content, and logs and drops any entry that fails. read then opens a resolved path
 * without following a final link and returns its bytes only for a regular file within MAX_BYTES.
 * Descriptor owns the open descriptor, so every throw in read still closes it.
 */
#include "publishing/PictureFile.h"

#include "core/Logger.h"
#include "publishing/PictureFileError.h"
#include "storage/ContentManager.h"
#include "storage/DocumentName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string text(const QString& value) {
    return value.toStdString();
}

// Closes the descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor() {
        if (_fd >= 0)
            ::close(_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return _fd; }

  private:
    int _fd;
};
} // namespace

// The comparison uses root plus "/", so a sibling such as "pics2" is not taken as inside "pics",
// and the folder itself is refused.
QString PictureFile::resolve(const QString& folder, const QString& path) {
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        throw PictureFileError("the picture folder " + text(folder) + " does not exist");
    if (path.isEmpty())
        throw PictureFileError("the picture has no path");
    // A relative path is taken under the folder. When the candidate does not exist, only its file
    // name is kept: "/old/data/images/a.png" becomes folder + "/a.png".
    QString candidate = QDir::isRelativePath(path) ? folder + QLatin1Char('/') + path : path;
    if (!QFileInfo::exists(candidate))
        candidate = folder + QLatin1Char('/') + QFileInfo(path).fileName();
    // canonicalFilePath resolves links and "..", and is empty for a missing file, so the check
    // runs on the real location.
    const QString canonical = QFileInfo(candidate).canonicalFilePath();
    if (canonical.isEmpty())
        throw PictureFileError("the picture " + text(path) + " does not exist");
    if (!canonical.startsWith(root + QLatin1Char('/')))
        throw PictureFileError("the picture " + text(path) + " is not inside the content's picture folder " +
                               text(folder));
    return canonical;
}

QByteArray PictureFile::read(const QString& path) {
    // Non-blocking: opening a fifo must not wait for a writer.
    const Descriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        throw PictureFileError("cannot read the picture " + text(path) + ": " + std::strerror(errno));
    struct stat status {};
    // fstat looks at the descriptor already opened, not at the path again. A fifo, directory or
    // device is refused here.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw PictureFileError("the picture " + text(path) + " is not a regular file");
    // The size is checked before reserve, so the allocation never exceeds MAX_BYTES.
    if (status.st_size > MAX_BYTES)
        throw PictureFileError("the picture " + text(path) + " is larger than 50 MB");
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A read cut short by a signal is retried instead of failing.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PictureFileError("cannot read the picture " + text(path) + ": " + std::strerror(errno));
        if (got == 0)
            break;
        // The file may grow while it is read.
        if (bytes.size() + got > MAX_BYTES)
            throw PictureFileError("the picture " + text(path) + " is larger than 50 MB");
        bytes.append(buffer, static_cast<qsizetype>(got));
    }
    return bytes;
}

std::vector<ImageEntry> PictureFile::chosen(const Json& document) {
    std::vector<ImageEntry> pictures;
    // Anything that is not an object, or has no "images", gives no pictures; "images" that is not
    // an array also gives none.
    const Json images = document.is_object() ? document.value("images", Json::array()) : Json::array();
    if (!images.is_array())
        return pictures;
    const QString type =
        document.contains("content_type") ? json_qstring(document["content_type"]) : QString();
    const QString id = document.contains("content_id") ? json_qstring(document["content_id"]) : QString();
    for (const Json& entry : images) {
        ImageEntry image = ImageEntry::from_json(entry);
        if (!image.activate)
            continue;
        try {
            // Tested inside the loop, so an invalid type or id logs one error for each active
            // picture and none is published.
            if (!DocumentName::is_valid(type) || !DocumentName::is_valid(id))
                throw PictureFileError("the content has no valid content_type and content_id");
            image.path = resolve(ContentManager::images_directory(type, id), image.path);
            pictures.push_back(image);
        } catch (const PictureFileError& error) {
            logger().error(
                QStringLiteral("the picture %1 is not published: %2").arg(image.name, error.text()));
        }
    }
    return pictures;
}
