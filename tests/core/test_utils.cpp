#include "core/AppContext.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QString read_all(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestUtils : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void data_directory_and_log();
    void log_line_format();
    void log_message_stays_one_line_data();
    void log_message_stays_one_line();
    void snake_to_camel_data();
    void snake_to_camel();
    void hydrate_file_replaces_markers();
    void hydrate_file_missing();
    void delete_path_cases();
    void json_file_round_trip();
    void unreadable_json_is_kept_before_replacing();
    void deeply_nested_json_is_refused_and_kept();
    void resource_paths();
};

void TestUtils::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestUtils::data_directory_and_log() {
    const QString dir = USER_HOME_APP_DIRECTORY();
    QCOMPARE(dir, QDir::homePath() + QStringLiteral("/.quillory"));
    QVERIFY(QFileInfo(dir).isDir());
    logger().info(QStringLiteral("hello from the test"));
    qWarning("a Qt warning");
    const QString log = read_all(dir + QStringLiteral("/kesto.log"));
    QVERIFY(log.contains(QStringLiteral(" - INFO - hello from the test\n")));
    QVERIFY(log.contains(QStringLiteral(" - WARNING - a Qt warning\n")));
}

void TestUtils::log_line_format() {
    const QString line = Logger::format_line(Logger::Level::Critical, QStringLiteral("boom"));
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{3} - CRITICAL - boom$"));
    QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
}

void TestUtils::log_message_stays_one_line_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    // A file name holding a newline must not forge an entry of its own.
    QTest::newRow("forged entry") << QStringLiteral("saved a\n2023-05-02 14:03:11,482 - ERROR - forged.json")
                                  << QStringLiteral(
                                         "saved a\\n2023-05-02 14:03:11,482 - ERROR - forged.json");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
    QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
    QTest::newRow("escape and bell") << QStringLiteral("a\x1b[2Jb\x07") << QStringLiteral("a\\x1b[2Jb\\x07");
    QTest::newRow("delete and C1") << QStringLiteral("a\x7f\u0085b") << QStringLiteral("a\\x7f\\x85b");
    QTest::newRow("line separator") << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
    QTest::newRow("plain text unchanged")
        << QStringLiteral("Café – \\ \"x\"") << QStringLiteral("Café – \\ \"x\"");
}

void TestUtils::log_message_stays_one_line() {
    QFETCH(QString, message);
    QFETCH(QString, written);
    QVERIFY(
        Logger::format_line(Logger::Level::Info, message).endsWith(QStringLiteral(" - INFO - ") + written));
    const QString log_path = USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log");
    const qsizetype before = read_all(log_path).size();
    logger().info(message);
    const QString added = read_all(log_path).mid(before);
    QCOMPARE(added.count(QLatin1Char('\n')), 1);
    QVERIFY2(added.endsWith(QStringLiteral(" - INFO - ") + written + QLatin1Char('\n')), qPrintable(added));
}

void TestUtils::snake_to_camel_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("words") << "my_class_name"
                           << "myClassName";
    QTest::newRow("capitalised") << "Wordpress_Api"
                                 << "WordpressApi";
    QTest::newRow("digit inside") << "a_b2c"
                                  << "aB2C";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no underscore") << "wordpress"
                                   << "wordpress";
    QTest::newRow("shouting piece") << "wordpress_WORKER"
                                    << "wordpressWorker";
    QTest::newRow("trailing underscore") << "api_"
                                         << "api";
}

void TestUtils::snake_to_camel() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(::snake_to_camel(input), expected);
}

void TestUtils::hydrate_file_replaces_markers() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.css"));
    write_all(path,
              "a { image: url({{IMG_PATH}}/x.png); } b { image: url({{IMG_PATH}}/y.png); } c {IMG_PATH}");
    Json markers = Json::object();
    markers["IMG_PATH"] = "/opt/images";
    QCOMPARE(hydrate_file(path, markers), path);
    QCOMPARE(read_all(path), QStringLiteral("a { image: url(/opt/images/x.png); } b { image: "
                                            "url(/opt/images/y.png); } c {IMG_PATH}"));
}

