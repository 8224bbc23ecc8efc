// Resolving a target's publishing client and worker by the naming rule, with
// plug-ins registered by the test.
#include "config/ContentConfig.h"
#include "config/PublishingRegistry.h"
#include "config/TestResourceRoot.h"
#include "core/Exceptions.h"
#include "support/TestEnvironment.h"

#include <QtTest>

namespace {
// Records the parent and the client factory it was built with, so a test can check what the
// registry passed in. run() does nothing.
class FakeWorker : public QRunnable {
  public:
    FakeWorker(QObject* parent_, PublishingRegistry::ClientFactory client_)
        : parent(parent_), client(std::move(client_)) {}
    void run() override {}
    QObject* parent;
    PublishingRegistry::ClientFactory client;
};

// A client whose object name is the target's host, so a test sees which document it got.
std::unique_ptr<QObject> make_client(const Json& target) {
    auto client = std::make_unique<QObject>();
    client->setObjectName(json_qstring(target.value("host", Json())));
    return client;
}

// Has the registry's worker factory signature and stores its own copy of the client factory in the
// FakeWorker.
std::unique_ptr<QRunnable> make_worker(QObject* parent, const PublishingRegistry::ClientFactory& client) {
    return std::make_unique<FakeWorker>(parent, client);
}

// Builds a one-type configuration whose closing entry is a single target with the given name and a
// host field. Targets are only read from that closing position. The name is inserted as given.
QByteArray config_with_target(const QByteArray& target) {
    return "types:\n  - article:\n      - widgets:\n          - Main:\n              - title: input\n"
           "      - targets:\n          - " +
           target + ":\n              - api:\n                  - host: input\n";
}

// Builds a fresh ContentConfig at each call, so it reads whatever root is current. The result is
// null when the article type has no target of that name.
std::shared_ptr<ContentTypeTargetConfig> target_named(const QString& name) {
    return ContentConfig()._get_type(QStringLiteral("article"))->_get_target(name);
}
} // namespace

class TestPublishingRegistry : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void naming_rule_data();
    void naming_rule();
    void target_resolves_client_and_worker();
    void worker_name_keeps_the_case_of_the_target();
    void missing_plugin_data();
    void missing_plugin();
    void plugin_without_the_expected_class_data();
    void plugin_without_the_expected_class();
};

// The registry is one instance for the whole process, so these registrations hold for every test
// below. The demo and mixed plug-ins follow the naming rule, while the renamed ones carry class
// names that break it.
void TestPublishingRegistry::initTestCase() {
    TestEnvironment::require_scratch_home();
    PublishingRegistry& registry = PublishingRegistry::instance();
    registry.register_client(QStringLiteral("demo_api"), QStringLiteral("DemoApi"), make_client);
    registry.register_worker(QStringLiteral("demo_worker"), QStringLiteral("DemoWorker"), make_worker);
    registry.register_client(QStringLiteral("mixed_api"), QStringLiteral("MixedApi"), make_client);
    registry.register_worker(QStringLiteral("mixed_worker"), QStringLiteral("MixedWorker"), make_worker);
    registry.register_client(QStringLiteral("renamed_api"), QStringLiteral("SomethingElse"), make_client);
    registry.register_worker(QStringLiteral("renamed_worker"), QStringLiteral("OtherWorker"), make_worker);
    // Each registered as the other kind.
    registry.register_worker(QStringLiteral("swapped_api"), QStringLiteral("SwappedApi"), make_worker);
    registry.register_client(QStringLiteral("swapped_worker"), QStringLiteral("SwappedWorker"), make_client);
}

void TestPublishingRegistry::naming_rule_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("client_plugin");
    QTest::addColumn<QString>("client_class");
    QTest::addColumn<QString>("worker_plugin");
    QTest::addColumn<QString>("worker_class");
    // The client plug-in name lowercases the target, but the worker plug-in name keeps its case:
    // WordPress gives wordpress_api yet WordPress_worker. The class name capitalizes the first
    // letter of each part and lowercases the rest, so both WordPress rows give Wordpress.
    QTest::newRow("wordpress") << "wordpress"
                               << "wordpress_api"
                               << "WordpressApi"
                               << "wordpress_worker"
                               << "WordpressWorker";
    QTest::newRow("WordPress") << "WordPress"
                               << "wordpress_api"
                               << "WordpressApi"
                               << "WordPress_worker"
                               << "WordpressWorker";
    QTest::newRow("two words") << "my_site"
                               << "my_site_api"
                               << "MySiteApi"
                               << "my_site_worker"
                               << "MySiteWorker";
    // A digit ends a run of letters, so the b that follows it is capitalized: a2b gives A2B.
    QTest::newRow("digits split letter runs") << "a2b"
                                              << "a2b_api"
                                              << "A2BApi"
                                              << "a2b_worker"
                                              << "A2BWorker";
}

