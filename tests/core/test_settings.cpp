#include "core/Provider.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

QProcessEnvironment with_home(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

// What an earlier version left in the credential store, written and read by the probe.
void store_entry(const QString& service, const QString& name, const QString& value) {
    run_probe({QStringLiteral("entry-write"), service, name, value});
}

QString entry(const QString& service, const QString& name) {
    return run_probe({QStringLiteral("entry-read"), service, name});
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
    void key_left_in_file_moves_to_store();
    void secrets_of_an_earlier_scope_are_moved_data();
    void secrets_of_an_earlier_scope_are_moved();
    void secrets_follow_a_moved_or_linked_folder_data();
    void secrets_follow_a_moved_or_linked_folder();
    void broken_secrets_file_is_kept();
    void keys_of_other_versions_are_kept_data();
    void keys_of_other_versions_are_kept();
    void typed_values_data();
    void typed_values();
    void failed_write_is_returned();
    void key_never_read_is_not_removed();
    void key_may_be_sent_data();
    void key_may_be_sent();
    void provider_of_the_settings_data();
    void provider_of_the_settings();
    void old_file_is_openai_and_keeps_its_key();
    void keys_of_two_providers_are_kept_apart();
    void default_model_per_provider();
    void empty_key_over_a_key_never_read_stays();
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

void TestSettings::key_left_in_file_moves_to_store() {
    QFile file(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"text analyzer\": \"No\", \"openaikey\": \"sk-left-behind\", \"model\": \"davinci\"}");
    file.close();
    // Only read, never saved: the first read moves the key out of the file.
    QCOMPARE(read_json_file(QStringLiteral("settings")).value("openaikey", std::string()),
             std::string("sk-left-behind"));
    QCOMPARE(settings_text(), QByteArray("{\"text analyzer\": \"No\", \"model\": \"davinci\"}"));
    SecretStore::instance().clear_cache();
    QCOMPARE(read_json_file(QStringLiteral("settings")),
             object({{"openaikey", "sk-left-behind"}, {"text analyzer", "No"}, {"model", "davinci"}}));
}

void TestSettings::secrets_of_an_earlier_scope_are_moved_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("the OpenAI key") << QStringLiteral("openaikey");
    QTest::newRow("a target password") << QStringLiteral("article/targets/wordpress/My Site");
}

void TestSettings::secrets_of_an_earlier_scope_are_moved() {
    QFETCH(QString, name);
    // Earlier versions scoped entries by the data folder's path as written.
    const QString earlier = QStringLiteral("Quillory:") + USER_HOME_APP_DIRECTORY();
    store_entry(earlier, name, QStringLiteral("from-before"));
    SecretStore& secrets = SecretStore::instance();
    secrets.clear_cache();
    QCOMPARE(secrets.read(name), std::optional<std::string>("from-before"));
    QCOMPARE(entry(secrets.service(), name), QStringLiteral("from-before"));
    QCOMPARE(entry(earlier, name), QStringLiteral("<none>"));
    QVERIFY(secrets.service() != earlier);
    QFile id(SecretStore::id_file());
    QCOMPARE(id.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    secrets.remove(name);
}

void TestSettings::secrets_follow_a_moved_or_linked_folder_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("home moved") << QStringLiteral("move");
    QTest::newRow("home reached through a link") << QStringLiteral("link home");
    QTest::newRow("data folder reached through a link") << QStringLiteral("link folder");
}

void TestSettings::secrets_follow_a_moved_or_linked_folder() {
    QFETCH(QString, change);
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString first = root.filePath(QStringLiteral("first"));
    const QString second = root.filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
    const QString key =
        QStringLiteral("sk-follows-") + QString(change).replace(QLatin1Char(' '), QLatin1Char('-'));
    run_probe({QStringLiteral("write"), key}, with_home(first));
    QVERIFY(!QFile::exists(first + QStringLiteral("/.quillory/.secrets"))); // in the credential store
    if (change == QLatin1String("move"))
        QVERIFY(QDir().rename(first + QStringLiteral("/.quillory"), second + QStringLiteral("/.quillory")));
    else if (change == QLatin1String("link home"))
        QVERIFY(QDir().rmdir(second) && QFile::link(first, second));
    else
        QVERIFY(QFile::link(first + QStringLiteral("/.quillory"), second + QStringLiteral("/.quillory")));
    QCOMPARE(run_probe({QStringLiteral("read")}, with_home(second)), key);
}

void TestSettings::broken_secrets_file_is_kept() {
    const QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = with_home(home.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    const QString folder = home.filePath(QStringLiteral(".quillory"));
    QVERIFY(QDir().mkpath(folder));
    QFile broken(folder + QStringLiteral("/.secrets"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{\"article/targets/wordpress/Site\": \"pw-in-a-torn-file");
    broken.close();
    run_probe({QStringLiteral("write"), QStringLiteral("sk-after-the-tear")}, env);
    QCOMPARE(run_probe({QStringLiteral("read")}, env), QStringLiteral("sk-after-the-tear"));
    const QStringList kept =
        QDir(folder).entryList({QStringLiteral(".secrets.broken-*")}, QDir::Files | QDir::Hidden);
    QCOMPARE(kept.size(), 1);
    QFile copy(folder + QLatin1Char('/') + kept.first());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("{\"article/targets/wordpress/Site\": \"pw-in-a-torn-file"));
    QCOMPARE(copy.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

void TestSettings::keys_of_other_versions_are_kept_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("unknown keys stay after the written ones")
        << QByteArray("{\"model\": \"davinci\", \"number\": \"2\", \"provider\": \"local\"}")
        << QByteArray("{\"text analyzer\": \"Yes\", \"model\": \"davinci\", \"provider\": \"local\"}");
    QTest::newRow("a known key the data lacks goes")
        << QByteArray("{\"text analyzer\": \"Yes\", \"painter\": \"Monet\", \"max tokens\": \"30\"}")
        << QByteArray("{\"text analyzer\": \"No\"}");
    QTest::newRow("the written value wins over the stored one")
        << QByteArray("{\"text analyzer\": \"Yes\", \"custom\": \"old\"}")
        << QByteArray("{\"text analyzer\": \"No\", \"custom\": \"new\"}");
}

void TestSettings::keys_of_other_versions_are_kept() {
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);
    QFile file(Settings::file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(existing);
    file.close();
    Json data = object({{"text analyzer", "No"}});
    if (existing.contains("custom"))
        data["custom"] = "new";
    QVERIFY(Settings::save(data).ok());
    QCOMPARE(settings_text(), expected);
}

void TestSettings::typed_values_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("analyzer");
    QTest::addColumn<int>("number");         // -1: not a whole number
    QTest::addColumn<double>("temperature"); // -1: not a number
    QTest::newRow("empty file: defaults") << QByteArray() << true << 1 << -1.0;
    QTest::newRow("as the editors write them")
        << QByteArray("{\"text analyzer\": \"No\", \"number\": \"3\", \"temperature\": \"0.8\"}") << false
        << 3 << 0.8;
    QTest::newRow("analyzer in small letters")
        << QByteArray("{\"text analyzer\": \"yes\"}") << true << 1 << -1.0;
    QTest::newRow("analyzer neither yes nor no")
        << QByteArray("{\"text analyzer\": \"maybe\"}") << false << 1 << -1.0;
    QTest::newRow("numbers edited by hand")
        << QByteArray("{\"number\": 2, \"temperature\": 0.5}") << true << 2 << 0.5;
    QTest::newRow("texts that are no numbers")
        << QByteArray("{\"number\": \"two\", \"temperature\": \"warm\"}") << true << -1 << -1.0;
    QTest::newRow("not a JSON object") << QByteArray("[1, 2]") << true << 1 << -1.0;
}

void TestSettings::typed_values() {
    QFETCH(QByteArray, file);
    QFETCH(bool, analyzer);
    QFETCH(int, number);
    QFETCH(double, temperature);
    if (!file.isEmpty()) {
        QFile stored(Settings::file_path());
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(file);
    }
    const Settings settings = Settings::load();
    QCOMPARE(settings.text_analyzer(), analyzer);
    QCOMPARE(settings.image_number().value_or(-1), number);
    QCOMPARE(settings.number(Settings::TEMPERATURE).value_or(-1.0), temperature);
}

void TestSettings::failed_write_is_returned() {
    QVERIFY(QDir().mkpath(Settings::file_path())); // a folder where the file should be
    const WriteResult result = Settings::save(object({{"text analyzer", "No"}}));
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(Settings::file_path()), qPrintable(result.error));
    QVERIFY(QDir().rmdir(Settings::file_path()));
}

// A key this process never read (its keyring may simply be slow) cannot have
// been taken away by the user: writing settings without it keeps it stored.
void TestSettings::key_never_read_is_not_removed() {
    run_probe({QStringLiteral("write"), QStringLiteral("sk-from-the-keyring")});
    SecretStore::instance().clear_cache();
    QVERIFY(Settings::save(object({{"text analyzer", "No"}})).ok());
    QCOMPARE(Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).value,
             std::string("sk-from-the-keyring"));
    // Once read, writing without it removes it, as the settings dialog means.
    QVERIFY(Settings::save(object({{"text analyzer", "No"}})).ok());
    SecretStore::instance().clear_cache();
    QVERIFY(Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).is_missing());
}

