// The publishing worker and the term worker, run on a thread pool against a
// fake WordPress site and a fake OpenAI service.
#include "app/PublishingPlugins.h"
#include "config/PublishingRegistry.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "publishing/PostOptions.h"
#include "publishing/PublishingSource.h"
#include "publishing/WordpressApi.h"
#include "storage/OrloDB.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "workers/TermsWorker.h"
#include "workers/WordpressWorker.h"

#include <QFile>
#include <QThreadPool>
#include <QtTest>
#include <map>

namespace {
// Written into settings.json under "openaikey" in initTestCase, before any worker runs, so the
// term worker has a key to send with its completions.
const char* const KEY = "sk-test-publishing";
// Default name for save_target and the target_conf of every snapshot, so the target each test
// saves is the one the workers look up.
const QString CONF = QStringLiteral("My Site"); // capitals and a space, found as written

// Data rows are stored as QString columns, so each JSON row is turned back into a Json through a
// standard string before it is used or compared.
Json parsed(const QString& text) {
    return Json::parse(text.toStdString());
}

// What a worker emitted, in order, as seen on the test's thread.
struct Emitted {
    // Filled by run in arrival order with "result", "error: <text>", "finished", or "timed out"
    // when the wait expires; several tests compare the whole list, so extra or reordered signals
    // fail them.
    QStringList events;
    // Holds the value of the last result signal; it stays an invalid QVariant when the worker
    // emits none.
    QVariant result;
};

// A workspace stand-in: publishing takes its snapshot through PublishingSource.
class Workspace : public QObject, public PublishingSource {
  public:
    // The snapshot is stored once, and publication() hands out a copy on each call, so a worker
    // made from this parent sees fixed content.
    explicit Workspace(Publication snapshot) : _snapshot(std::move(snapshot)) {}
    Publication publication() const override { return _snapshot; }

  private:
    Publication _snapshot;
};

// Reads the whole logger file on each call, so a check made after a run sees that run's lines;
// gives an empty string when the file cannot be opened.
QString log_text() {
    QFile log(Logger::instance().file_path());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
} // namespace

// Each test builds a Publication, saves a WordPress target pointing at a fake site, runs a worker
// on _pool through run, and then checks the emitted signals, the fake site's stored posts and
// requests, and the log.
class TestPublishingWorkers : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void publishes_a_new_post();
    void post_fields_come_from_the_elements_data();
    void post_fields_come_from_the_elements();
    void post_status_data();
    void post_status();
    void post_options_shape_the_request_data();
    void post_options_shape_the_request();
    void a_schedule_in_local_time_is_sent_in_utc();
    void categories_by_name_become_ids_over_every_page();
    void second_publication_updates_the_same_post();
    void post_gone_from_the_site_is_published_anew();
    void publishing_failures_reach_the_user_data();
    void publishing_failures_reach_the_user();
    void worker_and_client_resolved_by_the_target_name();

    void tags_are_created_with_written_descriptions_and_attached();
    void empty_tags_text_clears_the_post_tags_without_a_completion();
    void term_failures_end_with_error_data();
    void term_failures_end_with_error();
    void refused_tag_link_emits_no_result();

  private:
    // A null content gives the default four elements; any other Json replaces the content
    // entirely.
    Publication publication(const Json& content = Json()) const;
    // Saves a target document under the given configuration name, overwriting the one init wrote.
    void save_target(const Json& target, const QString& name = CONF);
    // Starts the worker and blocks until it emits finished or 60 seconds pass.
    Emitted run(const std::shared_ptr<PublishingWorker>& worker);
    // Builds a WordpressWorker directly, bypassing the registry's worker factory.
    std::shared_ptr<PublishingWorker> publisher(const Publication& snapshot);
    // Builds a TermsWorker that publishes the snapshot's tags to the existing post post_id.
    std::shared_ptr<PublishingWorker> terms_worker(const Publication& snapshot, long long post_id);

    // Made in this order: the WordPress fake adds its certificate to the OpenAI one.
    std::unique_ptr<FakeOpenAiServer> _openai;
    // The live fake site; reset before each test in init.
    std::unique_ptr<FakeWordpressServer> _site;
    // Started and then stopped in initTestCase, so its host refuses connections and serves the
    // "site down" rows.
    std::unique_ptr<FakeWordpressServer> _down;
    // Every worker in this test runs on this pool, off the test thread.
    QThreadPool _pool;
};

// The OpenAI fake must exist before the WordPress fakes (see the member comment), and each
// QVERIFY2 stops the suite with the server's error if a fake fails to start.
void TestPublishingWorkers::initTestCase() {
    TestEnvironment::require_scratch_home();
    _openai = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_openai->is_running(), _openai->error().c_str());
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    _down = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_down->is_running(), _down->error().c_str());
    // Stopped after start so _down still has a host and target to save, but nothing answers there.
    _down->stop();
    Json settings = Json::object();
    settings["openaikey"] = KEY;
    // Written under the scratch home required above, so tests never touch a real settings file.
    create_file(QStringLiteral("settings.json"), settings);
    // Must run before any test, since publisher, terms_worker and the registry test resolve
    // "wordpress" through PublishingRegistry.
    PublishingPlugins::register_all();
}

