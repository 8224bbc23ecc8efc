// Runs what handles the two secrets, the OpenAI key and a site's password (a
// settings save, a generation, a target save, a publication with its tags),
// then searches every file of the scratch home, the user data directory and
// its log included, for either secret in every form it could be written in.
// The key is also saved by another process after the home has moved, and with
// the keyring locked, and those homes are searched the same way.
#include "core/JsonWriter.h"
#include "core/Logger.h"
#include "core/SecretStore.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "generation/Content.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "workers/TermsWorker.h"
#include "workers/WordpressWorker.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <QtTest>

namespace {
const char* const KEY = "sk-Secr3tKeyForTheSearch0123456789abcdefXYZ";
const char* const USER = "editor";
// Characters that every encoding writes differently: space, &, +, /, an accent.
const char* const PASSWORD = "Tr0ub4dor &3 horse+staple/\xc3\xa9 9x";
const QString CONF = QStringLiteral("Secret Site");

// The secret as it could appear in a file: raw, Base64 (alone and in a Basic
// credential), Base64 for URLs, percent- and form-encoded, JSON-escaped.
QList<QByteArray> forms_of(const QByteArray& secret) {
    QList<QByteArray> forms = {
        secret,
        secret.toBase64(),
        secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
        QByteArray(USER) + ':' + secret,
        (QByteArray(USER) + ':' + secret).toBase64(),
        QUrl::toPercentEncoding(QString::fromUtf8(secret)),
        QUrl::toPercentEncoding(QString::fromUtf8(secret)).replace("%20", "+")};
    const std::string escaped = JsonWriter::dump(Json(secret.toStdString()));
    forms << QByteArray::fromStdString(escaped.substr(1, escaped.size() - 2));
    // A long secret cut short still gives itself away.
    forms << secret.left(12);
    return forms;
}

using Secrets = std::vector<std::pair<QString, QByteArray>>;

struct Search {
    QStringList found;
    int searched = 0;
    QStringList paths;
};

// Every file under root but the credential store's own folder and the
// private secrets file, searched for every form of every secret.
Search search(const QString& root, const Secrets& secrets, const QString& private_file = {}) {
    Search result;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/keyrings/")) || path == private_file)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        ++result.searched;
        result.paths << path;
        for (const auto& [what, form] : secrets)
            if (bytes.contains(form))
                result.found
                    << QStringLiteral("%1 found in %2 as \"%3\"").arg(what, path, QString::fromUtf8(form));
    }
    return result;
}

QString probe_path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/settings_probe");
}

// Runs the settings probe with HOME set to home; with a locked keyring, inside
// a D-Bus session of its own whose keyring is unlocked, then locked again.
QString run_probe(const QString& home, bool locked_keyring, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    QProcess probe;
    if (locked_keyring) {
        for (const char* folder : {"/runtime", "/data"})
            QDir().mkpath(home + QLatin1String(folder));
        QFile::setPermissions(home + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        const QString script = QStringLiteral(
            "printf 'pw\\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
            "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
            "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" "
            ">/dev/null 2>&1; exec \"$@\"");
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("dbus-run-session"),
                    QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                QStringLiteral("sh"), probe_path()} +
                        args);
    } else {
        probe.setProcessEnvironment(env);
        probe.start(probe_path(), args);
    }
    if (!probe.waitForFinished(60000))
        return QStringLiteral("<probe hung>");
    return QString::fromUtf8(probe.readAllStandardOutput());
}
} // namespace

class TestSecretsAtRest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void secrets_never_reach_a_file();
    void key_stays_out_of_files_elsewhere_data();
    void key_stays_out_of_files_elsewhere();

  private:
    void save_settings();
    void generate();
    void save_target();
    long long publish();
    void publish_tags(long long post_id);
    QStringList run(const std::shared_ptr<PublishingWorker>& worker);
    Publication publication() const;

    std::unique_ptr<FakeOpenAiServer> _openai;
    std::unique_ptr<FakeWordpressServer> _site;
};

