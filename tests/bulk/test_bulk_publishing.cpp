// Written bulk rows posted to a fake WordPress site as the queue's publishing
// plan says: at once, as drafts, spread with a cap per day, or kept here; a
// refused post retried without writing anything again; a row stopped while
// it was being posted updating its post instead of making a second one.
#include "bulk/BulkArticle.h"
#include "config/PublishingRegistry.h"
#include "config/TestResourceRoot.h"
#include "core/Json.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "workspace/BulkRun.h"
#include "workspace/BulkSiteZone.h"

#include <QDir>
#include <QFloat16> // complete for QCOMPARE on Json values
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <memory>

namespace QTest {
// Lets QCOMPARE print Json values as their dump text on failure; QTest deletes the returned
// qstrdup copy with delete[].
template <> inline char* toString(const Json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest

using bulk_article::asked_for;
using bulk_article::document_of;
using bulk_article::ELEMENTS;
using bulk_article::TOPICS;
using bulk_article::written;

namespace {
// Name under which the fake site's target is stored and which every row built here points at.
const QString CONF = QStringLiteral("My Site");
// Upper bound on how long run_to_end and the retry wait for BulkRun::finished.
const int RUN_TIMEOUT_MS = 30000;

std::vector<BulkRow> article_rows(int count) {
    return bulk_article::rows_of(count, CONF);
}

// Turns a data column's word into a plan; any word other than the three listed gets the spread
// plan.
PublishingPlan plan_named(const QString& name) {
    if (name == QLatin1String("now"))
        return PublishingPlan::now();
    if (name == QLatin1String("draft"))
        return PublishingPlan::draft();
    if (name == QLatin1String("keep"))
        return PublishingPlan::keep();
    // Two a day from 10 January 2030 at 09:00 in New York (UTC-5 in winter), every other day.
    return PublishingPlan::spread(QDate(2030, 1, 10), QTime(9, 0), 2, 2, QTimeZone("America/New_York"));
}

} // namespace

class TestBulkPublishing : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void written_rows_are_posted_as_the_plan_says_data();
    void written_rows_are_posted_as_the_plan_says();
    void refused_post_fails_the_row_and_retry_only_posts();
    void row_stopped_while_posting_updates_its_post();
    void unknown_target_fails_the_row_before_writing();
    void site_time_zone_is_read_from_the_site_data();
    void site_time_zone_is_read_from_the_site();

  private:
    void save_target();
    // Returns false when the run does not finish within RUN_TIMEOUT_MS.
    bool run_to_end(BulkRun& run) const;
    // Counts only completion requests sent to the fake service since its last reset, so it shows
    // how much writing the run asked for.
    int completions() const;
    // The post whose title is the one written for the topic; null when there is none.
    Json post_of(const QString& topic) const;

    // Created once in initTestCase and kept for the whole test case; init resets the fakes between
    // tests.
    std::unique_ptr<TestResourceRoot> _resources;
    std::unique_ptr<FakeOpenAiServer> _service;
    std::unique_ptr<FakeWordpressServer> _site;
};

void TestBulkPublishing::initTestCase() {
    TestEnvironment::require_scratch_home();
    // The resource root ships the content YAML and the default article template that the runs use.
    _resources = std::make_unique<TestResourceRoot>(bulk_article::CONTENT_YAML);
    _resources->ship_template(QStringLiteral("article"), QStringLiteral("default"),
                              bulk_article::default_template());
    _service = std::make_unique<FakeOpenAiServer>();
    // A fake that failed to start ends the test case here, printing the server's own error.
    QVERIFY2(_service->is_running(), _service->error().c_str());
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    // The factory receives the stored target JSON and builds a WordpressApi from it; save_target
    // stores the fake site's target, so the runs post to that fake.
    PublishingRegistry::instance().register_client(
        QStringLiteral("wordpress_api"), QStringLiteral("WordpressApi"),
        [](const Json& target) { return std::make_unique<WordpressApi>(target); });
    // Written into the scratch home so the runs find a key value in settings.json.
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-bulk-publishing";
    create_file(QStringLiteral("settings.json"), settings);
}

void TestBulkPublishing::init() {
    _service->reset();
    // Each completion answers with written(element, topic) for the element and topic found in the
    // prompt, with 20 and 30 as token counts, so every written text is predictable and post_of can
    // find posts by title.
    _service->on("POST", "/v1/chat/completions", [](const FakeOpenAiServer::Request& request) {
        const auto [element, topic] = asked_for(request.prompt());
        return FakeOpenAiServer::chat_reply(written(element, topic).toStdString(), 20, 30);
    });
    _site->reset();
    // The target is stored again after each site reset, so every test starts with it present.
    save_target();
}

void TestBulkPublishing::cleanup() {
    // Removes the contents a run wrote, so the next test starts with none on disk.
    QDir(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/contents")).removeRecursively();
}

void TestBulkPublishing::save_target() {
    Json stored = _site->target();
    stored["name"] = to_std(CONF);
    QVERIFY(TargetManager(QStringLiteral("article/targets/wordpress/") + CONF)._write(stored));
}

bool TestBulkPublishing::run_to_end(BulkRun& run) const {
    // The spy is connected before start, so a finished signal emitted during start itself is
    // counted instead of being waited for.
    QSignalSpy finished(&run, &BulkRun::finished);
    run.start();
    // If finished was already emitted, there is nothing to wait for; otherwise wait() returns
    // false on timeout.
    return finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS);
}

int TestBulkPublishing::completions() const {
    int count = 0;
    for (const auto& request : _service->requests())
        count += request.is_completion() ? 1 : 0;
    return count;
}

Json TestBulkPublishing::post_of(const QString& topic) const {
    // Matches title.rendered against the title the fake service wrote for this topic; the first
    // matching post is returned.
    const std::string title = written(QStringLiteral("title"), topic).toStdString();
    for (const Json& post : _site->posts()) {
        if (post["title"]["rendered"] == title)
            return post;
    }
    return Json();
}

void TestBulkPublishing::written_rows_are_posted_as_the_plan_says_data() {
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QStringList>("statuses"); // of Alpha, Bravo, Charlie's posts; empty: none
    QTest::addColumn<QStringList>("dates");    // date_gmt of scheduled posts, by row
    // One empty date per row: none of these plans sets a date that is checked.
    const QStringList none{QString(), QString(), QString()};
    QTest::newRow("now") << "now" << QStringList(3, QStringLiteral("publish")) << none;
    QTest::newRow("drafts") << "draft" << QStringList(3, QStringLiteral("draft")) << none;
    // The third row goes to the next publishing day, two days later, whatever row finished first.
    QTest::newRow("spread, two a day")
        << "spread" << QStringList(3, QStringLiteral("future"))
        << QStringList{QStringLiteral("2030-01-10T14:00:00"), QStringLiteral("2030-01-10T15:00:00"),
                       QStringLiteral("2030-01-12T14:00:00")};
    // An empty status list means no post exists and every row stays Written.
    QTest::newRow("kept here") << "keep" << QStringList() << none;
}

void TestBulkPublishing::written_rows_are_posted_as_the_plan_says() {
    QFETCH(QString, plan);
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, dates);
    std::vector<BulkRow> rows = article_rows(3);
    // Only Alpha has a category, so only its post is checked for one below.
    rows[0].categories = QStringList{QStringLiteral("Travel")};
    BulkRun::Options options;
    options.plan = plan_named(plan);
    // A fixed planning time keeps the spread dates independent of the clock; it falls before the
    // plan's first day.
    options.planned_at = QDateTime(QDate(2030, 1, 1), QTime(8, 0), QTimeZone::utc());
    BulkRun run(std::move(rows), options);
    QVERIFY(run_to_end(run));