// Tests change the target, add handlers, posts and tags, so each test (and each data row) starts
// from a reset site and OpenAI fake and the default target saved under CONF.
void TestPublishingWorkers::init() {
    _site->reset();
    _openai->reset();
    save_target(_site->target());
}

Publication TestPublishingWorkers::publication(const Json& content) const {
    Publication snapshot;
    // Default content: title, body, excerpt and a comma-separated tags text, as an article.
    if (content.is_null()) {
        snapshot.content["title"] = "A week in Lisbon";
        snapshot.content["body"] = "Trams, tiles and custard tarts.";
        snapshot.content["excerpt"] = "Seven days by the Tagus.";
        snapshot.content["tags"] = "travel, Portugal";
    } else {
        snapshot.content = content;
    }
    snapshot.content_type = QStringLiteral("article");
    snapshot.target_name = QStringLiteral("wordpress");
    snapshot.target_conf = CONF;
    // The generation parameters ride along with the snapshot; the tag test checks that only "seo"
    // shapes the completion prompt.
    snapshot.params["seo"] = true;
    snapshot.params["html"] = false;
    snapshot.params["style"] = "Humorous";
    snapshot.params["language"] = "French";
    return snapshot;
}

// The name is written into the document as well as into the path article/targets/wordpress/<name>.
void TestPublishingWorkers::save_target(const Json& target, const QString& name) {
    Json document = target;
    document["name"] = name.toStdString();
    TargetManager manager(QStringLiteral("article/targets/wordpress/") + name);
    // Fails the current test if the target cannot be written, before any worker runs against a
    // stale target.
    QVERIFY(manager._write(document));
}

// The receiver lives on this thread, so the lambdas run only when qWaitFor processes events, which
// tests the queued delivery path.
Emitted TestPublishingWorkers::run(const std::shared_ptr<PublishingWorker>& worker) {
    Emitted emitted;
    QObject receiver; // lives on this thread: delivery is queued, as in the workspace
    // The lambdas capture emitted by reference; the connections die with receiver when run
    // returns, so a late signal cannot write into a returned Emitted.
    connect(&worker->signals, &WorkerSignals::result, &receiver, [&](const QVariant& value) {
        emitted.events << QStringLiteral("result");
        emitted.result = value;
    });
    connect(&worker->signals, &WorkerSignals::error, &receiver,
            [&](const QString& text) { emitted.events << QStringLiteral("error: ") + text; });
    connect(&worker->signals, &WorkerSignals::finished, &receiver,
            [&] { emitted.events << QStringLiteral("finished"); });
    PublishingWorker::start(_pool, worker);
    // qWaitFor spins the event loop so the queued signals are delivered; a timeout is recorded as
    // an event rather than failing here, so the caller's comparison shows it.
    if (!QTest::qWaitFor([&] { return emitted.events.contains(QStringLiteral("finished")); }, 60000))
        emitted.events << QStringLiteral("timed out");
    return emitted;
}

// The client class comes from the registry, so the worker makes its WordpressApi from the saved
// target.
std::shared_ptr<PublishingWorker> TestPublishingWorkers::publisher(const Publication& snapshot) {
    return std::make_shared<WordpressWorker>(
        snapshot, PublishingRegistry::instance().resolve_client(QStringLiteral("wordpress")));
}

std::shared_ptr<PublishingWorker> TestPublishingWorkers::terms_worker(const Publication& snapshot,
                                                                      long long post_id) {
    return std::make_shared<TermsWorker>(
        snapshot, post_id, PublishingRegistry::instance().resolve_client(QStringLiteral("wordpress")));
}

