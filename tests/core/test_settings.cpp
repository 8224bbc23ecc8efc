#include "core/SecretStore.h"
#include "core/Utils.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {
const QString SETTINGS = QStringLiteral("settings.json");

QByteArray settings_text() {
    QFile file(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

Json object(std::initializer_list<std::pair<const char*, const char*>> members) {
    Json data = Json::object();
    for (const auto& [key, value] : members)
        data[key] = value;
    return data;
}

QString probe_path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/settings_probe");
}

QString run_probe(const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(probe_path(), args);
    if (!probe.waitForFinished(30000))
        return QStringLiteral("<probe hung>");
    return QString::fromUtf8(probe.readAllStandardOutput());
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void text_analyzer_default_data();
    void text_analyzer_default();
    void key_goes_to_credential_store();
    void key_removed_when_absent();
    void legacy_key_in_file_is_read_and_moved();
    void key_survives_process();
    void no_secret_service_uses_private_file();
};

void TestSettings::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestSettings::init() {
    QFile::remove(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
    SecretStore::instance().remove(QStringLiteral("openaikey"));
}

void TestSettings::text_analyzer_default_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("analyzer");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("only analyzer over Yes")
        << QByteArray("{\"text analyzer\": \"Yes\"}") << "No" << QByteArray("{\"text analyzer\": \"No\"}");
    QTest::newRow("only analyzer over file without it")
        << QByteArray("{\"number\": \"2\"}") << "No" << QByteArray("{\"text analyzer\": \"Yes\"}");
    QTest::newRow("no file") << QByteArray() << "No" << QByteArray("{\"text analyzer\": \"Yes\"}");
    QTest::newRow("empty analyzer in file")
        << QByteArray("{\"text analyzer\": \"\"}") << "No" << QByteArray("{\"text analyzer\": \"Yes\"}");
}

void TestSettings::text_analyzer_default() {
    QFETCH(QByteArray, existing);
    QFETCH(QString, analyzer);
    QFETCH(QByteArray, expected);
    if (!existing.isNull()) {
        QFile file(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    Json data = Json::object();
    data["text analyzer"] = analyzer.toStdString();
    QCOMPARE(create_file(SETTINGS, data), SETTINGS);
    QCOMPARE(settings_text(), expected);
}

void TestSettings::key_goes_to_credential_store() {
    create_file(SETTINGS, object({{"openaikey", "sk-secret-123"}}));
    const QByteArray text = settings_text();
    QVERIFY(!text.contains("sk-secret-123"));
    QVERIFY(!text.contains("openaikey"));
    SecretStore::instance().clear_cache(); // make the read go to the keyring
    const Json settings = read_json_file(QStringLiteral("settings"));
    QCOMPARE(settings, object({{"openaikey", "sk-secret-123"}, {"text analyzer", "Yes"}}));
    QVERIFY(!QFile::exists(SecretStore::instance().fallback_file()));
    QFile log(USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains("sk-secret-123"));
}

void TestSettings::key_removed_when_absent() {
    create_file(SETTINGS, object({{"openaikey", "sk-to-drop"}}));
    create_file(SETTINGS, object({{"text analyzer", "No"}}));
    SecretStore::instance().clear_cache();
    QVERIFY(!read_json_file(QStringLiteral("settings")).contains("openaikey"));
}

void TestSettings::legacy_key_in_file_is_read_and_moved() {
    QFile file(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"openaikey\": \"sk-old\", \"text analyzer\": \"No\"}");
    file.close();
    Json settings = read_json_file(QStringLiteral("settings"));
    QCOMPARE(settings, object({{"openaikey", "sk-old"}, {"text analyzer", "No"}}));
    create_file(SETTINGS, settings);
    QVERIFY(!settings_text().contains("sk-old"));
    SecretStore::instance().clear_cache();
    QCOMPARE(read_json_file(QStringLiteral("settings")), settings);
}

void TestSettings::key_survives_process() {
    QVERIFY(QFile::exists(probe_path()));
    run_probe({QStringLiteral("write"), QStringLiteral("sk-from-another-process")});
    QCOMPARE(run_probe({QStringLiteral("read")}), QStringLiteral("sk-from-another-process"));
    SecretStore::instance().clear_cache();
    QCOMPARE(read_json_file(QStringLiteral("settings")).value("openaikey", std::string()),
             std::string("sk-from-another-process"));
    QVERIFY(!settings_text().contains("sk-from-another-process"));
}

void TestSettings::no_secret_service_uses_private_file() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    run_probe({QStringLiteral("write"), QStringLiteral("sk-offline")}, env);
    const QString secrets = SecretStore::instance().fallback_file();
    QVERIFY(QFile::exists(secrets));
    QCOMPARE(QFile::permissions(secrets) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(!settings_text().contains("sk-offline"));
    QCOMPARE(run_probe({QStringLiteral("read")}, env), QStringLiteral("sk-offline"));
    QFile log(USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("No credential store answered"));
    QFile::remove(secrets);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
