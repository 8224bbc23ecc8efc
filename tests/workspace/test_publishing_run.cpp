// A publication as one background job (post, featured picture, tags), run
// without any widget against a fake WordPress site and a fake OpenAI service.
#include "core/Logger.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "workspace/PublishingRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

namespace {
// CONF names the target configuration the snapshot points at and under which save_target stores
// the fake site's target.
const QString CONF = QStringLiteral("My Site");
// Used both for the picture folder made in initTestCase and for the content_id of the stored
// document.
const QString CONTENT_ID = QStringLiteral("run-1");

// What a run emitted, in order, as seen on the test's (interface) thread.
struct Seen {
    QStringList events;
    long long post_id = 0;
    QString failure;
    QStringList warnings;
    QString link;
    // A run counts as done once "finished" arrives, whether or not it failed. A run that times out
    // never gets it.
    bool finished() const { return events.contains(QStringLiteral("finished")); }
};

// Reads the whole log file; if it cannot be opened the text is empty, so a log check then fails
// instead of crashing.
QString log_text() {
    QFile log(Logger::instance().file_path());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// Turns the requests the fake site received into "METHOD path" strings, in arrival order, for
// comparison with the expected route lists.
QStringList routes(const std::vector<FakeWordpressServer::Request>& requests) {
    QStringList list;
    for (const auto& request : requests)
        list << QString::fromStdString(request.method + " " + request.path);
    return list;
}
} // namespace

class TestPublishingRun : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void check_data();
    void check();
    void one_client_one_request_sequence_data();
    void one_client_one_request_sequence();
    void failures_data();
    void failures();
    void slow_site_leaves_the_interface_thread_free_and_stops_within_a_second();

  private:
    Publication publication() const;
    // The stored content document, with two pictures in its picture folder.
    Json document(bool second_chosen) const;
    void save_target(const Json& target);
    std::shared_ptr<PublishingRun> make_run(const Publication& snapshot, const Json& stored);
    Seen run(const std::shared_ptr<PublishingRun>& publishing);
    void watch(PublishingRun& publishing, Seen& seen);

    std::unique_ptr<FakeOpenAiServer> _openai;
    std::unique_ptr<FakeWordpressServer> _site;
    // A pool owned by the test, so waitForDone waits only for this test's jobs.
    QThreadPool _pool;
    QObject _receiver; // on the test's thread: delivery is queued, as to a window
};

// Started once for all tests: both fakes, a settings file with an OpenAI key, and two pictures,
// p0.png of 64 bytes and p1.png of 65 bytes, in the content's picture folder.
void TestPublishingRun::initTestCase() {
    TestEnvironment::require_scratch_home();
    _openai = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_openai->is_running(), _openai->error().c_str());
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-publishing-run";
    create_file(QStringLiteral("settings.json"), settings);
    const QString folder = ContentManager::images_directory(QStringLiteral("article"), CONTENT_ID);
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < 2; ++i) {
        QFile picture(folder + QStringLiteral("/p%1.png").arg(i));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray(64 + i, 'x'));
    }
}

// Runs before each test. It clears both fakes, restores the default completion reply and saves the
// correct target again, so a row that stored a wrong password does not leak into the next one.
void TestPublishingRun::init() {
    _site->reset();
    _openai->reset();
    _openai->set_reply(FakeOpenAiServer::completion_reply("A tag about things."));
    save_target(_site->target());
}

Publication TestPublishingRun::publication() const {
    // The baseline snapshot has title, body and two tags, points at the wordpress target under
    // CONF and has seo off. It has no remote_id, so it makes a new post unless a test sets one.
    Publication snapshot;
    snapshot.content["title"] = "A week in Lisbon";
    snapshot.content["body"] = "Trams, tiles and custard tarts.";
    snapshot.content["tags"] = "travel, Portugal";
    snapshot.content_type = QStringLiteral("article");
    snapshot.target_name = QStringLiteral("wordpress");
    snapshot.target_conf = CONF;
    snapshot.params["seo"] = false;
    return snapshot;
}