// Expects exactly one result then finished, no error, with the new post id as a qlonglong.
void TestPublishingWorkers::publishes_a_new_post() {
    const Emitted emitted = run(publisher(publication()));
    QCOMPARE(emitted.events, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    const long long id = emitted.result.toLongLong();
    // Checks the QVariant's type itself, not only that it converts to a number.
    QCOMPARE(emitted.result.typeId(), QMetaType::fromType<qlonglong>().id());
    const Json post = _site->post(id);
    QCOMPARE(post["title"]["rendered"], Json("A week in Lisbon"));
    // The fake site renders the body and excerpt as paragraphs with a trailing newline, so these
    // comparisons check what the site stored, not what was sent.
    QCOMPARE(post["content"]["rendered"], Json("<p>Trams, tiles and custard tarts.</p>\n"));
    QCOMPARE(post["excerpt"]["rendered"], Json("<p>Seven days by the Tagus.</p>\n"));
    QCOMPARE(post["status"], Json("publish"));
    // The request slug is the title; the site lowercases and hyphenates it, e.g. "A week in
    // Lisbon" becomes "a-week-in-lisbon".
    QCOMPARE(post["slug"], Json("a-week-in-lisbon"));
    QCOMPARE(_site->posts().size(), std::size_t(1));
    // The password and its header never reach the log.
    QVERIFY(!log_text().contains(QString::fromLatin1(FakeWordpressServer::DEFAULT_PASSWORD)));
    QVERIFY(!log_text().contains(QStringLiteral("Basic ")));
}

// Each row pairs the content elements with the exact JSON body expected in the first POST /posts
// request.
void TestPublishingWorkers::post_fields_come_from_the_elements_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("sent");
    // keywords and tags are not post fields and must not appear in the request; the slug sent is
    // the title as written.
    QTest::newRow("article: body is the content")
        << "{\"title\": \"T\", \"body\": \"B\", \"excerpt\": \"E\", \"keywords\": \"k\", \"tags\": \"t\"}"
        << "{\"title\": \"T\", \"content\": \"B\", \"excerpt\": \"E\", \"status\": \"publish\", \"slug\": "
           "\"T\"}";
    // Content without an excerpt element sends no excerpt key at all, and unknown elements like
    // preheader are dropped.
    QTest::newRow("type without excerpt sends none")
        << "{\"title\": \"T\", \"preheader\": \"P\", \"body\": \"B\"}"
        << "{\"title\": \"T\", \"content\": \"B\", \"status\": \"publish\", \"slug\": \"T\"}";
    // An element named content takes priority over body for the post content.
    QTest::newRow("a content element wins over the body")
        << "{\"title\": \"T\", \"body\": \"B\", \"content\": \"C\"}"
        << "{\"title\": \"T\", \"content\": \"C\", \"status\": \"publish\", \"slug\": \"T\"}";
    // Null elements are sent as empty strings rather than omitted.
    QTest::newRow("elements without text are sent empty")
        << "{\"title\": \"T\", \"body\": null, \"excerpt\": null}"
        << "{\"title\": \"T\", \"content\": \"\", \"excerpt\": \"\", \"status\": \"publish\", \"slug\": "
           "\"T\"}";
}

// Compares the whole request body, so any extra field sent makes the row fail.
void TestPublishingWorkers::post_fields_come_from_the_elements() {
    QFETCH(QString, content);
    QFETCH(QString, sent);
    const Emitted emitted = run(publisher(publication(parsed(content))));
    QCOMPARE(emitted.events.first(), QStringLiteral("result"));
    QCOMPARE(_site->requests_to("POST", "/posts").at(0).json(), parsed(sent));
}

// Each row: status written in the target, status expected on the site, and whether the log must
// carry the draft warning.
void TestPublishingWorkers::post_status_data() {
    QTest::addColumn<QString>("target_status");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("warned");
    QTest::newRow("publish") << "publish"
                             << "publish" << false;
    QTest::newRow("draft") << "draft"
                           << "draft" << false;
    QTest::newRow("pending") << "pending"
                             << "pending" << false;
    QTest::newRow("private") << "private"
                             << "private" << false;
    // The target value is trimmed and lowercased before matching, and needs no warning.
    QTest::newRow("written with a capital and a space") << "Publish "
                                                        << "publish" << false;
    // "future" is refused from the target alone, since the target gives no date, and falls back to
    // draft with a warning.
    QTest::newRow("future needs a date: draft") << "future"
                                                << "draft" << true;
    QTest::newRow("empty: draft") << ""
                                  << "draft" << true;
    QTest::newRow("unknown: draft") << "online"
                                    << "draft" << true;
}

// The saved target replaces the default one from init, so its posts status drives the post status.
void TestPublishingWorkers::post_status() {
    QFETCH(QString, target_status);
    QFETCH(QString, sent);
    QFETCH(bool, warned);
    // The fake builds a target document whose post status is the row's raw text.
    save_target(_site->target("posts", target_status.toStdString()));
    const Emitted emitted = run(publisher(publication()));
    QCOMPARE(emitted.events.first(), QStringLiteral("result"));
    QCOMPARE(_site->post(emitted.result.toLongLong())["status"], Json(sent.toStdString()));
    // The warning quotes the target value untouched, so the check uses the row's raw status.
    const QString warning =
        QStringLiteral("WARNING - the post status \"%1\" of the target is not one of publish, "
                       "draft, pending, private: the post is sent as draft")
            .arg(target_status);
    QCOMPARE(log_text().contains(warning), warned);
}

