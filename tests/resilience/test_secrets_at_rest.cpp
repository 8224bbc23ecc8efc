// Runs what handles the two secrets, the OpenAI key and a site's password (a
// settings save, a generation, a target save, a publication with its tags),
// then searches every file of the scratch home, the user data directory and
// its log included, for either secret in every form it could be written in.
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
} // namespace

class TestSecretsAtRest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void secrets_never_reach_a_file();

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
        Content(placeholders, params)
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

    std::vector<std::pair<QString, QByteArray>> secrets;
    for (const QByteArray& form : forms_of(KEY))
        secrets.emplace_back(QStringLiteral("the OpenAI key"), form);
    for (const QByteArray& form : forms_of(PASSWORD))
        secrets.emplace_back(QStringLiteral("the site password"), form);

    int searched = 0;
    bool log_searched = false;
    // The whole scratch home; only the credential store's own folder is its business.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/keyrings/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        ++searched;
        log_searched = log_searched || path == Logger::instance().file_path();
        for (const auto& [what, form] : secrets)
            QVERIFY2(
                !bytes.contains(form),
                qPrintable(
                    QStringLiteral("%1 found in %2 as \"%3\"").arg(what, path, QString::fromUtf8(form))));
    }
    QVERIFY(log_searched);
    // Settings, target, content, database and log at least.
    QVERIFY2(searched >= 5, qPrintable(QString::number(searched)));
}

QTEST_GUILESS_MAIN(TestSecretsAtRest)
#include "test_secrets_at_rest.moc"