Json TestPublishingRun::document(bool second_chosen) const {
    Json stored = Json::object();
    stored["content_type"] = "article";
    stored["content_id"] = to_std(CONTENT_ID);
    stored["content_name"] = "lisbon";
    Json images = Json::array();
    for (int i = 0; i < 2; ++i) {
        Json entry = Json::object();
        entry["name"] = to_std(QStringLiteral("p%1.png").arg(i));
        entry["path"] = to_std(ContentManager::images_directory(QStringLiteral("article"), CONTENT_ID) +
                               QStringLiteral("/p%1.png").arg(i));
        // With second_chosen true only p1.png is activated; with false neither picture is chosen,
        // so the run uploads nothing.
        entry["activate"] = second_chosen && i == 1;
        images.push_back(entry);
    }
    stored["images"] = images;
    return stored;
}

void TestPublishingRun::save_target(const Json& target) {
    // The fake site's target is stored under the article's wordpress target path with its name
    // forced to CONF, matching the snapshot's target_conf.
    Json stored = target;
    stored["name"] = to_std(CONF);
    TargetManager manager(QStringLiteral("article/targets/wordpress/") + CONF);
    QVERIFY(manager._write(stored));
}

std::shared_ptr<PublishingRun> TestPublishingRun::make_run(const Publication& snapshot, const Json& stored) {
    // The client the publishing registry gives the wordpress target.
    return std::make_shared<PublishingRun>(snapshot, stored, [](const Json& target) {
        return std::unique_ptr<QObject>(std::make_unique<WordpressApi>(target));
    });
}

void TestPublishingRun::watch(PublishingRun& publishing, Seen& seen) {
    // Each lambda uses _receiver as its context object. The run emits from a pool thread, so
    // delivery is queued and the lambdas run on the test's thread while it spins its event loop.
    // seen is captured by reference and must outlive these connections, which is why callers
    // disconnect before seen goes away.
    connect(&publishing, &PublishingRun::step, &_receiver,
            [&seen](int number) { seen.events << QStringLiteral("step %1").arg(number); });
    connect(&publishing, &PublishingRun::post_stored, &_receiver, [&seen](long long id) {
        seen.events << QStringLiteral("post stored");
        seen.post_id = id;
    });
    connect(&publishing, &PublishingRun::failed, &_receiver, [&seen](const QString& text) {
        seen.events << QStringLiteral("failed");
        seen.failure = text;
    });
    connect(&publishing, &PublishingRun::warning, &_receiver, [&seen](const QString& text) {
        seen.events << QStringLiteral("warning");
        seen.warnings << text;
    });
    connect(&publishing, &PublishingRun::published, &_receiver,
            [&seen](const QString& status, const QString& link) {
                seen.events << QStringLiteral("published ") + status;
                seen.link = link;
            });
    connect(&publishing, &PublishingRun::finished, &_receiver,
            [&seen] { seen.events << QStringLiteral("finished"); });
}

Seen TestPublishingRun::run(const std::shared_ptr<PublishingRun>& publishing) {
    Seen seen;
    watch(*publishing, seen);
    publishing->start(_pool);
    // Spins the event loop for up to 60 seconds. On timeout "timed out" is appended, so the event
    // comparison shows why it failed.
    if (!QTest::qWaitFor([&] { return seen.finished(); }, 60000))
        seen.events << QStringLiteral("timed out");
    // Cuts the connections before the local seen is returned, so nothing emitted later can write
    // into it.
    disconnect(publishing.get(), nullptr, &_receiver, nullptr);
    return seen;
}

void TestPublishingRun::check_data() {
    // check classifies a snapshot without running it. No element text or no chosen configuration
    // gives NothingToPublish; an unoffered target or an unknown type gives NoTarget.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("expected");
    QTest::newRow("ready") << QString() << int(PublishingRun::Check::Ready);
    QTest::newRow("no element has text") << "empty" << int(PublishingRun::Check::NothingToPublish);
    QTest::newRow("no target configuration chosen")
        << "no-conf" << int(PublishingRun::Check::NothingToPublish);
    QTest::newRow("target the type does not offer") << "medium" << int(PublishingRun::Check::NoTarget);
    QTest::newRow("unknown content type") << "type" << int(PublishingRun::Check::NoTarget);
}