// Each row: post_options JSON, exact request body, and the status and slug the site ends up
// storing.
void TestPublishingWorkers::post_options_shape_the_request_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("status_on_site");
    QTest::addColumn<QString>("slug_on_site");
    // The target says "pending", so that every choice shows whether it overrides it.
    const QString as_before =
        "{\"title\": \"A Week in Lisbon\", \"content\": \"B\", \"status\": \"pending\", \"slug\": "
        "\"A-Week-in-Lisbon\"}";
    // Empty options leave the target's pending status and send the title as slug.
    QTest::newRow("none: the request as before") << "{}" << as_before << "pending"
                                                 << "a-week-in-lisbon";
    // Options written with their default values must produce exactly the request of empty options.
    QTest::newRow("defaults written out: the request as before")
        << "{\"categories\": [], \"publish_when\": \"target\", \"publish_date\": \"\", \"slug\": \"\"}"
        << as_before << "pending"
        << "a-week-in-lisbon";
    // An unrecognised publish_when falls back to the target's status instead of failing.
    QTest::newRow("unknown when: as the target says")
        << "{\"publish_when\": \"tomorrow\"}" << as_before << "pending"
        << "a-week-in-lisbon";
    // "now" overrides the target with publish.
    QTest::newRow("now") << "{\"publish_when\": \"now\"}"
                         << "{\"title\": \"A Week in Lisbon\", \"content\": \"B\", \"status\": \"publish\", "
                            "\"slug\": \"A-Week-in-Lisbon\"}"
                         << "publish"
                         << "a-week-in-lisbon";
    // "draft" overrides the target with draft.
    QTest::newRow("draft") << "{\"publish_when\": \"draft\"}"
                           << "{\"title\": \"A Week in Lisbon\", \"content\": \"B\", \"status\": \"draft\", "
                              "\"slug\": \"A-Week-in-Lisbon\"}"
                           << "draft"
                           << "a-week-in-lisbon";
    // A schedule sends future plus date_gmt, which is the ISO date with the trailing Z removed.
    QTest::newRow("schedule: future with its date")
        << "{\"publish_when\": \"schedule\", \"publish_date\": \"2099-03-04T05:06:07Z\"}"
        << "{\"title\": \"A Week in Lisbon\", \"content\": \"B\", \"status\": \"future\", \"date_gmt\": "
           "\"2099-03-04T05:06:07\", \"slug\": \"A-Week-in-Lisbon\"}"
        << "future"
        << "a-week-in-lisbon";
    // A schedule without a date cannot be sent as future, so the target's status stays.
    QTest::newRow("schedule without a date: as the target says")
        << "{\"publish_when\": \"schedule\", \"publish_date\": \"\"}" << as_before << "pending"
        << "a-week-in-lisbon";
    // The slug option is trimmed before sending ("Lisbon Guide"); the site then lowercases and
    // hyphenates it to "lisbon-guide".
    QTest::newRow("slug of the field, sanitised by the site")
        << "{\"slug\": \" Lisbon Guide \"}"
        << "{\"title\": \"A Week in Lisbon\", \"content\": \"B\", \"status\": \"pending\", \"slug\": "
           "\"Lisbon Guide\"}"
        << "pending"
        << "lisbon-guide";
}

// The target says pending so that each row shows whether its option overrides the target.
void TestPublishingWorkers::post_options_shape_the_request() {
    QFETCH(QString, options);
    QFETCH(QString, sent);
    QFETCH(QString, status_on_site);
    QFETCH(QString, slug_on_site);
    save_target(_site->target("posts", "pending"));
    // A capitalised title makes the sent slug differ from the stored one, so both the request and
    // the site's sanitising are checked.
    Publication snapshot = publication(parsed("{\"title\": \"A Week in Lisbon\", \"body\": \"B\"}"));
    snapshot.post_options = parsed(options);
    const Emitted emitted = run(publisher(snapshot));
    QCOMPARE(emitted.events.first(), QStringLiteral("result"));
    QCOMPARE(_site->requests_to("POST", "/posts").at(0).json(), parsed(sent));
    const Json post = _site->post(emitted.result.toLongLong());
    QCOMPARE(post["status"], Json(to_std(status_on_site)));
    QCOMPARE(post["slug"], Json(to_std(slug_on_site)));
    // Without categories the site is not asked for its list.
    QVERIFY(_site->requests_to("GET", "/categories").empty());
}

void TestPublishingWorkers::a_schedule_in_local_time_is_sent_in_utc() {
    // 10:30 where the clock is two hours ahead of UTC is 08:30 UTC.
    PostOptions options;
    options.when = PostOptions::When::Schedule;
    // The offset is given in seconds: 2 * 3600 = 7200, two hours ahead of UTC.
    options.date = QDateTime(QDate(2099, 6, 1), QTime(10, 30), Qt::OffsetFromUTC, 2 * 3600);
    Publication snapshot = publication();
    snapshot.post_options = options.to_json();
    // to_json stores the schedule in UTC with a Z suffix, so the worker receives 08:30, not 10:30.
    QCOMPARE(snapshot.post_options["publish_date"], Json("2099-06-01T08:30:00Z"));
    const Emitted emitted = run(publisher(snapshot));
    QCOMPARE(emitted.events.first(), QStringLiteral("result"));
    const Json post = _site->post(emitted.result.toLongLong());
    // The Z is dropped for date_gmt, and the status becomes future because a schedule with a date
    // was given.
    QCOMPARE(post["date_gmt"], Json("2099-06-01T08:30:00"));
    QCOMPARE(post["status"], Json("future"));
}

