// JSON documents: paths, listings, the merge of content saves, pictures,
// renames, target passwords, and names that must not leave their folder.
#include "config/TestResourceRoot.h"
#include "core/Logger.h"
#include "core/SecretStore.h"
#include "core/Utils.h"
#include "storage/ContentManager.h"
#include "storage/DocumentName.h"
#include "storage/FileManagerSignals.h"
#include "storage/ImageEntry.h"
#include "storage/TargetManager.h"
#include "storage/TemplateManager.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {
// The folder under the user's home that relative document paths such as "article/contents/c"
// resolve into; cleanup deletes its article and memo subfolders after each test.
QString data_dir() {
    return USER_HOME_APP_DIRECTORY();
}

// Size of the log file before a step; passed to log_since, it limits later checks to the lines
// that step appended.
qint64 log_size() {
    return QFileInfo(logger().file_path()).size();
}

// Reads the log from the given byte offset to its end, so a message written by an earlier step or
// test cannot satisfy a check.
QString log_since(qint64 offset) {
    QFile file(logger().file_path());
    file.open(QIODevice::ReadOnly);
    file.seek(offset);
    return QString::fromUtf8(file.readAll());
}

// Whole file as raw bytes, used to compare stored files byte for byte, binary pictures included.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Creates the parent folders first, so a test can plant a file in a document folder before any
// manager has made that folder.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Keys in the object's own iteration order; tests compare this order to show where a save puts new
// and existing keys.
QStringList keys_of(const Json& map) {
    QStringList keys;
    for (auto it = map.begin(); it != map.end(); ++it)
        keys.append(to_qstring(it.key()));
    return keys;
}

// Sorted so that listing comparisons do not depend on the order the file system returns entries
// in.
QStringList names_of(const std::vector<File>& files) {
    QStringList names;
    for (const File& file : files)
        names.append(file.name);
    names.sort();
    return names;
}

// Builds a JSON object from key and value pairs in the order given; a repeated key would keep its
// last value.
Json map_of(std::initializer_list<std::pair<const char*, Json>> members) {
    Json data = Json::object();
    for (const auto& [key, value] : members)
        data[key] = value;
    return data;
}

// A picture as a save hands it over: the bytes are base64-encoded here, and the tests expect the
// stored file to hold the decoded bytes again; the last flag is left false.
GeneratedImage picture(const QString& name, const QByteArray& bytes) {
    return GeneratedImage{name, QStringLiteral("image/png"), bytes.toBase64(), false};
}
} // namespace

// Each test runs with a fresh resource root, and afterwards the article and memo document folders
// are removed, so no test sees another test's files.
class TestDocuments : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void document_names_data();
    void document_names();
    void members_of_a_document_data();
    void members_of_a_document();
    void unsafe_paths_are_refused_data();
    void unsafe_paths_are_refused();

    void reading_missing_empty_and_malformed_documents();
    void template_listing_and_shipped_templates();
    void writes_never_go_into_the_shipped_folder();
    void save_signal_names_the_kind_of_document();
    void listings_take_json_files_only();

    void new_content_has_its_creation_data();
    void saving_merges_into_the_stored_document();
    void creating_over_an_existing_content();
    void saving_pictures_replaces_the_former_ones();
    void pictures_need_a_valid_content_id_and_names();
    void choosing_a_picture();
    void a_save_never_replaces_an_unseen_version_data();
    void a_save_never_replaces_an_unseen_version();
    void pictures_of_an_unseen_version_go_to_the_copy();

    void rename_moves_the_document();
    void rename_of_a_missing_document_does_nothing();
    void rename_onto_an_existing_name_is_refused();
    void rename_with_an_unsafe_name_is_refused_data();
    void rename_with_an_unsafe_name_is_refused();
    void new_names_data();
    void new_names();
    void documents_with_a_leading_dot_still_list_and_open();

    void target_password_lives_in_the_credential_store();
    void target_file_with_a_password_is_read_then_moved();
    void target_password_follows_rename_and_delete();

  private:
    // Rebuilt before every test in init and released in cleanup; tests use it to place shipped
    // templates.
    std::unique_ptr<TestResourceRoot> _root;
};

void TestDocuments::initTestCase() {
    // Checked once before any test runs, ahead of the deletions that cleanup makes under the app
    // directory.
    TestEnvironment::require_scratch_home();
}

void TestDocuments::init() {
    _root = std::make_unique<TestResourceRoot>();
}

void TestDocuments::cleanup() {
    // The root is released before the folders go, then both document types are deleted whether or
    // not the test wrote into them.
    _root.reset();
    for (const char* type : {"article", "memo"})
        delete_path(data_dir() + QLatin1Char('/') + QLatin1String(type));
}

// Rows pair a name with a fragment of the message DocumentName::problem must return; an empty
// fragment means the name must be accepted.
void TestDocuments::document_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("plain") << "my draft"
                           << "";
    QTest::newRow("dots inside") << "v1.2 notes"
                                 << "";
    QTest::newRow("accents") << QString::fromUtf8("café à Paris") << "";
    QTest::newRow("200 characters") << QString(200, QLatin1Char('x')) << "";
    // Each emoji is two UTF-16 units, so this QString has 400 units yet passes while 201 plain
    // characters fail: the limit of 200 is not counted in UTF-16 units.
    QTest::newRow("200 emoji") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(200) << "";
    QTest::newRow("empty") << ""
                           << "empty";
    QTest::newRow("dot") << "."
                         << "\".\" or \"..\"";
    QTest::newRow("dot dot") << ".."
                             << "\".\" or \"..\"";
    QTest::newRow("slash") << "a/b"
                           << "\"/\" or \"\\\"";
    QTest::newRow("up and out") << "../../x"
                                << "\"/\" or \"\\\"";
    QTest::newRow("backslash") << "a\\b"
                               << "\"/\" or \"\\\"";
    // Built by concatenation because a NUL inside a string literal would end the string there.
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "NUL";
    QTest::newRow("201 characters") << QString(201, QLatin1Char('x')) << "longer than 200";
}