void TestPublishingRegistry::naming_rule() {
    QFETCH(QString, target);
    QFETCH(QString, client_plugin);
    QFETCH(QString, client_class);
    QFETCH(QString, worker_plugin);
    QFETCH(QString, worker_class);
    QCOMPARE(PublishingRegistry::client_plugin_name(target), client_plugin);
    QCOMPARE(PublishingRegistry::plugin_class_name(client_plugin), client_class);
    QCOMPARE(PublishingRegistry::worker_plugin_name(target), worker_plugin);
    QCOMPARE(PublishingRegistry::plugin_class_name(worker_plugin), worker_class);
}

void TestPublishingRegistry::target_resolves_client_and_worker() {
    TestResourceRoot root(config_with_target("demo"));
    const auto target = target_named(QStringLiteral("demo"));
    QVERIFY(target);
    // The client factory builds a client from a target document. make_client names it after the
    // document's host, which shows the document reached it.
    const PublishingRegistry::ClientFactory client_class = target->_get_api_class();
    Json document = Json::object();
    document["host"] = "example.org";
    QCOMPARE(client_class(document)->objectName(), QStringLiteral("example.org"));

    QObject workspace;
    // The worker factory receives the parent and the client factory. The FakeWorker must keep both
    // unchanged.
    std::unique_ptr<QRunnable> worker = target->_get_worker_class()(&workspace, client_class);
    auto* fake = dynamic_cast<FakeWorker*>(worker.get());
    QVERIFY(fake);
    QCOMPARE(fake->parent, &workspace);
    QCOMPARE(fake->client(document)->objectName(), QStringLiteral("example.org"));
}

void TestPublishingRegistry::worker_name_keeps_the_case_of_the_target() {
    TestResourceRoot root(config_with_target("Mixed"));
    const auto target = target_named(QStringLiteral("Mixed"));
    QVERIFY(target->_get_api_class()); // mixed_api
    try {
        target->_get_worker_class(); // Mixed_worker is not mixed_worker
        QFAIL("the worker resolved");
    } catch (const ContentTypeConfigFileNotFound& error) {
        QCOMPARE(error.text(), QStringLiteral("Mixed_worker cant be found in directory api/contents/"));
    }
}

void TestPublishingRegistry::missing_plugin_data() {
    QTest::addColumn<bool>("worker");
    QTest::addColumn<QString>("message");
    // An unregistered plug-in raises ContentTypeConfigFileNotFound, naming the plug-in and the
    // directory.
    QTest::newRow("client") << false << "nothing_api cant be found in directory api/contents/";
    QTest::newRow("worker") << true << "nothing_worker cant be found in directory api/contents/";
}

void TestPublishingRegistry::missing_plugin() {
    QFETCH(bool, worker);
    QFETCH(QString, message);
    TestResourceRoot root(config_with_target("nothing"));
    const auto target = target_named(QStringLiteral("nothing"));
    try {
        if (worker)
            target->_get_worker_class();
        else
            target->_get_api_class();
        QFAIL("resolved a plug-in that is not registered");
    } catch (const ContentTypeConfigFileNotFound& error) {
        QCOMPARE(error.text(), message);
    }
}

void TestPublishingRegistry::plugin_without_the_expected_class_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("worker");
    QTest::addColumn<QString>("message");
    // A name that is registered but under a different class name, or as the other kind, raises
    // ContentTypeConfigClassNotFoundException. Its text is compared in full and has no directory
    // part.
    QTest::newRow("client of another class") << "renamed" << false << "renamed_api cant be found";
    QTest::newRow("worker of another class") << "renamed" << true << "renamed_worker cant be found";
    QTest::newRow("a worker where a client is expected") << "swapped" << false << "swapped_api cant be found";
    QTest::newRow("a client where a worker is expected")
        << "swapped" << true << "swapped_worker cant be found";
}

void TestPublishingRegistry::plugin_without_the_expected_class() {
    QFETCH(QString, target);
    QFETCH(bool, worker);
    QFETCH(QString, message);
    // The target name comes from the data row, so each row builds a configuration with its own
    // target.
    TestResourceRoot root(config_with_target(target.toUtf8()));
    const auto config = target_named(target);
    try {
        if (worker)
            config->_get_worker_class();
        else
            config->_get_api_class();
        QFAIL("resolved a plug-in without the expected class");
    } catch (const ContentTypeConfigClassNotFoundException& error) {
        QCOMPARE(error.text(), message);
    }
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPublishingRegistry)
#include "test_publishing_registry.moc"