void TestPublishingWorkers::categories_by_name_become_ids_over_every_page() {
    // 150 categories besides Uncategorized and Travel: the chosen ones lie on both pages.
    for (int i = 0; i < 150; ++i)
        _site->add_category(QStringLiteral("Topic %1").arg(i, 3, 10, QLatin1Char('0')).toStdString());
    // The id of Travel is kept because it must come first in the post's category list.
    const long long travel = _site->add_category("Travel");
    std::map<std::string, long long> ids;
    // Maps every name on the site to its id, including Uncategorized.
    for (const Json& category : _site->categories())
        ids[category["name"].get<std::string>()] = category["id"].get<long long>();
    Publication snapshot = publication();
    // "travel" differs in case from the site's "Travel" yet must match it; "Food & Wine" does not
    // exist and must be created.
    snapshot.post_options = parsed("{\"categories\": [\"travel\", \"Topic 005\", \"Topic 149\", \"Food & "
                                   "Wine\"]}");
    const Emitted emitted = run(publisher(snapshot));
    QCOMPARE(emitted.events.first(), QStringLiteral("result"));
    // With 152 categories the worker must read exactly two list pages to find both Topic 005 and
    // Topic 149.
    QCOMPARE(_site->requests_to("GET", "/categories").size(), std::size_t(2));
    // Only the name the site lacks is created, by its name alone.
    const auto creations = _site->requests_to("POST", "/categories");
    QCOMPARE(creations.size(), std::size_t(1));
    QCOMPARE(creations[0].json()["name"], Json("Food & Wine"));
    // Unlike tags, a new category gets no description, so no completion is asked for it.
    QCOMPARE(creations[0].json().value("description", std::string()), std::string());
    // 152 existing categories plus the single created one.
    QCOMPARE(_site->categories().size(), std::size_t(153));
    // The site stores "&" escaped as "&amp;", which is why the lookup uses the escaped name.
    long long created = 0;
    for (const Json& category : _site->categories())
        if (category["name"] == "Food &amp; Wine")
            created = category["id"].get<long long>();
    QVERIFY(created > 0);
    const long long post_id = emitted.result.toLongLong();
    // Ids follow the order of the names in the options: Travel, Topic 005, Topic 149, then the
    // created one.
    QCOMPARE(_site->post(post_id)["categories"],
             Json::array({travel, ids["Topic 005"], ids["Topic 149"], created}));

    // Published again: the new category is found under its escaped name, not created twice.
    snapshot.remote_id = post_id;
    // Clears the first run's requests so the checks below count only the second run.
    _site->clear_requests();
    QCOMPARE(run(publisher(snapshot)).events.first(), QStringLiteral("result"));
    // A second run must match "Food & Wine" against the stored "Food &amp; Wine" instead of
    // creating a duplicate.
    QVERIFY(_site->requests_to("POST", "/categories").empty());
    QCOMPARE(_site->post(post_id)["categories"].size(), std::size_t(4));
}