void TestSettings::key_may_be_sent_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("sent");
    QTest::newRow("https") << "https://api.example.com/v1" << true;
    QTest::newRow("the OpenAI service") << QString::fromLatin1(Provider::OPENAI_BASE_URL) << true;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8080/v1" << true;
    QTest::newRow("http to elsewhere in 127/8") << "http://127.3.2.1:1234/v1" << true;
    QTest::newRow("http to localhost") << "http://localhost:11434/v1" << true;
    QTest::newRow("http to LOCALHOST") << "HTTP://LocalHost:11434/v1" << true;
    QTest::newRow("http to ::1") << "http://[::1]:8000/v1" << true;
    QTest::newRow("http to another computer") << "http://example.invalid/v1" << false;
    QTest::newRow("http to the local network") << "http://192.168.1.20:11434/v1" << false;
    QTest::newRow("http to a name that begins like localhost") << "http://localhost.example.com/v1" << false;
    QTest::newRow("http to a name that begins like 127") << "http://127.0.0.1.example.com/v1" << false;
    QTest::newRow("http to 128.0.0.1") << "http://128.0.0.1/v1" << false;
    QTest::newRow("another scheme to loopback") << "ftp://127.0.0.1/v1" << false;
    QTest::newRow("no address") << "" << false;
}

