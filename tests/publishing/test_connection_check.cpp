// The connection test of a WordPress target against a fake WordPress site:
// each trouble users meet with application passwords gets its own diagnosis.
#include "fakes/FakeWordpressServer.h"
#include "publishing/ConnectionCheck.h"
#include "support/TestEnvironment.h"

#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(ConnectionCheck::Outcome)
Q_DECLARE_METATYPE(Json)

class TestConnectionCheck : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void diagnoses_data();
    void diagnoses();
    void lists_what_the_user_may_choose_data();
    void lists_what_the_user_may_choose();

  private:
    std::unique_ptr<FakeWordpressServer> _site;
};

void TestConnectionCheck::initTestCase() {
    TestEnvironment::require_scratch_home();
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
}

void TestConnectionCheck::init() {
    _site->reset();
}

void TestConnectionCheck::diagnoses_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<ConnectionCheck::Outcome>("outcome");
    QTest::addColumn<QString>("said"); // part of the sentence the user reads
    using O = ConnectionCheck::Outcome;
    QTest::newRow("all well") << "" << O::Ready << "the target is ready";
    QTest::newRow("site down") << "down" << O::Unreachable << "could not be reached";
    QTest::newRow("no address") << "no host" << O::AddressRefused << "no site address";
    QTest::newRow("password over plain http") << "http" << O::AddressRefused << "https://";
    QTest::newRow("WordPress in a folder the address lacks") << "folder" << O::NoRestApi << "folder";
    QTest::newRow("firewall in front of the REST API") << "blocked" << O::RestBlocked << "HTTP 403";
    QTest::newRow("server strips the Authorization header")
        << "stripped" << O::HeaderStripped << "Authorization header";
    QTest::newRow("application password's label as user name")
        << "user" << O::UnknownUser << "not the name given to the application password";
    QTest::newRow("account password instead of an application password")
        << "password" << O::WrongPassword << "Application Passwords";
    QTest::newRow("subscriber") << "subscriber" << O::MayNotPost << "Author role";
}

void TestConnectionCheck::diagnoses() {
    QFETCH(QString, trouble);
    QFETCH(ConnectionCheck::Outcome, outcome);
    QFETCH(QString, said);
    Json target = _site->target();
    if (trouble == QLatin1String("down"))
        target["host"] = "127.0.0.1:1";
    if (trouble == QLatin1String("no host"))
        target["host"] = "";
    if (trouble == QLatin1String("http"))
        target["host"] = "http://example.com";
    if (trouble == QLatin1String("folder"))
        _site->move_site("/blog");
    if (trouble == QLatin1String("blocked"))
        _site->set_rest_blocked(true);
    if (trouble == QLatin1String("stripped"))
        _site->set_strips_authorization(true);
    if (trouble == QLatin1String("user"))
        target["user"] = "Quillory on my laptop";
    if (trouble == QLatin1String("password"))
        target["password"] = "my account password";
    if (trouble == QLatin1String("subscriber"))
        _site->set_capabilities(Json{{"read", true}});

    const ConnectionCheck::Result result = ConnectionCheck::run(target);
    QCOMPARE(result.outcome, outcome);
    QVERIFY2(result.text.contains(said), qPrintable(result.text));
    // Nothing is ever created by a check.
    QVERIFY(_site->posts().empty());
}

void TestConnectionCheck::lists_what_the_user_may_choose_data() {
    QTest::addColumn<Json>("capabilities");
    QTest::addColumn<QStringList>("statuses");
    QTest::newRow("author") << Json{{"edit_posts", true}, {"publish_posts", true}}
                            << QStringList{"draft", "publish", "pending", "private"};
    QTest::newRow("contributor: drafts and review only")
        << Json{{"edit_posts", true}} << QStringList{"draft", "pending"};
}

// The lists come from the site: its own post types (not media, menus or a
// plug-in's namespace) and the statuses this user may set.
void TestConnectionCheck::lists_what_the_user_may_choose() {
    QFETCH(Json, capabilities);
    QFETCH(QStringList, statuses);
    _site->set_capabilities(capabilities);
    const ConnectionCheck::Result result = ConnectionCheck::run(_site->target());
    QVERIFY2(result.ready(), qPrintable(result.text));
    QCOMPARE(result.post_types, (QStringList{"posts", "pages"}));
    QCOMPARE(result.post_statuses, statuses);
}

QTEST_GUILESS_MAIN(TestConnectionCheck)
#include "test_connection_check.moc"