void TestDocuments::document_names() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    // Refused names are checked by substring, so the rest of the message is free to change.
    const QString found = DocumentName::problem(name);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

// Rows give a name as passed to the manager and the parts it must derive from it: file, base name,
// extension and folder relative to the data directory.
void TestDocuments::members_of_a_document_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("folder");
    QTest::newRow("relative") << "article/templates/default"
                              << "default.json"
                              << "default"
                              << "json"
                              << "article/templates";
    // When the last component already has a dot, ".json" is not added: "a.b" is its own file, with
    // base "a" and extension "b".
    QTest::newRow("name with a dot keeps it as extension") << "article/templates/a.b"
                                                           << "a.b"
                                                           << "a"
                                                           << "b"
                                                           << "article/templates";
    // A leading dot does not count as an extension separator, so ".draft" gets ".json" appended
    // and keeps ".draft" as its base name.
    QTest::newRow("leading dot is no extension") << "article/contents/.draft"
                                                 << ".draft.json"
                                                 << ".draft"
                                                 << "json"
                                                 << "article/contents";
}

void TestDocuments::members_of_a_document() {
    QFETCH(QString, given);
    QFETCH(QString, file);
    QFETCH(QString, filename);
    QFETCH(QString, extension);
    QFETCH(QString, folder);
    JsonFileManager document(given);
    QCOMPARE(document.file, file);
    QCOMPARE(document.filename, filename);
    QCOMPARE(document.extension, extension);
    QCOMPARE(document.directory, data_dir() + QLatin1Char('/') + folder);
    // Building a manager is enough to create its folder on disk.
    QVERIFY(QFileInfo(document.directory).isDir());
    QCOMPARE(document.user_path, document.directory + QLatin1Char('/') + file);
    QCOMPARE(document.path, document.user_path);
    QCOMPARE(document.path_components, given.split(QLatin1Char('/')));
    // The same file given by its absolute path is the same document.
    JsonFileManager absolute(document.user_path);
    QCOMPARE(absolute.user_path, document.user_path);
    QCOMPARE(absolute.file, file);
    // Path components follow the text given, so for an absolute path the first component is the
    // root "/".
    QCOMPARE(absolute.path_components.first(), QStringLiteral("/"));
}

// Each row is a path whose last component is unsafe, or whose parent references would lead out of
// the templates folder.
void TestDocuments::unsafe_paths_are_refused_data() {
    QTest::addColumn<QString>("given");
    QTest::newRow("parent folder") << "article/templates/../../../escaped";
    QTest::newRow("dot dot name") << "article/templates/..";
    QTest::newRow("empty name") << "article/templates/";
    QTest::newRow("backslash") << "article/templates/a\\b";
    QTest::newRow("too long") << QStringLiteral("article/templates/") + QString(201, QLatin1Char('y'));
}

void TestDocuments::unsafe_paths_are_refused() {
    QFETCH(QString, given);
    // Snapshot of the home folder, hidden entries included, to prove afterwards that nothing was
    // created there.
    const QStringList before = QDir(QDir::homePath()).entryList(QDir::AllEntries | QDir::Hidden);
    TemplateManager document(given);
    // A refused path must fail at every step: a problem is reported, writing fails with a message,
    // reading yields empty JSON and the file counts as absent.
    QVERIFY(!document.problem().isEmpty());
    QVERIFY(!document._write(map_of({{"title", "x"}})));
    QVERIFY(!document.last_error().isEmpty());
    QVERIFY(document._read().empty());
    QVERIFY(!document._exist());
    QCOMPARE(QDir(QDir::homePath()).entryList(QDir::AllEntries | QDir::Hidden), before);
    // The parent-folder row would otherwise put "escaped.json" directly in the data folder.
    QVERIFY(!QFileInfo::exists(data_dir() + QStringLiteral("/escaped.json")));
}

void TestDocuments::reading_missing_empty_and_malformed_documents() {
    // A missing document yields empty data and an ERROR line in the log rather than a failure.
    qint64 offset = log_size();
    ContentManager missing(QStringLiteral("article/contents/missing"));
    QVERIFY(missing.data.empty());
    QVERIFY(log_since(offset).contains(QStringLiteral(" - ERROR - File not found, returnind empty data")));

    // An empty file, a truncated object and a top-level array all yield empty data, and each is
    // logged with the same message naming the file.
    for (const QByteArray& text : {QByteArray(""), QByteArray("{\"title\": "), QByteArray("[1, 2]")}) {
        const QString file_path = data_dir() + QStringLiteral("/article/contents/odd.json");
        write_bytes(file_path, text);
        // The offset is taken again on each pass so the check sees only this pass's log lines.
        offset = log_size();
        ContentManager odd(QStringLiteral("article/contents/odd"));
        QVERIFY(odd.data.empty());
        QVERIFY(log_since(offset).contains(QStringLiteral(" - ERROR - file %1 is empty").arg(file_path)));
    }
}

