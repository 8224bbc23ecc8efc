// What the files of the data folder survive: a disk that fills up during a
// save, and symbolic links planted inside the folder to make a save, a
// deletion or the log reach files elsewhere. Also the folder's and its files'
// permissions.
#include "core/Logger.h"
#include "core/Utils.h"
#include "gui/common/FileDialogs.h"
#include "gui/workspace/ContentExporter.h"
#include "storage/ContentManager.h"
#include "storage/TemplateManager.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// The text a failed write must carry when the file size limit stops it.
const QString TOO_LARGE = QString::fromLocal8Bit(std::strerror(EFBIG));

QString data_path(const QString& relative) {
    return USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + relative;
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

unsigned mode_of(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777u : 0u;
}

// Every file below a folder with its bytes, to see that nothing there changed.
std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path] = read_bytes(path);
    }
    return files;
}

Json document_of(std::size_t size) {
    Json data = Json::object();
    data["title"] = "A title";
    data["body"] = std::string(size, 'b');
    return data;
}

// Makes the disk "full" for this process: writes past the limit fail with EFBIG
// (SIGXFSZ is ignored). Written without root, unlike a real full file system.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &_former);
        rlimit limited = _former;
        limited.rlim_cur = bytes;
        _set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &_former); }
    bool set() const { return _set; }

  private:
    rlimit _former{};
    bool _set = false;
};

enum class Writer { Atomic, JsonPath, CreateFile, Settings, Content, Template, Export, Pictures };
enum class Planted { Document, Folder, Settings, PictureFolder, DeletePath, DeleteDocument, Rename, Log };
} // namespace

Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(Planted)

class TestFileSafety : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void full_disk_keeps_the_former_file_data();
    void full_disk_keeps_the_former_file();
    void planted_links_are_not_followed_data();
    void planted_links_are_not_followed();
    void data_folder_and_files_are_private();

  private:
    // Runs the writer under a full disk; the error text it reports (empty when it claims success).
    QString write_on_full_disk(Writer writer, const QString& relative);
    // Acts through the planted link; true when the act claims success.
    bool act_through_link(Planted act, const QString& link, QString* error);
};

void TestFileSafety::initTestCase() {
    TestEnvironment::require_scratch_home();
    std::signal(SIGXFSZ, SIG_IGN);
}

void TestFileSafety::full_disk_keeps_the_former_file_data() {
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("named"); // what the error must name
    // All under 16 KB: the size that a buffered write keeps until its final flush.
    QTest::newRow("atomic file") << Writer::Atomic << "plain/file.txt"
                                 << "plain/file.txt";
    QTest::newRow("JSON file") << Writer::JsonPath << "plain/file.json"
                               << "plain/file.json";
    QTest::newRow("data folder file") << Writer::CreateFile << "doc.json"
                                      << "doc.json";
    QTest::newRow("settings") << Writer::Settings << "settings.json"
                              << "settings.json";
    QTest::newRow("content") << Writer::Content << "article/contents/full.json"
                             << "article/contents/full.json";
    QTest::newRow("template") << Writer::Template << "article/templates/full.json"
                              << "article/templates/full.json";
    QTest::newRow("export") << Writer::Export << "exports/notes.txt"
                            << "exports/notes.txt";
    QTest::newRow("pictures") << Writer::Pictures << "article/contents/images/full-id/old.png"
                              << "A picture of pictured";
}