    // Three completions per row, one for each element; the refused test's 6 for two rows shows the
    // same count.
    QCOMPARE(completions(), 9);
    // A keep plan expects no posts, because its status list is empty.
    QCOMPARE(int(_site->posts().size()), int(statuses.size()));
    for (int i = 0; i < 3; ++i) {
        const BulkRow& row = run.rows()[std::size_t(i)];
        QCOMPARE(row.error, QString());
        if (statuses.isEmpty()) {
            QCOMPARE(row.state, BulkRow::State::Written);
            continue;
        }
        QCOMPARE(row.state, BulkRow::State::Published);
        const Json post = post_of(row.topic);
        QVERIFY2(!post.is_null(), qPrintable(row.topic));
        QCOMPARE(QString::fromStdString(post["status"].get<std::string>()), statuses.at(i));
        // Only the spread rows have a date to check; date_gmt is in UTC, so 09:00 in New York in
        // January appears as 14:00.
        if (!dates.at(i).isEmpty())
            QCOMPARE(QString::fromStdString(post["date_gmt"].get<std::string>()), dates.at(i));
        // The content knows its post: publishing it again updates it.
        QCOMPARE(document_of(row.content_name)["remote_id"], post["id"]);
    }
    if (statuses.isEmpty())
        return;
    // The category was created on the site by name during the run; its id is looked up there so it
    // is not assumed.
    long long travel = 0;
    for (const Json& category : _site->categories()) {
        if (category["name"] == "Travel")
            travel = category["id"].get<long long>();
    }
    QVERIFY(travel > 0);
    // The post holds exactly one category id, the one the site gave "Travel".
    QCOMPARE(post_of(QStringLiteral("Alpha"))["categories"], Json::array({travel}));
}