void TestSettings::key_may_be_sent() {
    QFETCH(QString, url);
    QFETCH(bool, sent);
    QCOMPARE(Provider::may_send_key_to(url), sent);
    QCOMPARE(Provider::compatible(url).may_send_key(), sent);
}

void TestSettings::provider_of_the_settings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<QString>("base_url");
    QTest::addColumn<QString>("key_name");
    const QString openai = QString::fromLatin1(Provider::OPENAI_BASE_URL);
    QTest::newRow("no provider: an earlier version's file")
        << QByteArray("{\"model\": \"davinci\", \"text analyzer\": \"Yes\"}") << true << openai
        << "openaikey";
    QTest::newRow("OpenAI") << QByteArray("{\"provider\": \"OpenAI\", \"base url\": \"\"}") << true << openai
                            << "openaikey";
    QTest::newRow("a compatible server, trailing slash dropped")
        << QByteArray(
               "{\"provider\": \"OpenAI-compatible server\", \"base url\": \" http://localhost:1234/v1/ \"}")
        << false << "http://localhost:1234/v1"
        << "serverkey http://localhost:1234/v1";
    QTest::newRow("a provider this version does not know")
        << QByteArray("{\"provider\": \"elsewhere\", \"base url\": \"http://x\"}") << true << openai
        << "openaikey";
}

void TestSettings::provider_of_the_settings() {
    QFETCH(QByteArray, file);
    QFETCH(bool, hosted);
    QFETCH(QString, base_url);
    QFETCH(QString, key_name);
    QFile out(Settings::file_path());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    const Provider provider = Provider::current();
    QCOMPARE(provider.is_hosted(), hosted);
    QCOMPARE(provider.base_url(), base_url);
    QCOMPARE(provider.key_name(), key_name);
    QCOMPARE(Settings::key_name(), key_name);
    // Written back, it is the same provider.
    Settings written;
    provider.write_to(written);
    QVERIFY(Provider::of(written) == provider);
}