void TestUtils::hydrate_file_missing() {
    const QString missing = QStringLiteral("/nonexistent/app.css");
    QCOMPARE(hydrate_file(missing, Json::object()), missing);
    QVERIFY(read_all(USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log"))
                .contains(QStringLiteral(" - INFO - file not found\n")));
}

void TestUtils::delete_path_cases() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f.txt"));
    write_all(file, "x");
    const QString folder = dir.filePath(QStringLiteral("sub"));
    QDir().mkpath(folder + QStringLiteral("/deeper"));
    write_all(folder + QStringLiteral("/deeper/g.txt"), "y");
    QVERIFY(delete_path(file));
    QVERIFY(!QFile::exists(file));
    QVERIFY(delete_path(folder));
    QVERIFY(!QFile::exists(folder));
    QVERIFY(!delete_path(dir.filePath(QStringLiteral("missing"))));
}

void TestUtils::json_file_round_trip() {
    Json data = Json::object();
    data["name"] = "Café";
    data["n"] = 3;
    QCOMPARE(create_file(QStringLiteral("doc.json"), data), QStringLiteral("doc.json"));
    QCOMPARE(read_all(USER_HOME_APP_DIRECTORY() + QStringLiteral("/doc.json")),
             QStringLiteral("{\"name\": \"Caf\\u00e9\", \"n\": 3}"));
    QCOMPARE(read_json_file(QStringLiteral("doc")), data);
    // Other file names get nothing added.
    QVERIFY(!read_json_file(QStringLiteral("doc")).contains("text analyzer"));
    QCOMPARE(read_json_file(QStringLiteral("absent")), Json::object());
    write_all(USER_HOME_APP_DIRECTORY() + QStringLiteral("/empty.json"), "");
    QCOMPARE(read_json_file(QStringLiteral("empty")), Json::object());
}

void TestUtils::unreadable_json_is_kept_before_replacing() {
    const QString dir = USER_HOME_APP_DIRECTORY();
    write_all(dir + QStringLiteral("/broken.json"), "{\"half\": ");
    QCOMPARE(read_json_file(QStringLiteral("broken")), Json::object());
    QVERIFY(read_all(dir + QStringLiteral("/kesto.log"))
                .contains(QStringLiteral("broken.json is not a valid JSON")));
    Json data = Json::object();
    data["new"] = "value";
    create_file(QStringLiteral("broken.json"), data);
    const QStringList kept = QDir(dir).entryList({QStringLiteral("broken.json.broken-*")});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(read_all(dir + QLatin1Char('/') + kept.first()), QStringLiteral("{\"half\": "));
    QCOMPARE(read_json_file(QStringLiteral("broken")), data);
}

void TestUtils::deeply_nested_json_is_refused_and_kept() {
    // Writing such a document back used to overflow the stack.
    const QString dir = USER_HOME_APP_DIRECTORY();
    const auto nested = [](int depth) {
        return "{\"a\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    };
    write_all(dir + QStringLiteral("/shallow.json"), nested(400));
    QVERIFY(read_json_file(QStringLiteral("shallow")).contains("a"));

    const QByteArray deep = nested(100000);
    write_all(dir + QStringLiteral("/deep.json"), deep);
    QCOMPARE(read_json_file(QStringLiteral("deep")), Json::object());
    QVERIFY(read_all(dir + QStringLiteral("/kesto.log"))
                .contains(QStringLiteral("deep.json is nested too deeply and is read as empty")));
    Json data = Json::object();
    data["new"] = "value";
    create_file(QStringLiteral("deep.json"), data);
    const QStringList kept = QDir(dir).entryList({QStringLiteral("deep.json.broken-*")});
    QCOMPARE(kept.size(), 1);
    QFile copy(dir + QLatin1Char('/') + kept.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), deep);
    QCOMPARE(read_json_file(QStringLiteral("deep")), data);
}

void TestUtils::resource_paths() {
    QCOMPARE(src_path(), APPCTX.get_resource(QStringLiteral("sources")));
    QCOMPARE(src_path(QStringLiteral("templates/article")),
             src_path() + QStringLiteral("/templates/article"));
    QCOMPARE(package_path(QStringLiteral("config/configs")),
             APPCTX.resource_root() + QStringLiteral("/config/configs"));
    QVERIFY(QFileInfo(APPCTX.get_resource(QStringLiteral("css/app.css"))).isFile());
}

QTEST_GUILESS_MAIN(TestUtils)
#include "test_utils.moc"