QString TestFileSafety::write_on_full_disk(Writer writer, const QString& relative) {
    const QString path = data_path(relative);
    const QString without_extension = relative.left(relative.lastIndexOf(QLatin1Char('.')));
    const Json data = document_of(4000);
    QString error;
    QString box_text;
    if (writer == Writer::Export) {
        FileDialogs::set_test_answer([&](const QString& caption, const QString&) {
            return caption.startsWith(QStringLiteral("Select")) ? QFileInfo(path).absolutePath()
                                                                : path.left(path.size() - 4);
        });
        ModalDriver::on_next_modal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            box_text = box->text() + QLatin1Char('\n') + box->informativeText();
            box->button(QMessageBox::Ok)->click();
        });
    }
    ContentManager pictured(QStringLiteral("article/contents/pictured"));
    if (writer == Writer::Pictures) {
        Json ids = Json::object();
        ids["content_type"] = "article";
        ids["content_id"] = "full-id";
        pictured._write(ids);
    }
    const FileSizeLimit limit(1024);
    if (!limit.set())
        return QStringLiteral("the file size limit could not be set");
    switch (writer) {
    case Writer::Atomic:
        write_file_atomic(path, QByteArray(4000, 'n'), &error);
        break;
    case Writer::JsonPath:
        write_json_path(path, data, &error);
        break;
    case Writer::CreateFile:
    case Writer::Settings:
        create_file(relative, data, &error);
        break;
    case Writer::Content: {
        ContentManager content(without_extension);
        if (!content._write(data))
            error = content.last_error();
        break;
    }
    case Writer::Template: {
        TemplateManager document(without_extension);
        if (!document._write(data))
            error = document.last_error();
        break;
    }
    case Writer::Export:
        ContentExporter::export_content(nullptr, {QStringLiteral("title"), QStringLiteral("body")}, data);
        // The notice opens without holding the caller.
        if (!QTest::qWaitFor([&box_text] { return !box_text.isEmpty(); }, 5000))
            return QStringLiteral("no notice was shown");
        error = box_text;
        break;
    case Writer::Pictures:
        if (!pictured._save_images({GeneratedImage{QStringLiteral("new.png"), QStringLiteral("image/png"),
                                                   QByteArray(4000, 'p').toBase64(), false}}))
            error = pictured.last_error();
        break;
    }
    return error;
}

void TestFileSafety::full_disk_keeps_the_former_file() {
    QFETCH(Writer, writer);
    QFETCH(QString, relative);
    QFETCH(QString, named);
    const QString path = data_path(relative);
    const QByteArray former = "{\"former\": \"kept\"}";
    write_bytes(path, former);

    const QString error = write_on_full_disk(writer, relative);
    QVERIFY2(error.contains(TOO_LARGE), qPrintable(QStringLiteral("reported: \"%1\"").arg(error)));
    QVERIFY2(error.contains(named), qPrintable(error));
    QCOMPARE(read_bytes(path), former);
    // No temporary file is left beside it either.
    const QString name = QFileInfo(path).fileName();
    QCOMPARE(
        QDir(QFileInfo(path).absolutePath()).entryList({name + QLatin1Char('*')}, QDir::Files | QDir::Hidden),
        QStringList{name});
}

void TestFileSafety::planted_links_are_not_followed_data() {
    QTest::addColumn<Planted>("act");
    QTest::addColumn<QString>("link");
    QTest::newRow("content document is a link") << Planted::Document << "article/contents/victim.json";
    QTest::newRow("template folder is a link") << Planted::Folder << "article/templates";
    QTest::newRow("settings file is a link") << Planted::Settings << "settings.json";
    QTest::newRow("picture folder is a link") << Planted::PictureFolder << "article/contents/images";
    QTest::newRow("deleting below a linked folder") << Planted::DeletePath << "linked";
    QTest::newRow("deleting a document of a linked folder") << Planted::DeleteDocument << "article/targets";
    QTest::newRow("renaming in a linked folder") << Planted::Rename << "memo/templates";
    QTest::newRow("log file is a link") << Planted::Log << "other.log";
}