void TestPublishingRun::check() {
    QFETCH(QString, change);
    QFETCH(int, expected);
    Publication snapshot = publication();
    if (change == QLatin1String("empty"))
        snapshot.content = Json{{"title", ""}, {"body", nullptr}};
    if (change == QLatin1String("no-conf"))
        snapshot.target_conf.clear();
    if (change == QLatin1String("medium"))
        snapshot.target_name = QStringLiteral("medium");
    if (change == QLatin1String("type"))
        snapshot.content_type = QStringLiteral("recipe");
    QCOMPARE(int(PublishingRun::check(snapshot)), expected);
}

void TestPublishingRun::one_client_one_request_sequence_data() {
    QTest::addColumn<bool>("published_before");
    QTest::addColumn<bool>("picture_chosen");
    QTest::addColumn<QStringList>("expected"); // {id} is the post's id
    QTest::newRow("new post with a picture")
        << false << true << QStringList{"POST /posts", "POST /media", "POST /posts/{id}",
                                        "GET /tags",   "POST /tags",  "POST /posts/{id}"};
    QTest::newRow("new post without a chosen picture")
        << false << false << QStringList{"POST /posts", "GET /tags", "POST /tags", "POST /posts/{id}"};
    QTest::newRow("update of the published post")
        << true << true
        << QStringList{"GET /posts/{id}", "POST /posts/{id}", "POST /media",     "POST /posts/{id}",
                       "GET /tags",       "POST /tags",       "POST /posts/{id}"};
}

void TestPublishingRun::one_client_one_request_sequence() {
    QFETCH(bool, published_before);
    QFETCH(bool, picture_chosen);
    QFETCH(QStringList, expected);
    // "travel" already exists on the site and "Portugal" does not, so one OpenAI completion
    // describes the new tag and exactly one POST /tags follows.
    const long long travel = _site->add_tag("travel");
    Publication snapshot = publication();
    if (published_before)
        snapshot.remote_id = _site->add_post(Json{{"title", "Old title"}});
    _site->clear_requests();

    const Seen seen = run(make_run(snapshot, document(picture_chosen)));
    // Every row emits the same signal order: three steps, the stored post right after step 1, then
    // publication and finish.
    QCOMPARE(seen.events,
             (QStringList{"step 1", "post stored", "step 2", "step 3", "published publish", "finished"}));
    const Json post = _site->post(seen.post_id);
    QCOMPARE(post["title"]["rendered"], Json("A week in Lisbon"));
    if (published_before)
        QCOMPARE(Json(seen.post_id), snapshot.remote_id);

    // One client: the post is not read again between the steps, and every
    // request goes over the one connection the client keeps.
    const auto requests = _site->requests();
    QCOMPARE(routes(requests).join(QLatin1Char('|')),
             expected.join(QLatin1Char('|')).replace(QStringLiteral("{id}"), QString::number(seen.post_id)));
    // Every request arriving from the same client port shows that one connection was reused for
    // the whole sequence.
    for (const auto& request : requests)
        QCOMPARE(request.remote_port, requests.front().remote_port);

    const std::vector<Json> media = _site->media();
    QCOMPARE(media.size(), std::size_t(picture_chosen ? 1 : 0));
    if (picture_chosen) {
        // The uploaded file is the activated p1.png, and its media id becomes the post's
        // featured_media.
        QCOMPARE(media[0]["file_name"], Json("p1.png"));
        QCOMPARE(post["featured_media"], media[0]["id"]);
    }
    // The tag the site has is reused; the other one is described and created.
    QCOMPARE(_openai->request_count(), std::size_t(1));
    QCOMPARE(post["tags"].size(), std::size_t(2));
    // The existing tag's id comes first, following the order of "travel, Portugal" in the content.
    QCOMPARE(post["tags"][0], Json(travel));
}