// Listing merges shipped templates with the user's own: each name appears once, and a user copy
// comes first and points at the user folder.
void TestDocuments::template_listing_and_shipped_templates() {
    _root->ship_template(QStringLiteral("article"), QStringLiteral("default"),
                         map_of({{"title", "shipped"}}));
    _root->ship_template(QStringLiteral("article"), QStringLiteral("seasonal"),
                         map_of({{"title", "seasonal"}}));
    QCOMPARE(names_of(TemplateManager::get_files(QStringLiteral("article"))),
             QStringList({"default", "seasonal"}));

    TemplateManager shipped(QStringLiteral("article/templates/default"));
    // With no user copy, the manager reads from the shipped folder, so its path equals app_path.
    QCOMPARE(shipped.path, shipped.app_path); // read from the shipped folder
    QCOMPARE(shipped.data["title"], Json("shipped"));

    TemplateManager mine(QStringLiteral("article/templates/default"));
    QVERIFY(mine._write(map_of({{"title", "mine"}})));
    const std::vector<File> listed = TemplateManager::get_files(QStringLiteral("article"));
    // The user's "default" hides the shipped one of the same name, so the count stays at 2.
    QCOMPARE(listed.size(), size_t(2));
    QCOMPARE(listed[0].name, QStringLiteral("default")); // the user's come first
    QCOMPARE(listed[0].path, mine.user_path);
    QCOMPARE(listed[1].name, QStringLiteral("seasonal"));
    // A manager built after the user's save reads the user copy.
    QCOMPARE(TemplateManager(QStringLiteral("article/templates/default")).data["title"], Json("mine"));
}

// Shipped templates are never changed through a manager: a write lands in the user folder and a
// delete removes only the user copy.
void TestDocuments::writes_never_go_into_the_shipped_folder() {
    const QString shipped_path = _root->ship_template(QStringLiteral("article"), QStringLiteral("default"),
                                                      map_of({{"title", "shipped"}}));
    const QByteArray shipped_bytes = file_bytes(shipped_path);
    // Both ways of naming a shipped template: by name, and by the path a listing gives.
    TemplateManager by_name(QStringLiteral("article/templates/default"));
    // by_name was built before any user copy existed, so it keeps pointing at the shipped file;
    // by_path is given the absolute shipped path.
    TemplateManager by_path(shipped_path);
    QCOMPARE(by_path.data["title"], Json("shipped"));
    QVERIFY(by_path._write(map_of({{"title", "edited"}})));
    // The write goes to the user folder even though the data came from the shipped file.
    QCOMPARE(by_path.path, data_dir() + QStringLiteral("/article/templates/default.json"));
    QCOMPARE(file_bytes(shipped_path), shipped_bytes);
    // by_name still holds the shipped path, so delete_ refuses and the shipped file remains.
    QVERIFY(!by_name.delete_()); // still pointing at the shipped file
    QVERIFY(QFileInfo::exists(shipped_path));
    QCOMPARE(by_name._read()["title"], Json("shipped")); // it keeps its path until built again
    QCOMPARE(TemplateManager(QStringLiteral("article/templates/default")).data["title"], Json("edited"));
    // Once the user copy is removed, a new manager falls back to the shipped template again.
    QVERIFY(by_path.delete_());
    QCOMPARE(TemplateManager(QStringLiteral("article/templates/default")).data["title"], Json("shipped"));
}

// Each kind of manager emits save once per successful write, with a string argument naming its
// kind, and the write is logged with its path.
void TestDocuments::save_signal_names_the_kind_of_document() {
    TemplateManager a_template(QStringLiteral("article/templates/t"));
    TargetManager a_target(QStringLiteral("article/targets/wordpress/site"));
    ContentManager a_content(QStringLiteral("article/contents/c"));
    // The spies attach before the writes so that each one captures exactly the signals its manager
    // emits.
    QSignalSpy template_saved(a_template.signals, &FileManagerSignals::save);
    QSignalSpy target_saved(a_target.signals, &FileManagerSignals::save);
    QSignalSpy content_saved(a_content.signals, &FileManagerSignals::save);
    const qint64 offset = log_size();
    QVERIFY(a_template._write(map_of({{"title", "x"}})));
    QVERIFY(a_target._write(map_of({{"host", "h"}})));
    QVERIFY(a_content._write(map_of({{"title", "x"}})));
    QCOMPARE(template_saved.size(), 1);
    QCOMPARE(template_saved[0][0].toString(), QStringLiteral("templates"));
    QCOMPARE(target_saved[0][0].toString(), QStringLiteral("targets"));
    QCOMPARE(content_saved[0][0].toString(), QStringLiteral("targets"));
    // The INFO line carries the content's full path.
    QVERIFY(log_since(offset).contains(QStringLiteral(" - INFO - writting data in %1").arg(a_content.path)));
}