void TestSecretsAtRest::initTestCase() {
    TestEnvironment::require_scratch_home();
    _openai = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_openai->is_running(), _openai->error().c_str());
    _site = std::make_unique<FakeWordpressServer>(USER, PASSWORD);
    QVERIFY2(_site->is_running(), _site->error().c_str());
}

void TestSecretsAtRest::save_settings() {
    Json settings = Json::object();
    settings["openaikey"] = KEY;
    settings["text analyzer"] = "Yes";
    settings["model"] = "davinci";
    QCOMPARE(create_file(QStringLiteral("settings.json"), settings), QStringLiteral("settings.json"));
    // The key comes back from the credential store, not from the file.
    SecretStore::instance().clear_cache();
    QCOMPARE(read_json_file(QStringLiteral("settings")).value("openaikey", std::string()), std::string(KEY));
    QVERIFY2(!QFile::exists(SecretStore::instance().fallback_file()),
             "no credential store answered: the secrets went to the fallback file");
}

void TestSecretsAtRest::generate() {
    Json placeholders = Json::object();
    placeholders["topic"] = "Lisbon";
    Json params = Json::object();
    params["seo"] = true;
    params["html"] = false;
    const QString text =
        Content(placeholders, params, QString::fromLatin1(KEY))
            .generate({QStringLiteral("qlineedit"), QStringLiteral("Write a title about {topic}")});
    QCOMPARE(text, QStringLiteral("a generated text"));
    QCOMPARE(_openai->last_request().header("Authorization"), std::string("Bearer ") + KEY);
    ContentManager content(QStringLiteral("article/contents/secret"));
    Json data = Json::object();
    data["title"] = text.toStdString();
    data["body"] = "Trams, tiles and custard tarts.";
    data["tags"] = "travel, Portugal";
    QVERIFY(content._write(data));
}

void TestSecretsAtRest::save_target() {
    Json target = _site->target();
    target["name"] = CONF.toStdString();
    QCOMPARE(target.value("password", std::string()), std::string(PASSWORD));
    TargetManager document(QStringLiteral("article/targets/wordpress/") + CONF);
    QVERIFY(document._write(target));
    SecretStore::instance().clear_cache();
    QCOMPARE(TargetManager(QStringLiteral("article/targets/wordpress/") + CONF)
                 ._read()
                 .value("password", std::string()),
             std::string(PASSWORD));
}

Publication TestSecretsAtRest::publication() const {
    Publication snapshot;
    snapshot.content = ContentManager(QStringLiteral("article/contents/secret")).data;
    snapshot.content_type = QStringLiteral("article");
    snapshot.target_name = QStringLiteral("wordpress");
    snapshot.target_conf = CONF;
    snapshot.params["seo"] = false;
    snapshot.params["html"] = false;
    return snapshot;
}

QStringList TestSecretsAtRest::run(const std::shared_ptr<PublishingWorker>& worker) {
    QStringList events;
    QObject receiver;
    connect(&worker->signals, &WorkerSignals::result, &receiver,
            [&](const QVariant& value) { events << QStringLiteral("result ") + value.toString(); });
    connect(&worker->signals, &WorkerSignals::error, &receiver,
            [&](const QString& text) { events << QStringLiteral("error ") + text; });
    connect(&worker->signals, &WorkerSignals::finished, &receiver,
            [&] { events << QStringLiteral("finished"); });
    QThreadPool pool;
    PublishingWorker::start(pool, worker);
    if (!QTest::qWaitFor([&] { return events.contains(QStringLiteral("finished")); }, 60000))
        events << QStringLiteral("timed out");
    pool.waitForDone();
    return events;
}

long long TestSecretsAtRest::publish() {
    const auto client = [](const Json& target) -> std::unique_ptr<QObject> {
        return std::make_unique<WordpressApi>(target);
    };
    const QStringList events = run(std::make_shared<WordpressWorker>(publication(), client));
    if (events.size() != 2 || !events.first().startsWith(QStringLiteral("result ")))
        return 0;
    const long long id = events.first().mid(7).toLongLong();
    ContentManager(QStringLiteral("article/contents/secret"))._write(Json{{"remote_id", id}});
    return id;
}