void TestPublishingRun::failures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("warned"); // what the user is told beside the published post
    // When the picture step fails, a warning comes after step 2 and the run still goes on to the
    // tags and publishes.
    const QStringList picture_warned{"step 1", "post stored",       "step 2",  "warning",
                                     "step 3", "published publish", "finished"};
    QTest::newRow("post refused: no picture, no tags")
        << "password" << QStringList{"step 1", "failed", "finished"}
        << QStringLiteral("ERROR - the content was not published: The WordPress site %1 refused the "
                          "credentials (HTTP 401).")
               .arg(QString::fromStdString(_site->host()))
        << "";
    QTest::newRow("picture refused: the post and its tags stay")
        << "media" << picture_warned
        << QStringLiteral("ERROR - the chosen picture of lisbon could not be uploaded")
        << "The post was published, but its picture could not be uploaded: HTTP 500, The disk is full.";
    QTest::newRow("featured media refused: the tags are still published")
        << "link" << picture_warned
        << QStringLiteral("ERROR - the chosen picture of lisbon was not made the featured media of post")
        << "did not make it the featured picture: HTTP 400, Invalid featured media ID.";
    QTest::newRow("tag description refused: the post and its picture stay")
        << "openai" << QStringList{"step 1",  "post stored",       "step 2",  "step 3",
                                   "warning", "published publish", "finished"}
        << QStringLiteral("ERROR - the tags of post {id} were not published: TextCompletionApiError")
        << "The post was published, but its tags were not";
    // Category trouble is reported during step 1, before step 2, and the post is still published.
    const QStringList category_warned{"step 1", "post stored",       "warning", "step 2",
                                      "step 3", "published publish", "finished"};
    QTest::newRow("category creation refused: the post has the others")
        << "category" << category_warned
        << QStringLiteral("WARNING - The site did not create the category \"News\"")
        << "The site did not create the category \"News\" (HTTP 403, Sorry, you are not allowed to create "
           "terms in this taxonomy.); the post has its other categories.";
    QTest::newRow("categories not listed: the post keeps the site's default")
        << "category-list" << category_warned
        << QStringLiteral("WARNING - The post was published without its categories")
        << "The post was published without its categories: the site did not list its categories (HTTP "
           "500, Database error.).";
    QTest::newRow("content without tags: nothing to say")
        << "no-tags"
        << QStringList{"step 1", "post stored", "step 2", "step 3", "published publish", "finished"} << ""
        << "";
}