// Only regular files ending in lowercase ".json" count: other extensions, backup suffixes, upper
// case, the images subfolder and a folder named like a document are all skipped.
void TestDocuments::listings_take_json_files_only() {
    const QString contents = data_dir() + QStringLiteral("/article/contents");
    for (const char* name :
         {"one.json", "two.json", "notes.txt", "a.b", "two.json.broken-20230101", "UP.JSON"})
        write_bytes(contents + QLatin1Char('/') + QLatin1String(name), "{}");
    QDir().mkpath(contents + QStringLiteral("/images/some-id"));
    QDir().mkpath(contents + QStringLiteral("/folder.json"));
    const std::vector<File> files = ContentManager::get_files(QStringLiteral("article"));
    QCOMPARE(names_of(files), QStringList({"one", "two"}));
    for (const File& file : files)
        QCOMPARE(file.path, contents + QLatin1Char('/') + file.name + QStringLiteral(".json"));
    // Listing a target type that has no documents gives an empty result but creates its folder.
    QVERIFY(TargetManager::get_files(QStringLiteral("article"), QStringLiteral("wordpress")).empty());
    QVERIFY(QFileInfo(data_dir() + QStringLiteral("/article/targets/wordpress")).isDir());
}

// A save with an empty object and a list of generated fields writes the creation data: one
// generate_ flag per field, then the template, type, target and identifier keys in a fixed order.
void TestDocuments::new_content_has_its_creation_data() {
    ContentManager content(QStringLiteral("article/contents/untitled"));
    QCOMPARE(content.content_type, QStringLiteral("article"));
    QVERIFY(content._write(Json::object(), {"title", "body", "image"}));
    const Json stored =
        Json::parse(file_bytes(data_dir() + QStringLiteral("/article/contents/untitled.json")).toStdString());
    QCOMPARE(keys_of(stored),
             QStringList({"generate_title", "generate_body", "generate_image", "current_template",
                          "content_type", "target_name", "target_conf", "content_id", "remote_id"}));
    QCOMPARE(stored["generate_image"], Json(true));
    QCOMPARE(stored["current_template"], Json("default"));
    QCOMPARE(stored["content_type"], Json("article"));
    QCOMPARE(stored["target_name"], Json(""));
    QCOMPARE(stored["remote_id"], Json(""));
    // Matches a lowercase version 4 UUID: the version digit is 4 and the variant digit one of 8,
    // 9, a or b.
    static const QRegularExpression uuid4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QVERIFY(uuid4.match(json_qstring(stored["content_id"])).hasMatch());
    // A listed content knows its type from its path too.
    ContentManager listed(ContentManager::get_files(QStringLiteral("article"))[0].path);
    QCOMPARE(listed.content_type, QStringLiteral("article"));
}

// Saves merge into the stored file rather than replace it.
void TestDocuments::saving_merges_into_the_stored_document() {
    ContentManager content(QStringLiteral("article/contents/c"));
    QVERIFY(content._write(Json::object(), {"title"}));
    const Json images = Json::array({ImageEntry{"a.png", "/x/a.png", true}.to_json()});
    QVERIFY(content._write(map_of({{"images", images}, {"title", "first"}})));
    // A save that lacks images keeps them; keys keep their place, new ones go last.
    QVERIFY(content._write(map_of({{"topic", "cats"}, {"title", "second"}, {"remote_id", 42}})));
    // The document is read from disk here, not from data, so it reflects all three saves.
    const Json stored = content._read();
    QCOMPARE(stored["images"], images);
    QCOMPARE(stored["title"], Json("second"));
    QCOMPARE(stored["remote_id"], Json(42));
    // The creation save for {"title"} writes seven keys (generate_title, current_template,
    // content_type, target_name, target_conf, content_id, remote_id); after them come images and
    // title from the second save, then topic, while remote_id keeps its slot and takes the new
    // value 42.
    QCOMPARE(keys_of(stored).mid(7), QStringList({"images", "title", "topic"}));
    // The object was built before the file existed and writes do not refresh its data; a new
    // manager reads the merged document.
    QVERIFY(content.data.empty()); // data is the snapshot taken when built
    QCOMPARE(ContentManager(QStringLiteral("article/contents/c")).data, stored);
}

// A creation save over an existing content keeps ordinary keys such as title but resets the
// creation fields: current_template returns to "default" and a new content_id is drawn.
void TestDocuments::creating_over_an_existing_content() {
    ContentManager content(QStringLiteral("article/contents/c"));
    QVERIFY(content._write(Json::object(), {"title"}));
    QVERIFY(content._write(map_of({{"title", "kept"}, {"current_template", "other"}})));
    const Json before = content._read();
    QVERIFY(content._write(Json::object(), {"title"}));
    const Json after = content._read();
    QCOMPARE(after["title"], Json("kept"));
    QCOMPARE(after["current_template"], Json("default"));
    QVERIFY(after["content_id"] != before["content_id"]);
}

// Each picture save replaces the whole set: the files in the content's image folder and the images
// list both end up holding only the pictures of the latest call.
void TestDocuments::saving_pictures_replaces_the_former_ones() {
    ContentManager content(QStringLiteral("article/contents/c"));
    QVERIFY(content._write(Json::object(), {"image"}));
    // The image folder is derived from the content type and the content_id written by the creation
    // save.
    const QString folder = ContentManager::images_directory(QStringLiteral("article"),
                                                            json_qstring(content._read()["content_id"]));
    QVERIFY(content._save_images({picture("one.png", "first"), picture("two.png", "second")}));
    QCOMPARE(file_bytes(folder + QStringLiteral("/two.png")), QByteArray("second"));

    // Ten bytes with non-text values, given with an explicit length so the embedded zero byte is
    // kept, must come back unchanged.
    const QByteArray binary("\x89PNG\r\n\x1a\n\x00\xff", 10);
    QVERIFY(content._save_images({picture("three.png", binary), picture("four.png", "fourth")}));
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList({"four.png", "three.png"}));
    QCOMPARE(file_bytes(folder + QStringLiteral("/three.png")), binary);
    const Json images = content._read()["images"];
    QCOMPARE(images.size(), size_t(2));
    // Entries follow the order given, and only the first picture starts active.
    QCOMPARE(images[0], ImageEntry({"three.png", folder + QStringLiteral("/three.png"), true}).to_json());
    QCOMPARE(images[1], ImageEntry({"four.png", folder + QStringLiteral("/four.png"), false}).to_json());
}