// The site refuses the posts: the rows fail with its words, their text kept.
// Once it takes them, a retry posts them and asks the service for nothing.
void TestBulkPublishing::refused_post_fails_the_row_and_retry_only_posts() {
    // Every post creation is refused with a 403 and a message; the row errors must carry that
    // message.
    _site->on("POST", "/posts", [](const FakeWordpressServer::Request&) {
        return FakeWordpressServer::error_reply(403, "rest_cannot_create",
                                                "Sorry, you are not allowed to create posts as this user.");
    });
    BulkRun::Options options;
    options.plan = PublishingPlan::now();
    BulkRun run(article_rows(2), options);
    QVERIFY(run_to_end(run));
    for (const BulkRow& row : run.rows()) {
        QCOMPARE(row.state, BulkRow::State::Failed);
        QVERIFY2(row.error.contains(QLatin1String("not allowed to create posts")), qPrintable(row.error));
        // All elements were written before the post failed, so a retry needs nothing written
        // again.
        QCOMPARE(row.done_elements, ELEMENTS);
    }
    QCOMPARE(completions(), 6);

    // Only the site is reset, which drops the refusal; the service keeps its request log, so
    // completions() still counts the first run.
    _site->reset();
    // The spy is connected before retry so a finished signal emitted at once is not missed.
    QSignalSpy finished(&run, &BulkRun::finished);
    run.retry({1, 2});
    QVERIFY(finished.wait(RUN_TIMEOUT_MS));
    for (const BulkRow& row : run.rows())
        QCOMPARE(row.state, BulkRow::State::Published);
    QCOMPARE(int(_site->posts().size()), 2);
    // Still 6: the retry asked the service for nothing and only posted.
    QCOMPARE(completions(), 6);
}

// A row kept as Publishing (the app stopped while it was being posted) whose
// content already holds its post's id: the post is updated, none is added.
void TestBulkPublishing::row_stopped_while_posting_updates_its_post() {
    // The site already holds a draft from an earlier try; its id goes into the content as
    // remote_id.
    const long long post_id = _site->add_post(Json{{"title", "An earlier try"}, {"status", "draft"}});
    ContentManager content(QStringLiteral("article/contents/Delta"));
    // The content is written in two steps: first with ELEMENTS and no values, then with topic,
    // target, remote_id and each element's text.
    QVERIFY(content._write(Json::object(), ELEMENTS));
    Json values = Json::object();
    values["topic"] = "Delta";
    values["target_name"] = "wordpress";
    values["target_conf"] = to_std(CONF);
    values["remote_id"] = post_id;
    for (const QString& element : ELEMENTS)
        values[to_std(element)] = to_std(written(element, QStringLiteral("Delta")));
    QVERIFY(content._write(values));

    // The fourth row of rows_of(4) is taken and pointed at the Delta content.
    BulkRow row = article_rows(4)[3];
    row.content_name = QStringLiteral("Delta");
    row.done_elements = ELEMENTS;
    // Every element done and the state Publishing, as a run stopped during posting leaves a row.
    row.state = BulkRow::State::Publishing;
    BulkRun::Options options;
    options.plan = PublishingPlan::now();
    BulkRun run({row}, options);
    QVERIFY(run_to_end(run));
    QCOMPARE(run.rows()[0].state, BulkRow::State::Published);
    // Nothing is written again, because the row already has all its elements.
    QCOMPARE(completions(), 0);
    QCOMPARE(int(_site->posts().size()), 1);
    // The post now has the content's title in place of "An earlier try", and its status moved from
    // draft to publish.
    QCOMPARE(_site->post(post_id)["title"]["rendered"], Json("title of Delta"));
    QCOMPARE(_site->post(post_id)["status"], Json("publish"));
}