void TestPublishingRun::failures() {
    QFETCH(QString, failure);
    QFETCH(QStringList, events);
    QFETCH(QString, logged);
    QFETCH(QString, warned);
    Publication snapshot = publication();
    if (failure == QLatin1String("password")) {
        Json target = _site->target();
        target["password"] = "wrong wrong";
        save_target(target);
    }
    if (failure == QLatin1String("media"))
        _site->on("POST", "/media", [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(500, "rest_upload_unknown_error", "The disk is full.");
        });
    if (failure == QLatin1String("link"))
        _site->on("POST", "/posts/10", [](const FakeWordpressServer::Request& request) {
            if (request.json().contains("featured_media"))
                return FakeWordpressServer::error_reply(400, "rest_invalid_featured_media",
                                                        "Invalid featured media ID.");
            return FakeWordpressServer::json_reply(200, Json{{"id", 10}});
        });
    if (failure == QLatin1String("openai"))
        _openai->set_reply(FakeOpenAiServer::error_reply(401, "Incorrect API key provided"));
    if (failure == QLatin1String("no-tags"))
        snapshot.content.erase("tags");
    long long travel = 0;
    // Both category rows give the site a Travel category and ask for Travel and News; creating
    // News is refused with HTTP 403, so the post keeps only Travel.
    if (failure.startsWith(QLatin1String("category"))) {
        travel = _site->add_category("Travel");
        snapshot.post_options["categories"] = Json::array({"Travel", "News"});
        _site->on("POST", "/categories", [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(403, "rest_cannot_create",
                                                    "Sorry, you are not allowed to create terms in this "
                                                    "taxonomy.");
        });
    }
    // When listing also fails, the post gets none of its categories and keeps the site's default,
    // id 1.
    if (failure == QLatin1String("category-list"))
        _site->on("GET", "/categories", [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(500, "db_error", "Database error.");
        });

    const Seen seen = run(make_run(snapshot, document(true)));
    QCOMPARE(seen.events, events);
    const QString expected_log =
        QString(logged).replace(QStringLiteral("{id}"), QString::number(seen.post_id));
    QVERIFY2(log_text().contains(expected_log), qPrintable(expected_log));
    // Each row expects at most one warning; an empty expectation means none at all.
    QCOMPARE(seen.warnings.size(), warned.isEmpty() ? 0 : 1);
    if (!warned.isEmpty())
        QVERIFY2(seen.warnings.first().contains(warned), qPrintable(seen.warnings.first()));
    if (failure == QLatin1String("category"))
        QCOMPARE(_site->post(seen.post_id)["categories"], Json::array({travel}));
    if (failure == QLatin1String("category-list"))
        QCOMPARE(_site->post(seen.post_id)["categories"], Json::array({1}));
    if (!seen.failure.isEmpty())
        QVERIFY(seen.link.isEmpty());
    else
        QCOMPARE(
            seen.link,
            QStringLiteral("https://%1/?p=%2").arg(QString::fromStdString(_site->host())).arg(seen.post_id));
    if (failure == QLatin1String("password")) {
        QVERIFY(seen.failure.startsWith(QStringLiteral("The WordPress site")));
        // After the refused post nothing else is tried: POST /posts is the only request.
        QCOMPARE(routes(_site->requests()), QStringList{"POST /posts"});
        return;
    }
    QVERIFY(seen.post_id > 0);
    const Json post = _site->post(seen.post_id);
    QCOMPARE(post["title"]["rendered"], Json("A week in Lisbon"));
    if (failure == QLatin1String("openai") || failure == QLatin1String("no-tags"))
        QCOMPARE(post["featured_media"], _site->media().at(0)["id"]);
    // A picture failure does not skip the tag step: the tags are listed exactly once.
    if (failure == QLatin1String("media") || failure == QLatin1String("link"))
        QCOMPARE(_site->requests_to("GET", "/tags").size(), std::size_t(1));
}

void TestPublishingRun::slow_site_leaves_the_interface_thread_free_and_stops_within_a_second() {
    // The site takes the post, then answers one byte a second.
    _site->on("POST", "/posts", [](const FakeWordpressServer::Request&) {
        FakeWordpressServer::Reply reply = FakeWordpressServer::json_reply(201, Json{{"id", 77}});
        // The extra 200 spaces sent one per second keep the reply arriving for minutes, so the run
        // is still reading it when it is stopped.
        reply.body += std::string(200, ' ');
        reply.byte_interval = std::chrono::milliseconds(1000);
        return reply;
    });
    auto publishing = make_run(publication(), document(true));
    Seen seen;
    watch(*publishing, seen);
    // At 20 ms per tick, about 75 ticks fit in the 1.5-second wait. Requiring at least 30 shows
    // the test's thread was not blocked by the run.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    publishing->start(_pool);
    // Waits until the POST /posts has reached the site, so the run is known to be stuck reading
    // its slow reply.
    QVERIFY(QTest::qWaitFor([&] { return !_site->requests().empty(); }, 10000));
    QTest::qWait(1500);
    // The interface thread's event loop kept turning while the answer trickled.
    QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
    QVERIFY(!seen.finished());

    QElapsedTimer clock;
    clock.start();
    // stop must interrupt the pending read: "finished" has to arrive within two seconds of the
    // call, far sooner than the reply would end.
    publishing->stop();
    QVERIFY(QTest::qWaitFor([&] { return seen.finished(); }, 5000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // The worker must also leave the pool shortly after, so no job outlives the test.
    QVERIFY(_pool.waitForDone(1000));
    // A stopped run is no failure, and it went no further than the post.
    QCOMPARE(seen.events, (QStringList{"step 1", "finished"}));
    QVERIFY(_site->requests_to("POST", "/media").empty());
    disconnect(publishing.get(), nullptr, &_receiver, nullptr);
}

QTEST_GUILESS_MAIN(TestPublishingRun)
#include "test_publishing_run.moc"