// Pictures are written only under a content_id that names a folder of its own; bad ids, and
// picture names that would leave the folder, are refused without touching any other content.
void TestDocuments::pictures_need_a_valid_content_id_and_names() {
    // Another content's pictures, which a bad content_id must never reach.
    ContentManager other(QStringLiteral("article/contents/other"));
    QVERIFY(other._write(Json::object(), {"image"}));
    QVERIFY(other._save_images({picture("keep.png", "keep")}));
    const QString kept = json_qstring(other._read()["images"][0]["path"]);

    ContentManager content(QStringLiteral("article/contents/c"));
    // An empty id, "..", a path up into another content's folder and null must each make the
    // picture save fail.
    for (const Json& content_id : {Json(""), Json(".."), Json("../other"), Json(nullptr)}) {
        QVERIFY(content._write(map_of({{"content_type", "article"}, {"content_id", content_id}})));
        QVERIFY(!content._save_images({picture("x.png", "x")}));
        QVERIFY(QFileInfo::exists(kept));
    }
    // With a usable id, the same object can store pictures again.
    QVERIFY(content._write(map_of({{"content_id", "good-id"}})));
    // A picture whose name leaves the folder is left out; the others are stored.
    QVERIFY(content._save_images({picture("../../escape.png", "x"), picture("fine.png", "fine")}));
    // The escaping name would have landed two levels up, in the contents folder.
    QVERIFY(!QFileInfo::exists(data_dir() + QStringLiteral("/article/contents/escape.png")));
    const Json images = content._read()["images"];
    QCOMPARE(images.size(), size_t(1));
    QCOMPARE(images[0]["name"], Json("fine.png"));
    // The only stored picture becomes the active one even though it came second in the call.
    QCOMPARE(images[0]["activate"], Json(true));
    // With nothing storable, the former pictures stay.
    QVERIFY(!content._save_images({picture("a/b.png", "x")}));
    QVERIFY(!content._save_images({}));
    QCOMPARE(content._read()["images"], images);
    QVERIFY(QFileInfo::exists(json_qstring(images[0]["path"])));
    QVERIFY(QFileInfo::exists(kept));
}

// Choosing a picture by its path marks that entry active and every other entry inactive.
void TestDocuments::choosing_a_picture() {
    ContentManager content(QStringLiteral("article/contents/c"));
    QVERIFY(content._write(Json::object(), {"image"}));
    QVERIFY(content._save_images({picture("1.png", "1"), picture("2.png", "2"), picture("3.png", "3")}));
    const Json images = content._read()["images"];
    // Entries are matched by path, here the second of three.
    QVERIFY(content._update_image(json_qstring(images[1]["path"])));
    QList<bool> active;
    const Json chosen = content._read()["images"];
    for (const Json& entry : chosen)
        active.append(entry["activate"].get<bool>());
    QCOMPARE(active, QList<bool>({false, true, false}));
    // A path that no entry has still succeeds, and leaves every picture inactive.
    QVERIFY(content._update_image(QStringLiteral("/nowhere.png")));
    const Json none = content._read()["images"];
    for (const Json& entry : none)
        QCOMPARE(entry["activate"], Json(false));
}

// What another program does to the file between this object's read and its save.
enum class Meanwhile { Nothing, Rewritten, Created, Removed };
// Registers the enum with Qt's meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(Meanwhile)

void TestDocuments::a_save_never_replaces_an_unseen_version_data() {
    // Rows say whether the file exists when both objects are built, what the second object does
    // before the first one saves, and whether that save must end in a kept copy.
    QTest::addColumn<bool>("exists_at_first");
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<bool>("conflict");
    QTest::newRow("nothing changed") << true << Meanwhile::Nothing << false;
    QTest::newRow("rewritten by another") << true << Meanwhile::Rewritten << true;
    QTest::newRow("created by another") << false << Meanwhile::Created << true;
    // Nothing is left to lose: the save simply writes the file again.
    QTest::newRow("removed by another") << true << Meanwhile::Removed << false;
}