// A target that no longer exists is found before anything is paid for.
void TestBulkPublishing::unknown_target_fails_the_row_before_writing() {
    std::vector<BulkRow> rows = article_rows(1);
    // No target with this name was stored, so the row cannot be posted anywhere.
    rows[0].target = QStringLiteral("Gone Site");
    BulkRun::Options options;
    options.plan = PublishingPlan::now();
    BulkRun run(std::move(rows), options);
    QVERIFY(run_to_end(run));
    QCOMPARE(run.rows()[0].state, BulkRow::State::Failed);
    QVERIFY2(run.rows()[0].error.contains(QLatin1String("\"Gone Site\" does not exist")),
             qPrintable(run.rows()[0].error));
    // The row failed before any completion was asked for.
    QCOMPARE(completions(), 0);
}

// Each row sets the site's index data and expects the offset of the zone read from it at noon UTC
// on 1 June 2030.
void TestBulkPublishing::site_time_zone_is_read_from_the_site_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");       // what the index says
    QTest::addColumn<QString>("offset");     // the index's gmt_offset, as JSON
    QTest::addColumn<int>("offset_in_june"); // seconds east of UTC; -1: no zone
    // A named zone wins over the offset: Lisbon is UTC+1 in June (3600 s), although the offset
    // given is 0.
    QTest::newRow("named zone") << CONF << "Europe/Lisbon"
                                << "0" << 3600;
    // 5.5 hours is 19800 seconds; fractional offsets must be kept.
    QTest::newRow("offset as a number") << CONF << ""
                                        << "5.5" << 19800;
    // The offset arrives as a JSON string here; -4 hours is -14400 seconds.
    QTest::newRow("offset as text") << CONF << ""
                                    << "\"-4\"" << -14400;
    QTest::newRow("fresh install: UTC") << CONF << ""
                                        << "0" << 0;
    // With an empty target or one that was never stored, the expected result is an invalid zone
    // and a non-empty problem.
    QTest::newRow("no target") << ""
                               << ""
                               << "0" << -1;
    QTest::newRow("target gone") << "Gone Site"
                                 << ""
                                 << "0" << -1;
}

void TestBulkPublishing::site_time_zone_is_read_from_the_site() {
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(QString, offset);
    QFETCH(int, offset_in_june);
    // The offset column is JSON text, so both a number and a quoted string reach the fake as the
    // JSON type they are written in.
    _site->set_time_zone(name.toStdString(), Json::parse(offset.toStdString()));
    BulkRow row = article_rows(1)[0];
    row.target = target;
    QString problem;
    // read reports failure with an invalid QTimeZone and puts the reason in problem.
    const QTimeZone zone = BulkSiteZone::read(row, problem);
    if (offset_in_june == -1) {
        QVERIFY(!zone.isValid());
        QVERIFY(!problem.isEmpty());
        return;
    }
    QVERIFY2(zone.isValid(), qPrintable(problem));
    // June is used so that a zone with summer time, such as Lisbon, is told apart from a fixed
    // offset of 0.
    QCOMPARE(zone.offsetFromUtc(QDateTime(QDate(2030, 6, 1), QTime(12, 0), QTimeZone::utc())),
             offset_in_june);
}

QTEST_GUILESS_MAIN(TestBulkPublishing)
#include "test_bulk_publishing.moc"