// A file written before providers existed reads as the OpenAI service, its key
// stays where it was, and saving it keeps what it holds.
void TestSettings::old_file_is_openai_and_keeps_its_key() {
    QFile out(Settings::file_path());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("{\"text analyzer\": \"No\", \"model\": \"curie\", \"painter\": \"Monet\"}");
    out.close();
    QVERIFY(SecretStore::instance().write(QStringLiteral("openaikey"), "sk-old-key"));
    SecretStore::instance().clear_cache();
    QCOMPARE(Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).value,
             std::string("sk-old-key"));

    const Json loaded = Settings::load_with_key().data();
    QVERIFY(Settings::save(loaded).ok());
    SecretStore::instance().clear_cache();
    const Json again = Settings::load_with_key().data();
    QCOMPARE(again, loaded);
    QVERIFY(!again.contains("provider"));
    QVERIFY(Provider::current().is_hosted());
    QVERIFY(!settings_text().contains("sk-old-key"));
}

// Each provider has its own entry: saving one provider's key leaves the
// other's, and the current provider's key is the one read.
void TestSettings::keys_of_two_providers_are_kept_apart() {
    const QString server_entry = Provider::compatible(QStringLiteral("http://127.0.0.1:11434/v1")).key_name();
    SecretStore::instance().remove(server_entry);
    QVERIFY(Settings::save(object({{"openaikey", "sk-hosted"}})).ok());
    QVERIFY(Settings::save(object({{"openaikey", "sk-local"},
                                   {"provider", "OpenAI-compatible server"},
                                   {"base url", "http://127.0.0.1:11434/v1"}}))
                .ok());
    SecretStore::instance().clear_cache();
    QCOMPARE(SecretStore::instance().lookup(QStringLiteral("openaikey")).value, std::string("sk-hosted"));
    QCOMPARE(SecretStore::instance().lookup(server_entry).value, std::string("sk-local"));
    QCOMPARE(Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).value,
             std::string("sk-local"));
    QVERIFY(!settings_text().contains("sk-"));

    // A save that names no provider keeps the file's, and its key goes to that provider.
    QVERIFY(Settings::save(object({{"openaikey", "sk-local-2"}})).ok());
    QCOMPARE(SecretStore::instance().lookup(server_entry).value, std::string("sk-local-2"));
    QCOMPARE(SecretStore::instance().lookup(QStringLiteral("openaikey")).value, std::string("sk-hosted"));

    // An empty key for a server removes its entry only.
    QVERIFY(Settings::save(object({{"openaikey", ""}})).ok());
    SecretStore::instance().clear_cache();
    QVERIFY(SecretStore::instance().lookup(server_entry).is_missing());
    QCOMPARE(SecretStore::instance().lookup(QStringLiteral("openaikey")).value, std::string("sk-hosted"));

    // Back to OpenAI: its key is the current one again.
    QVERIFY(
        Settings::save(object({{"openaikey", "sk-hosted"}, {"provider", "OpenAI"}, {"base url", ""}})).ok());
    QCOMPARE(Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).value,
             std::string("sk-hosted"));
}

void TestSettings::default_model_per_provider() {
    const Provider server = Provider::compatible(QStringLiteral("http://localhost:1234/v1"));
    const QStringList listed{QStringLiteral("qwen2.5"), QStringLiteral("llama3")};
    QCOMPARE(Provider().default_model(listed, QStringLiteral("typed")), QStringLiteral("gpt-4o-mini"));
    QCOMPARE(server.default_model(listed, QStringLiteral(" mistral ")), QStringLiteral("mistral"));
    QCOMPARE(server.default_model(listed), QStringLiteral("qwen2.5"));
    QCOMPARE(server.default_model({}), QString());
}

// The settings dialog always writes its key field: an empty one over a key the
// store had not told yet (a slow keyring) must not wipe it.
void TestSettings::empty_key_over_a_key_never_read_stays() {
    run_probe({QStringLiteral("write"), QStringLiteral("sk-from-the-keyring")});
    SecretStore::instance().clear_cache();
    QVERIFY(Settings::save(object({{"openaikey", ""}, {"text analyzer", "No"}})).ok());
    QCOMPARE(Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).value,
             std::string("sk-from-the-keyring"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