void TestDocuments::a_save_never_replaces_an_unseen_version() {
    QFETCH(bool, exists_at_first);
    QFETCH(Meanwhile, meanwhile);
    QFETCH(bool, conflict);
    const QString original = data_dir() + QStringLiteral("/article/contents/c.json");
    // The first version is written by a throwaway manager so that mine and theirs both start from
    // it.
    if (exists_at_first)
        QVERIFY(ContentManager(QStringLiteral("article/contents/c"))._write(Json::object(), {"title"}));
    // Both managers are built from the same state; only theirs changes the file before mine saves.
    ContentManager mine(QStringLiteral("article/contents/c"));
    ContentManager theirs(QStringLiteral("article/contents/c"));
    if (meanwhile == Meanwhile::Rewritten || meanwhile == Meanwhile::Created)
        QVERIFY(theirs._write(map_of({{"title", "theirs"}, {"content_name", "c"}})));
    if (meanwhile == Meanwhile::Removed)
        QVERIFY(theirs.delete_());

    // The save of mine must fail when the file changed or appeared after mine was built, and
    // succeed when the file is unchanged or was removed.
    const bool saved = mine._write(map_of({{"title", "mine"}, {"content_name", "c"}}));
    QCOMPARE(saved, !conflict);
    if (!conflict) {
        QCOMPARE(read_json_path(original)["title"], Json("mine"));
        // Without a conflict there is still only one content, named "c".
        QCOMPARE(names_of(ContentManager::get_files(QStringLiteral("article"))), QStringList({"c"}));
        return;
    }
    // Both versions are kept: theirs in place, mine as a new content beside it.
    const Json kept = read_json_path(original);
    QCOMPARE(kept["title"], Json("theirs"));
    const QStringList names = names_of(ContentManager::get_files(QStringLiteral("article")));
    // A conflict leaves two contents: after sorting, the original name and then a second name
    // beginning "c (conflict ".
    QCOMPARE(names.size(), 2);
    QCOMPARE(names[0], QStringLiteral("c"));
    QVERIFY2(names[1].startsWith(QStringLiteral("c (conflict ")), qPrintable(names[1]));
    // The manager now points at its copy, so its filename is the copy's name.
    QCOMPARE(mine.filename, names[1]);
    const Json copy = read_json_path(mine.path);
    QCOMPARE(copy["title"], Json("mine"));
    // The copy's content_name is rewritten to the copy's own name instead of "c".
    QCOMPARE(copy["content_name"], Json(to_std(names[1])));
    // value(): a key missing from a const document must not be read through operator[].
    QVERIFY(copy.value("content_id", Json()) != kept.value("content_id", Json()));
    // The user is told where each version is.
    QVERIFY2(mine.last_error().contains(QStringLiteral("\"c\"")) && mine.last_error().contains(names[1]),
             qPrintable(mine.last_error()));
    // Later saves of this object go to its copy, and the other version stays untouched.
    // A saver that hands back the content_id it first read does not undo the copy's own.
    QVERIFY(mine._write(map_of({{"title", "mine again"}, {"content_id", kept.value("content_id", Json())}})));
    QCOMPARE(read_json_path(mine.path)["title"], Json("mine again"));
    QCOMPARE(read_json_path(mine.path)["content_id"], copy.value("content_id", Json()));
    // The original still equals what was read right after the conflict, and the second save made
    // no third content.
    QCOMPARE(read_json_path(original), kept);
    QCOMPARE(ContentManager::get_files(QStringLiteral("article")).size(), size_t(2));
}

// When a picture save meets a version it has not seen, the pictures go to a kept copy and the
// other version is left alone.
void TestDocuments::pictures_of_an_unseen_version_go_to_the_copy() {
    ContentManager mine(QStringLiteral("article/contents/c"));
    QVERIFY(mine._write(Json::object(), {"image"}));
    QVERIFY(mine._save_images({picture("old.png", "old")}));
    // theirs is built after mine's pictures exist, so its write is a change that mine has not
    // seen.
    ContentManager theirs(QStringLiteral("article/contents/c"));
    QVERIFY(theirs._write(map_of({{"title", "theirs"}})));
    const Json kept = theirs._read();
    const QString kept_picture = json_qstring(kept["images"][0]["path"]);

    // mine was built before theirs wrote, so this save meets a changed file and turns into a copy.
    QVERIFY(mine._save_images({picture("new.png", "new")}));
    // The other version's document and pictures are as they were.
    QCOMPARE(theirs._read(), kept);
    // The old picture file, which the original document still lists, keeps its bytes.
    QCOMPARE(file_bytes(kept_picture), QByteArray("old"));
    // The new pictures live in the copy's own folder.
    QVERIFY(mine.filename.startsWith(QStringLiteral("c (conflict ")));
    const Json copy = mine._read();
    QCOMPARE(copy["images"].size(), size_t(1));
    const QString stored = json_qstring(copy["images"][0]["path"]);
    // The copy's picture lives under the folder derived from the copy's content_id, not the
    // original's.
    QCOMPARE(stored,
             ContentManager::images_directory(QStringLiteral("article"), json_qstring(copy["content_id"])) +
                 QStringLiteral("/new.png"));
    QCOMPARE(file_bytes(stored), QByteArray("new"));
}

// Renaming moves the file, updates file, filename and path, keeps the contents and logs the new
// file name.
void TestDocuments::rename_moves_the_document() {
    ContentManager content(QStringLiteral("article/contents/old"));
    QVERIFY(content._write(Json::object(), {"title"}));
    const QString old_path = content.path;
    const qint64 offset = log_size();
    QVERIFY(content.edit_filename(QStringLiteral("new name")));
    QCOMPARE(content.file, QStringLiteral("new name.json"));
    QCOMPARE(content.filename, QStringLiteral("new name"));
    QCOMPARE(content.path, data_dir() + QStringLiteral("/article/contents/new name.json"));
    QVERIFY(!QFileInfo::exists(old_path));
    QCOMPARE(content._read()["current_template"], Json("default"));
    QVERIFY(log_since(offset).contains(QStringLiteral(" - INFO - Filename edited: new name.json")));
    QVERIFY(content.edit_filename(QStringLiteral("new name"))); // the same name changes nothing
}