bool TestFileSafety::act_through_link(Planted act, const QString& link, QString* error) {
    switch (act) {
    case Planted::Document: {
        ContentManager content(QStringLiteral("article/contents/victim"));
        const bool written = content._write(document_of(10));
        *error = content.last_error();
        return written;
    }
    case Planted::Folder: {
        TemplateManager document(QStringLiteral("article/templates/planted"));
        const bool written = document._write(document_of(10));
        *error = document.last_error();
        return written;
    }
    case Planted::Settings:
        create_file(QStringLiteral("settings.json"), document_of(10), error);
        return error->isEmpty();
    case Planted::PictureFolder: {
        ContentManager content(QStringLiteral("article/contents/pictured"));
        Json ids = Json::object();
        ids["content_type"] = "article";
        ids["content_id"] = "kept-id";
        content._write(ids);
        const bool stored = content._save_images({GeneratedImage{
            QStringLiteral("new.png"), QStringLiteral("image/png"), QByteArray("new").toBase64(), false}});
        *error = content.last_error();
        return stored;
    }
    case Planted::DeletePath:
        return delete_path(data_path(link + QStringLiteral("/kept-id")));
    case Planted::DeleteDocument: {
        JsonFileManager document(QStringLiteral("article/targets/kept"));
        const bool deleted = document.delete_();
        *error = document.last_error();
        return deleted;
    }
    case Planted::Rename: {
        JsonFileManager document(QStringLiteral("memo/templates/kept"));
        const bool renamed = document.edit_filename(QStringLiteral("moved"));
        *error = document.last_error();
        return renamed;
    }
    case Planted::Log:
        // The logger has no result: the files elsewhere show whether it followed the link.
        Logger::instance().open(data_path(link));
        logger().error(QStringLiteral("a line meant for the planted log"));
        Logger::instance().open(data_path(QStringLiteral("kesto.log")));
        return false;
    }
    return false;
}

void TestFileSafety::planted_links_are_not_followed() {
    QFETCH(Planted, act);
    QFETCH(QString, link);
    // The files elsewhere that the planted link points at.
    QTemporaryDir elsewhere;
    const bool folder_link =
        !link.endsWith(QStringLiteral(".json")) && !link.endsWith(QStringLiteral(".log"));
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    if (folder_link) {
        for (const char* kept : {"kept-id/keep.png", "kept.json", "kept-id/deeper/keep.txt"})
            write_bytes(target + QLatin1Char('/') + QLatin1String(kept), "elsewhere");
    } else {
        write_bytes(target, "{\"elsewhere\": \"untouched\"}");
    }
    const auto before = snapshot(elsewhere.path());
    const QString planted = data_path(link);
    delete_path(planted);
    QDir().mkpath(QFileInfo(planted).absolutePath());
    QVERIFY(QFile::link(target, planted));

    QString error;
    const bool claimed = act_through_link(act, link, &error);
    const auto after = snapshot(elsewhere.path());
    QFile::remove(planted);
    QVERIFY2(!claimed, "an act through a planted link claimed success");
    QVERIFY(after == before);
    if (act != Planted::Log && act != Planted::DeletePath)
        QVERIFY2(error.contains(QStringLiteral("symbolic link")), qPrintable(error));
}

void TestFileSafety::data_folder_and_files_are_private() {
    const QString dir = USER_HOME_APP_DIRECTORY();
    QCOMPARE(mode_of(dir), 0700u);
    QCOMPARE(mode_of(dir + QStringLiteral("/kesto.log")), 0600u);
    create_file(QStringLiteral("settings.json"), Json::object());
    QCOMPARE(mode_of(dir + QStringLiteral("/settings.json")), 0600u);
    ContentManager content(QStringLiteral("article/contents/private"));
    QVERIFY(content._write(document_of(10)));
    QCOMPARE(mode_of(content.path), 0600u);
    // A file left readable by others (an earlier version) becomes private at its next save.
    QVERIFY(QFile::setPermissions(content.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(content._write(document_of(20)));
    QCOMPARE(mode_of(content.path), 0600u);
    // A file the user saves outside the data folder keeps the usual permissions.
    QTemporaryDir outside;
    const QString exported = outside.filePath(QStringLiteral("export.txt"));
    QVERIFY(write_file_atomic(exported, "text"));
    const QString plain = outside.filePath(QStringLiteral("plain.txt"));
    write_bytes(plain, "text");
    QCOMPARE(mode_of(exported), mode_of(plain));
}

QTEST_MAIN(TestFileSafety)
#include "test_file_safety.moc"