// A snapshot with remote_id set must update that post and return the same id, without creating a
// second post.
void TestPublishingWorkers::second_publication_updates_the_same_post() {
    Publication first = publication();
    const Emitted created = run(publisher(first));
    const long long id = created.result.toLongLong();
    QVERIFY(id > 0);

    // The copy keeps every field of the first snapshot; only remote_id and the title change.
    Publication second = first;
    second.remote_id = id;
    second.content["title"] = "Two weeks in Lisbon";
    _site->clear_requests();
    const Emitted updated = run(publisher(second));
    QCOMPARE(updated.events, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    QCOMPARE(updated.result.toLongLong(), id);
    QCOMPARE(_site->posts().size(), std::size_t(1));
    QCOMPARE(_site->post(id)["title"]["rendered"], Json("Two weeks in Lisbon"));
    // Exactly two requests: a GET that checks the post still exists, then a POST to the same id
    // that updates it.
    const auto requests = _site->requests();
    QCOMPARE(requests.size(), std::size_t(2));
    QCOMPARE(requests[0].method + " " + requests[0].path, "GET /posts/" + std::to_string(id));
    QCOMPARE(requests[1].method + " " + requests[1].path, "POST /posts/" + std::to_string(id));
}

// The fresh fake site has no post 999, so the worker must fall back to creating a new post.
void TestPublishingWorkers::post_gone_from_the_site_is_published_anew() {
    Publication snapshot = publication();
    snapshot.remote_id = 999;
    const Emitted emitted = run(publisher(snapshot));
    QCOMPARE(emitted.events, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    const long long id = emitted.result.toLongLong();
    // The new post gets the site's own id, never the stale one.
    QVERIFY(id != 999);
    QCOMPARE(_site->post(id)["title"]["rendered"], Json("A week in Lisbon"));
    // The log names the missing id and the site's host.
    QVERIFY(
        log_text().contains(QStringLiteral("the post 999 no longer exists on %1: the content is published "
                                           "as a new post")
                                .arg(QString::fromStdString(_site->host()))));
}

// Each row names a way to break publishing and the text the error event must start with.
void TestPublishingWorkers::publishing_failures_reach_the_user_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    // The site's host appears in most messages, so rows build their expected text from it.
    const QString host = QString::fromStdString(_site->host());
    const QString credentials =
        QStringLiteral(
            "The WordPress site %1 refused the credentials (HTTP 401). Check the target's user and "
            "application password.")
            .arg(host);
    // The -update variant runs the same credential check on the path that starts from an existing
    // post.
    QTest::newRow("wrong password") << "password" << credentials;
    QTest::newRow("wrong password on an update") << "password-update" << credentials;
    // Only the prefix is fixed, since the rest is the network error's own text.
    QTest::newRow("site down")
        << "down"
        << QStringLiteral("Cannot reach the WordPress site %1: ").arg(QString::fromStdString(_down->host()));
    QTest::newRow("site down on an update")
        << "down-update"
        << QStringLiteral("Cannot reach the WordPress site %1: ").arg(QString::fromStdString(_down->host()));
    // A configuration name with no saved target fails before any request is made.
    QTest::newRow("missing target configuration")
        << "missing" << QStringLiteral("The target configuration \"Gone\" of wordpress cannot be found");
    // An empty title is refused with the field's name, before any request reaches the site.
    QTest::newRow("no title") << "title"
                              << QStringLiteral(
                                     "The post cannot be published: Parameter 'title' has an invalid "
                                     "value");
    // The site's own message is appended after the HTTP status.
    QTest::newRow("forbidden") << "forbidden"
                               << QStringLiteral(
                                      "The WordPress site %1 does not let this user publish (HTTP 403): "
                                      "Sorry, you are not allowed to create posts as this user.")
                                      .arg(host);
    QTest::newRow("database failure")
        << "database"
        << QStringLiteral("The WordPress site %1 refused the post (HTTP 500): Could "
                          "not insert post into the database.")
               .arg(host);
    // A 200 answer that is HTML rather than JSON is still a failure, since no post id can be read
    // from it.
    QTest::newRow("not WordPress") << "html"
                                   << QStringLiteral(
                                          "The WordPress site %1 gave no post back (HTTP 200): the "
                                          "answer is not JSON")
                                          .arg(host);
}

// The row name selects which setup below applies; "password-update" and "down-update" combine two.
void TestPublishingWorkers::publishing_failures_reach_the_user() {
    QFETCH(QString, failure);
    QFETCH(QString, text);
    Publication snapshot = publication();
    // The wrong password is also checked at the end never to appear in the log.
    if (failure.startsWith(QLatin1String("password"))) {
        Json target = _site->target();
        target["password"] = "wrong wrong";
        save_target(target);
    }
    if (failure.startsWith(QLatin1String("down")))
        save_target(_down->target());
    // Adds the post on _site even for down-update, where the saved target points at _down, so the
    // update fails on reaching the site.
    if (failure.endsWith(QLatin1String("-update")))
        snapshot.remote_id = _site->add_post(parsed(QStringLiteral("{\"title\": \"Old\"}")));
    if (failure == QLatin1String("missing"))
        snapshot.target_conf = QStringLiteral("Gone");
    if (failure == QLatin1String("title"))
        snapshot.content["title"] = "";
    // Replaces the fake's POST /posts handler for this row only; init resets it for the next.
    if (failure == QLatin1String("forbidden"))
        _site->on("POST", "/posts", [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(
                403, "rest_cannot_create", "Sorry, you are not allowed to create posts as this user.");
        });
    if (failure == QLatin1String("database"))
        _site->on("POST", "/posts", [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(500, "db_insert_error",
                                                    "Could not insert post into the database.");
        });
    if (failure == QLatin1String("html"))
        _site->on("POST", "/posts", [](const FakeWordpressServer::Request&) {
            FakeWordpressServer::Reply reply;
            reply.body = "<html>It works!</html>";
            reply.content_type = "text/html";
            return reply;
        });
    // Counted before the run, so the check shows that no post was created or lost, including on
    // update rows.
    const std::size_t posts_before = _site->posts().size();
    const Emitted emitted = run(publisher(snapshot));
    // Exactly an error then finished: a failed publication must emit no result.
    QCOMPARE(emitted.events.size(), 2);
    QVERIFY2(emitted.events.at(0).startsWith(QStringLiteral("error: ") + text),
             qPrintable(emitted.events.at(0)));
    QCOMPARE(emitted.events.at(1), QStringLiteral("finished"));
    QCOMPARE(_site->posts().size(), posts_before);
    // These two rows must fail before the worker sends anything to the site.
    if (failure == QLatin1String("title") || failure == QLatin1String("missing"))
        QVERIFY(_site->requests().empty());
    // The log carries the same text as the error shown to the user, with an ERROR prefix.
    QVERIFY(log_text().contains(QStringLiteral("ERROR - the content was not published: ") + text));
    QVERIFY(!log_text().contains(QStringLiteral("wrong wrong")));
}

// The registry gives back a client factory and a worker factory for the target name.
void TestPublishingWorkers::worker_and_client_resolved_by_the_target_name() {
    PublishingRegistry& registry = PublishingRegistry::instance();
    // client_class is a callable that turns a target document into a client owned by the caller.
    const auto client_class = registry.resolve_client(QStringLiteral("wordpress"));
    const std::unique_ptr<QObject> client = client_class(_site->target());
    // The client made for "wordpress" must be a WordpressApi.
    QVERIFY(qobject_cast<WordpressApi*>(client.get()));

    // The worker factory takes a parent QObject; a Workspace gives it the snapshot through
    // PublishingSource.
    Workspace workspace(publication());
    // adopt wraps the raw worker from the factory in the shared_ptr form that run and start take.
    auto worker = PublishingWorker::adopt(
        registry.resolve_worker(QStringLiteral("wordpress"))(&workspace, client_class));
    QVERIFY(worker);
    const Emitted emitted = run(worker);
    QCOMPARE(emitted.events, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    QCOMPARE(_site->post(emitted.result.toLongLong())["title"]["rendered"], Json("A week in Lisbon"));

    // A parent that is no workspace gives nothing to publish, and says so.
    QObject stranger;
    // Same factory with a plain QObject parent, which is not a PublishingSource.
    auto lost = PublishingWorker::adopt(
        registry.resolve_worker(QStringLiteral("wordpress"))(&stranger, client_class));
    // Only the first event is checked: it must be an error, whatever the text.
    QVERIFY(run(lost).events.at(0).startsWith(QStringLiteral("error: ")));
}

// A missing tag is created with a description written by a completion and then attached to the
// post with the existing ones.
void TestPublishingWorkers::tags_are_created_with_written_descriptions_and_attached() {
    // "SEO" in the text must match this existing "seo" case-insensitively, so it gets no
    // completion.
    const long long seo = _site->add_tag("seo");
    const long long post_id = _site->add_post(parsed(QStringLiteral("{\"title\": \"Post\"}")));
    // The reply carries surrounding spaces and quotes, which must be stripped from the stored
    // description.
    _openai->set_reply(FakeOpenAiServer::completion_reply("  \"A tag about things.\"  ", 4, 6));
    // Each completion must add one usage record, counted against this baseline.
    const std::size_t usages_before = OrloDB().get_usages().size();

    Json content = publication().content;
    // "#travel" must be created as "travel" with the hash removed, and "{braces}" is kept as
    // written.
    content["tags"] = "SEO, Green Tea, #travel, {braces}";
    const Emitted emitted = run(terms_worker(publication(content), post_id));
    QCOMPARE(emitted.events, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    QCOMPARE(emitted.result.toLongLong(), post_id);

    // One completion per missing tag, with the SEO switch but neither style nor language.
    const auto completions = _openai->requests();
    // Three completions: Green Tea, travel and {braces}; SEO already exists.
    QCOMPARE(completions.size(), std::size_t(3));
    // The prompt lowercases the term ("green tea") and adds the SEO sentence because params["seo"]
    // is true; style and language are left out.
    QCOMPARE(
        completions[0].prompt(),
        std::string("create a short generic description for this term : green tea The result must be SEO "
                    "compliants."));
    QCOMPARE(completions[2].prompt(),
             std::string("create a short generic description for this term : {braces} The result must be SEO "
                         "compliants."));
    // Checks the model and token limit sent in the completion request body.
    QCOMPARE(completions[0].json()["model"], Json("gpt-4o-mini"));
    QCOMPARE(completions[0].json()["max_completion_tokens"], Json(2500));
    QCOMPARE(OrloDB().get_usages().size(), usages_before + 3);

    // Expected tag order: the existing tag first, then the created ones in the order of the text.
    std::vector<long long> expected{seo};
    for (const char* name : {"Green Tea", "travel", "{braces}"}) {
        bool found = false;
        for (const Json& tag : _site->tags()) {
            if (tag["name"] == name) {
                QCOMPARE(tag["description"], Json("A tag about things."));
                expected.push_back(tag["id"].get<long long>());
                found = true;
            }
        }
        QVERIFY2(found, name);
    }
    // The post's tags are replaced by exactly this list.
    QCOMPARE(_site->post(post_id)["tags"], Json(expected));
}

// An empty tags text must detach every tag and ask for no completion.
void TestPublishingWorkers::empty_tags_text_clears_the_post_tags_without_a_completion() {
    const long long old_tag = _site->add_tag("old");
    Json existing = parsed(QStringLiteral("{\"title\": \"Post\"}"));
    existing["tags"] = Json::array({old_tag});
    const long long post_id = _site->add_post(existing);
    Json content = publication().content;
    // Empty but present, unlike the "no-element" and "null" failure rows below, which end with an
    // error.
    content["tags"] = "";
    const Emitted emitted = run(terms_worker(publication(content), post_id));
    QCOMPARE(emitted.events, (QStringList{QStringLiteral("result"), QStringLiteral("finished")}));
    QCOMPARE(_openai->request_count(), std::size_t(0));
    // The old tag is removed, leaving an empty array rather than no field.
    QCOMPARE(_site->post(post_id)["tags"], Json::array());
}

// Each row names a term failure and the prefix its error event must start with, including the
// exception type.
void TestPublishingWorkers::term_failures_end_with_error_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("text");
    // Both a missing tags element and a null one give the same invalid_argument message.
    QTest::newRow("no tags element") << "no-element"
                                     << "std::invalid_argument: the content has no tags to publish";
    QTest::newRow("tags never written") << "null"
                                        << "std::invalid_argument: the content has no tags to publish";
    // A refused connection surfaces as HttpError, whose details follow the prefix.
    QTest::newRow("site down") << "down"
                               << "HttpError: ";
    // The message names the post id, which the "gone" row sets to 4040.
    QTest::newRow("post gone")
        << "gone"
        << "WordpressApiPostNotFound: cannot find post with id :4040 in your wordpress "
           "remote website";
    // The OpenAI error is wrapped after a fixed prefix.
    QTest::newRow("description refused") << "openai"
                                         << "TextCompletionApiError: this error occured during completion: ";
    // For the term worker a missing target ends as an HttpError, not the named message the
    // publishing worker gives.
    QTest::newRow("missing target configuration") << "missing"
                                                  << "HttpError: ";
}

void TestPublishingWorkers::term_failures_end_with_error() {
    QFETCH(QString, failure);
    QFETCH(QString, text);
    // Not const: the "gone" row replaces it with an id the site does not have.
    long long post_id = _site->add_post(parsed(QStringLiteral("{\"title\": \"Post\"}")));
    Publication snapshot = publication();
    if (failure == QLatin1String("no-element"))
        snapshot.content.erase("tags");
    if (failure == QLatin1String("null"))
        snapshot.content["tags"] = nullptr;
    if (failure == QLatin1String("down"))
        save_target(_down->target());
    if (failure == QLatin1String("gone"))
        post_id = 4040;
    if (failure == QLatin1String("openai"))
        _openai->set_reply(FakeOpenAiServer::error_reply(401, "Incorrect API key provided"));
    if (failure == QLatin1String("missing"))
        snapshot.target_conf = QStringLiteral("Gone");
    const Emitted emitted = run(terms_worker(snapshot, post_id));
    QCOMPARE(emitted.events.size(), 2);
    QVERIFY2(emitted.events.at(0).startsWith(QStringLiteral("error: ") + text),
             qPrintable(emitted.events.at(0)));
    QCOMPARE(emitted.events.at(1), QStringLiteral("finished"));
    // The log line uses the final post_id, so the "gone" row expects 4040 in it.
    QVERIFY(log_text().contains(
        QStringLiteral("ERROR - the tags of post %1 were not published: %2").arg(post_id).arg(text)));
}

// If linking tags to the post is refused, the worker must emit neither a result nor an error, only
// finished.
void TestPublishingWorkers::refused_tag_link_emits_no_result() {
    const long long post_id = _site->add_post(parsed(QStringLiteral("{\"title\": \"Post\"}")));
    _site->add_tag("travel");
    // The handler answers only the post's own path, so tag lookups still work and only the linking
    // update gets a 403.
    _site->on("POST", "/posts/" + std::to_string(post_id), [](const FakeWordpressServer::Request&) {
        return FakeWordpressServer::error_reply(403, "rest_cannot_edit",
                                                "Sorry, you are not allowed to edit this post.");
    });
    Json content = publication().content;
    content["tags"] = "travel";
    const Emitted emitted = run(terms_worker(publication(content), post_id));
    // The whole event list is just finished, with no error event either.
    QCOMPARE(emitted.events, QStringList{QStringLiteral("finished")});
}

// A GUI-less main still runs an event loop, which qWaitFor in run needs to deliver the queued
// signals.
QTEST_GUILESS_MAIN(TestPublishingWorkers)
#include "test_publishing_workers.moc"