// Renaming a document that was never saved fails quietly: no log line, no new file, and the old
// name is kept.
void TestDocuments::rename_of_a_missing_document_does_nothing() {
    ContentManager content(QStringLiteral("article/contents/never-saved"));
    const qint64 offset = log_size();
    QVERIFY(!content.edit_filename(QStringLiteral("other")));
    QCOMPARE(content.filename, QStringLiteral("never-saved"));
    // Equal log sizes show that nothing at all was logged.
    QCOMPARE(log_size(), offset);
    QVERIFY(!QFileInfo::exists(data_dir() + QStringLiteral("/article/contents/other.json")));
}

// A rename onto a name already taken is refused with a warning carrying the same text as
// last_error, and neither file changes.
void TestDocuments::rename_onto_an_existing_name_is_refused() {
    ContentManager first(QStringLiteral("article/contents/first"));
    ContentManager second(QStringLiteral("article/contents/second"));
    QVERIFY(first._write(map_of({{"title", "one"}})));
    QVERIFY(second._write(map_of({{"title", "two"}})));
    const qint64 offset = log_size();
    QVERIFY(!first.edit_filename(QStringLiteral("second")));
    QVERIFY(first.last_error().contains(QStringLiteral("a document named second already exists")));
    QVERIFY(log_since(offset).contains(QStringLiteral(" - WARNING - ") + first.last_error()));
    QCOMPARE(first.filename, QStringLiteral("first"));
    QCOMPARE(first._read()["title"], Json("one"));
    QCOMPARE(second._read()["title"], Json("two"));
}

// Each row is a new name that the rename must refuse for a template that already exists.
void TestDocuments::rename_with_an_unsafe_name_is_refused_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("up a folder") << "../moved";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0);
    QTest::newRow("too long") << QString(201, QLatin1Char('z'));
}

void TestDocuments::rename_with_an_unsafe_name_is_refused() {
    QFETCH(QString, name);
    TemplateManager document(QStringLiteral("article/templates/mine"));
    QVERIFY(document._write(map_of({{"title", "t"}})));
    QVERIFY(!document.edit_filename(name));
    QVERIFY(!document.last_error().isEmpty());
    // The original file stays where it was and no other file appears beside it.
    QVERIFY(QFileInfo::exists(document.user_path));
    QCOMPARE(QDir(document.directory).entryList(QDir::Files), QStringList({"mine.json"}));
    // The "../moved" row would have moved the file up into the type folder.
    QVERIFY(!QFileInfo::exists(data_dir() + QStringLiteral("/article/moved.json")));
}

// Rows pair a new name with a fragment of the refusal from new_name_problem; this check is
// stricter than DocumentName::problem, as the byte limit and the leading dot show.
void TestDocuments::new_names_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("problem");
    const QString cjk = QString::fromUtf8("\xE6\x96\x87"); // three bytes in UTF-8
    QTest::newRow("plain") << "my draft"
                           << "";
    QTest::newRow("dots inside") << "v1.2 notes"
                                 << "";
    QTest::newRow("200 characters") << QString(200, QLatin1Char('x')) << "";
    // 74 characters of three UTF-8 bytes each plus one ASCII letter make 223 bytes, which passes.
    QTest::newRow("bytes at the limit") << cjk.repeated(74) + QLatin1Char('x') << "";
    // The same characters plus "xy" make 224 bytes and are refused as too long.
    QTest::newRow("one byte over") << cjk.repeated(74) + QStringLiteral("xy") << "too long";
    // 82 such characters are 246 bytes: far under 200 characters, yet over the byte limit.
    QTest::newRow("82 CJK characters") << cjk.repeated(82) << "too long";
    // A leading dot is refused for a new name, though documents already named that way still list
    // and open.
    QTest::newRow("leading dot") << ".hidden"
                                 << "begin with a dot";
    QTest::newRow("dot dot") << ".."
                             << "\".\" or \"..\"";
    QTest::newRow("slash") << "a/b"
                           << "\"/\" or \"\\\"";
}