void TestSecretsAtRest::publish_tags(long long post_id) {
    const auto client = [](const Json& target) -> std::unique_ptr<QObject> {
        return std::make_unique<WordpressApi>(target);
    };
    const QStringList events = run(std::make_shared<TermsWorker>(publication(), post_id, client));
    QCOMPARE(events, (QStringList{QStringLiteral("result %1").arg(post_id), QStringLiteral("finished")}));
    QCOMPARE(_site->tags().size(), std::size_t(2));
}

void TestSecretsAtRest::secrets_never_reach_a_file() {
    save_settings();
    generate();
    save_target();
    const long long post_id = publish();
    QVERIFY(post_id > 0);
    publish_tags(post_id);
    if (QTest::currentTestFailed())
        return;
    // The site got the password: the search below is not vacuous.
    const std::string sent = _site->requests().back().header("Authorization");
    QCOMPARE(sent, "Basic " + (QByteArray(USER) + ':' + PASSWORD).toBase64().toStdString());

    Secrets secrets;
    for (const QByteArray& form : forms_of(KEY))
        secrets.emplace_back(QStringLiteral("the OpenAI key"), form);
    for (const QByteArray& form : forms_of(PASSWORD))
        secrets.emplace_back(QStringLiteral("the site password"), form);

    // The whole scratch home; only the credential store's own folder is its business.
    const Search result = search(QDir::homePath(), secrets);
    QVERIFY2(result.found.isEmpty(), qPrintable(result.found.join(QLatin1Char('\n'))));
    QVERIFY(result.paths.contains(Logger::instance().file_path()));
    // Settings, target, content, database and log at least.
    QVERIFY2(result.searched >= 5, qPrintable(QString::number(result.searched)));
}

void TestSecretsAtRest::key_stays_out_of_files_elsewhere_data() {
    QTest::addColumn<bool>("moved");
    QTest::addColumn<bool>("locked_keyring");
    QTest::newRow("home moved after the key was saved") << true << false;
    QTest::newRow("keyring locked") << false << true;
}

void TestSecretsAtRest::key_stays_out_of_files_elsewhere() {
    QFETCH(bool, moved);
    QFETCH(bool, locked_keyring);
    QVERIFY(QFile::exists(probe_path()));
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString later = root.filePath(QStringLiteral("later"));
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(later));
    const QString key = QStringLiteral("sk-Elsewhere0123456789abcdefXYZ");
    run_probe(home, locked_keyring, {QStringLiteral("write"), key});
    QString now = home;
    if (moved) {
        QVERIFY(QDir().rename(home + QStringLiteral("/.quillory"), later + QStringLiteral("/.quillory")));
        now = later;
    }
    // Found again: the wizard would not open as on a first run.
    QCOMPARE(run_probe(now, locked_keyring, {QStringLiteral("read")}), key);

    const QString private_file = now + QStringLiteral("/.quillory/.secrets");
    if (locked_keyring) {
        QVERIFY2(QFile::exists(private_file), "a locked keyring: the key belongs in the private file");
        QCOMPARE(QFile::permissions(private_file) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    } else {
        QVERIFY(!QFile::exists(private_file));
    }
    Secrets secrets;
    for (const QByteArray& form : forms_of(key.toUtf8()))
        secrets.emplace_back(QStringLiteral("the OpenAI key"), form);
    const Search result = search(root.path(), secrets, private_file);
    QVERIFY2(result.found.isEmpty(), qPrintable(result.found.join(QLatin1Char('\n'))));
    QVERIFY(result.paths.contains(now + QStringLiteral("/.quillory/settings.json")));
    QVERIFY(result.paths.contains(now + QStringLiteral("/.quillory/kesto.log")));
}

QTEST_GUILESS_MAIN(TestSecretsAtRest)
#include "test_secrets_at_rest.moc"