// A name given to a document must come back in the listings and fit, with its
// extension and the suffix of a kept copy, in a file name.
void TestDocuments::new_names() {
    QFETCH(QString, name);
    QFETCH(QString, problem);
    const QString found = DocumentName::new_name_problem(name);
    // Every row first stores "mine", so a refused rename can be seen to leave it alone.
    TemplateManager document(QStringLiteral("article/templates/mine"));
    QVERIFY(document._write(map_of({{"title", "t"}})));
    const bool renamed = document.edit_filename(name);
    if (!problem.isEmpty()) {
        QVERIFY2(found.contains(problem), qPrintable(found));
        QVERIFY(!renamed);
        // The refusal text from new_name_problem is the same one the rename reports.
        QVERIFY(document.last_error().contains(found));
        QCOMPARE(QDir(document.directory).entryList(QDir::Files | QDir::Hidden), QStringList({"mine.json"}));
        return;
    }
    QCOMPARE(found, QString());
    QVERIFY(renamed);
    // The renamed file name, its ".json" included, fits the byte limit.
    QVERIFY(QFileInfo(document.path).fileName().toUtf8().size() <= DocumentName::MAX_FILE_NAME_BYTES);
    // Saved again over a file that cannot be read: the copy kept of it fits too.
    write_bytes(document.path, "{ not json");
    QVERIFY(document._write(map_of({{"title", "again"}})));
    QCOMPARE(TemplateManager(document.path)._read()["title"], Json("again"));
    const QStringList kept =
        QDir(document.directory).entryList({QStringLiteral("*.broken-*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(kept.size(), 1);
    // The kept copy's name, suffix included, is also within the byte limit.
    QVERIFY(kept.first().toUtf8().size() <= DocumentName::MAX_FILE_NAME_BYTES);
    // The escaped pattern matches the name literally, so dots and similar characters count as
    // themselves; exactly one listed name must equal it.
    QCOMPARE(names_of(TemplateManager::get_files(QStringLiteral("article")))
                 .filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(name) +
                                            QStringLiteral("$")))
                 .size(),
             1);
}

// Existing files whose names begin with a dot are listed and opened; a file named just ".json" has
// an empty name and is left out.
void TestDocuments::documents_with_a_leading_dot_still_list_and_open() {
    const QString contents = data_dir() + QStringLiteral("/article/contents");
    write_bytes(contents + QStringLiteral("/.hidden.json"), "{\"title\": \"kept\"}");
    write_bytes(contents + QStringLiteral("/.json"), "{}");
    const std::vector<File> files = ContentManager::get_files(QStringLiteral("article"));
    QCOMPARE(names_of(files), QStringList({".hidden"}));
    ContentManager stored(files.front().path);
    // An existing leading-dot name reports no problem here, unlike when it is chosen as a new
    // name.
    QCOMPARE(stored.problem(), QString());
    QCOMPARE(stored._read()["title"], Json("kept"));
    // It can be given a visible name.
    QVERIFY(stored.edit_filename(QStringLiteral("visible")));
    // After the rename only the visible name is listed.
    QCOMPARE(names_of(ContentManager::get_files(QStringLiteral("article"))), QStringList({"visible"}));
}

// A target's password goes to the secret store under the document's path relative to the data
// folder, and the file holds neither the value nor its key.
void TestDocuments::target_password_lives_in_the_credential_store() {
    TargetManager site(QStringLiteral("article/targets/wordpress/site"));
    Json fields = Json::object();
    for (const char* key : {"host", "password", "post_status", "post_type", "user", "name"})
        fields[key] = std::string(key) + "-value";
    // A non-ASCII password checks that its UTF-8 bytes come back intact.
    fields["password"] = "s3cret \xc3\xa9";
    QVERIFY(site._write(fields));
    const QByteArray on_disk = file_bytes(site.path);
    QVERIFY(!on_disk.contains("s3cret"));
    QVERIFY(!on_disk.contains("password"));
    SecretStore::instance().clear_cache();
    QCOMPARE(SecretStore::instance().read(QStringLiteral("article/targets/wordpress/site.json")),
             std::optional<std::string>("s3cret \xc3\xa9"));
    // Read back with the password where the alphabetical field order has it.
    const Json read = TargetManager(QStringLiteral("article/targets/wordpress/site")).data;
    // The password is put back on reading, giving the same fields with the same key order as
    // saved.
    QCOMPARE(read, fields);
    QCOMPARE(keys_of(read), keys_of(fields));
}

// A target file that still has its password in plain JSON is read with it; the next save moves the
// password out of the file while reads still return it.
void TestDocuments::target_file_with_a_password_is_read_then_moved() {
    const QString file_path = data_dir() + QStringLiteral("/article/targets/wordpress/legacy.json");
    write_bytes(file_path, "{\"host\": \"h\", \"password\": \"in-file\", \"name\": \"legacy\"}");
    TargetManager legacy(QStringLiteral("article/targets/wordpress/legacy"));
    QCOMPARE(legacy.data["password"], Json("in-file"));
    QVERIFY(legacy._write(legacy.data));
    QVERIFY(!file_bytes(file_path).contains("in-file"));
    QCOMPARE(legacy._read()["password"], Json("in-file"));
}

// The stored password follows its document: a rename moves it to the new name's key, a delete
// removes it, and a save without a password clears it.
void TestDocuments::target_password_follows_rename_and_delete() {
    TargetManager site(QStringLiteral("article/targets/wordpress/old"));
    QVERIFY(site._write(map_of({{"host", "h"}, {"password", "pw"}, {"name", "old"}})));
    QVERIFY(site.edit_filename(QStringLiteral("new")));
    SecretStore& secrets = SecretStore::instance();
    // The old key is gone after the rename.
    QVERIFY(!secrets.read(QStringLiteral("article/targets/wordpress/old.json")));
    QCOMPARE(TargetManager(QStringLiteral("article/targets/wordpress/new")).data["password"], Json("pw"));
    QVERIFY(site.delete_());
    QVERIFY(!QFileInfo::exists(site.user_path));
    // Deleting the document also removes its password.
    QVERIFY(!secrets.read(QStringLiteral("article/targets/wordpress/new.json")));
    // A document saved again under the old name does not inherit a stale password.
    TargetManager again(QStringLiteral("article/targets/wordpress/new"));
    QVERIFY(again._write(map_of({{"host", "h"}})));
    QVERIFY(!again._read().contains("password"));
    // Nor does one whose password was left out of a later save.
    QVERIFY(again._write(map_of({{"host", "h"}, {"password", "pw2"}})));
    // This save omits the password, which removes the one stored by the save before it.
    QVERIFY(again._write(map_of({{"host", "h"}})));
    SecretStore::instance().clear_cache();
    QVERIFY(!TargetManager(QStringLiteral("article/targets/wordpress/new"))._read().contains("password"));
}

// Builds the test runner without a GUI application.
QTEST_GUILESS_MAIN(TestDocuments)
#include "test_documents.moc"
