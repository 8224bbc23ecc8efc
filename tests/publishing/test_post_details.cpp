// What a publication sends beside the post's text: the body as block markup
// when the target asks for it, the picture's alternative text and title, and
// the SEO fields of the plug-ins a site shows; run as the workspace runs it,
// against a fake WordPress site.
#include <QFloat16>

#include "core/Utils.h"
#include "fakes/FakeWordpressServer.h"
#include "publishing/BlockMarkup.h"
#include "publishing/MediaDetails.h"
#include "publishing/SeoMeta.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "workspace/PublishingRun.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtTest>

namespace {
const QString CONF = QStringLiteral("My Site");
const QString CONTENT_ID = QStringLiteral("details-1");
const std::string YOAST_DESCRIPTION = SeoMeta::YOAST_DESCRIPTION;
const std::string YOAST_KEYWORD = SeoMeta::YOAST_KEYWORD;
const std::string RANK_MATH_DESCRIPTION = SeoMeta::RANK_MATH_DESCRIPTION;
const std::string RANK_MATH_KEYWORDS = SeoMeta::RANK_MATH_KEYWORDS;

// What a run emitted, as seen on the test's thread.
struct Seen {
    QStringList events;
    long long post_id = 0;
    QStringList warnings;
    bool finished() const { return events.contains(QStringLiteral("finished")); }
};

QStringList routes(const std::vector<FakeWordpressServer::Request>& requests) {
    QStringList list;
    for (const auto& request : requests)
        list << QString::fromStdString(request.method + " " + request.path);
    return list;
}

// A text field of a multipart request, or nothing when it was not sent.
std::optional<std::string> form_field(const FakeWordpressServer::Request& request, const std::string& name) {
    for (const auto& part : request.files)
        if (part.name == name && part.filename.empty())
            return part.content;
    return std::nullopt;
}

std::vector<std::string> split(const QString& keys) {
    std::vector<std::string> list;
    for (const QString& key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        list.push_back(key.toStdString());
    return list;
}
} // namespace

class TestPostDetails : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void body_as_block_markup_data();
    void body_as_block_markup();
    void alt_text_is_shortened_at_a_word_data();
    void alt_text_is_shortened_at_a_word();
    void picture_details_of_the_content_data();
    void picture_details_of_the_content();
    void picture_gets_alt_text_and_title_data();
    void picture_gets_alt_text_and_title();
    void seo_fields_go_where_the_site_shows_them_data();
    void seo_fields_go_where_the_site_shows_them();

  private:
    Publication publication() const;
    Json document(bool picture_chosen) const;
    void save_target(const Json& target);
    Seen run(const Publication& snapshot, const Json& stored);

    std::unique_ptr<FakeWordpressServer> _site;
    QThreadPool _pool;
    QObject _receiver;
};

void TestPostDetails::initTestCase() {
    TestEnvironment::require_scratch_home();
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    const QString folder = ContentManager::images_directory(QStringLiteral("article"), CONTENT_ID);
    QVERIFY(QDir().mkpath(folder));
    QFile picture(folder + QStringLiteral("/tram.png"));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write(QByteArray(64, 'x'));
}

void TestPostDetails::init() {
    _site->reset();
    save_target(_site->target());
}

// Without tags: no text completion is needed.
Publication TestPostDetails::publication() const {
    Publication snapshot;
    snapshot.content["title"] = "A week in Lisbon";
    snapshot.content["body"] = "Trams, tiles and custard tarts.";
    snapshot.content["excerpt"] = "Seven days by the Tagus.";
    snapshot.content["keywords"] = "Lisbon trip, trams";
    snapshot.content_type = QStringLiteral("article");
    snapshot.target_name = QStringLiteral("wordpress");
    snapshot.target_conf = CONF;
    return snapshot;
}

Json TestPostDetails::document(bool picture_chosen) const {
    Json stored = Json::object();
    stored["content_type"] = "article";
    stored["content_id"] = to_std(CONTENT_ID);
    stored["content_name"] = "lisbon";
    Json entry = Json::object();
    entry["name"] = "tram.png";
    entry["path"] = to_std(ContentManager::images_directory(QStringLiteral("article"), CONTENT_ID) +
                           QStringLiteral("/tram.png"));
    entry["activate"] = picture_chosen;
    stored["images"] = Json::array({entry});
    return stored;
}

void TestPostDetails::save_target(const Json& target) {
    Json stored = target;
    stored["name"] = to_std(CONF);
    TargetManager manager(QStringLiteral("article/targets/wordpress/") + CONF);
    QVERIFY(manager._write(stored));
}

Seen TestPostDetails::run(const Publication& snapshot, const Json& stored) {
    auto publishing = std::make_shared<PublishingRun>(snapshot, stored, [](const Json& target) {
        return std::unique_ptr<QObject>(std::make_unique<WordpressApi>(target));
    });
    Seen seen;
    connect(publishing.get(), &PublishingRun::post_stored, &_receiver, [&seen](long long id) {
        seen.events << QStringLiteral("post stored");
        seen.post_id = id;
    });
    connect(publishing.get(), &PublishingRun::failed, &_receiver,
            [&seen](const QString& text) { seen.events << QStringLiteral("failed: ") + text; });
    connect(publishing.get(), &PublishingRun::warning, &_receiver, [&seen](const QString& text) {
        seen.events << QStringLiteral("warning");
        seen.warnings << text;
    });
    connect(publishing.get(), &PublishingRun::published, &_receiver,
            [&seen](const QString& status) { seen.events << QStringLiteral("published ") + status; });
    connect(publishing.get(), &PublishingRun::finished, &_receiver,
            [&seen] { seen.events << QStringLiteral("finished"); });
    publishing->start(_pool);
    if (!QTest::qWaitFor([&] { return seen.finished(); }, 60000))
        seen.events << QStringLiteral("timed out");
    disconnect(publishing.get(), nullptr, &_receiver, nullptr);
    return seen;
}

void TestPostDetails::body_as_block_markup_data() {
    QTest::addColumn<QString>("option"); // "absent": the key is not in the target document
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("converted");
    const QString html = QStringLiteral("<h2>Trams</h2><p>Yellow ones.</p><ul><li>28</li><li>12</li></ul>");
    QTest::newRow("target saved before the option: body as today") << "absent" << html << false;
    QTest::newRow("No: body as today") << "No" << html << false;
    QTest::newRow("Yes: html body as blocks") << "Yes" << html << true;
    QTest::newRow("Yes: plain body as paragraph blocks") << "Yes"
                                                         << "Trams.\n\nTiles." << true;
}

void TestPostDetails::body_as_block_markup() {
    QFETCH(QString, option);
    QFETCH(QString, body);
    QFETCH(bool, converted);
    Json target = _site->target();
    if (option != QLatin1String("absent"))
        target[BlockMarkup::OPTION] = to_std(option);
    save_target(target);
    Publication snapshot = publication();
    snapshot.content["body"] = to_std(body);
    const Seen seen = run(snapshot, document(false));
    QVERIFY2(seen.events.contains(QStringLiteral("published publish")), qPrintable(seen.events.join('|')));
    const std::string expected = to_std(converted ? BlockMarkup::from_body(body) : body);
    QCOMPARE(_site->raw_content(seen.post_id), expected);
    // Only the content changes: the other fields go as before.
    Json sent = _site->requests_to("POST", "/posts").at(0).json();
    QCOMPARE(sent["content"], Json(expected));
    sent.erase("content");
    const Json today{{"title", "A week in Lisbon"},
                     {"excerpt", "Seven days by the Tagus."},
                     {"status", "publish"},
                     {"slug", "A-week-in-Lisbon"}};
    QCOMPARE(sent, today);
}

void TestPostDetails::alt_text_is_shortened_at_a_word_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shortened");
    QTest::newRow("short text unchanged") << "A yellow tram" << 20 << "A yellow tram";
    QTest::newRow("exactly the limit") << "A yellow tram" << 13 << "A yellow tram";
    QTest::newRow("cut at the last word that fits")
        << "A yellow tram climbs a hill" << 16 << QStringLiteral("A yellow tram…");
    QTest::newRow("punctuation before the cut dropped")
        << "Trams, tiles, tarts and more" << 14 << QStringLiteral("Trams, tiles…");
    QTest::newRow("line breaks and runs of blanks become one space")
        << "A  yellow\n\ntram" << 30 << "A yellow tram";
    QTest::newRow("one long word is cut inside") << "Supercalifragilistic" << 8 << QStringLiteral("Superca…");
    QTest::newRow("empty") << "" << 125 << "";
}

void TestPostDetails::alt_text_is_shortened_at_a_word() {
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, shortened);
    const QString result = MediaDetails::shortened(text, limit);
    QCOMPARE(result, shortened);
    QVERIFY(result.size() <= limit);
}

void TestPostDetails::picture_details_of_the_content_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("alt_text");
    QTest::addColumn<QString>("title");
    QTest::newRow("description and title") << "{\"title\": \"Lisbon\", \"image\": \"A tram\"}"
                                           << "A tram"
                                           << "Lisbon";
    QTest::newRow("no title: the description is the title") << "{\"image\": \"A  tram\\non a hill\"}"
                                                            << "A tram on a hill"
                                                            << "A tram on a hill";
    QTest::newRow("empty title: the description is the title") << "{\"title\": \"\", \"image\": \"A tram\"}"
                                                               << "A tram"
                                                               << "A tram";
    QTest::newRow("no description") << "{\"title\": \"Lisbon\", \"image\": null}"
                                    << ""
                                    << "Lisbon";
    QTest::newRow("a content type without picture") << "{\"title\": \"Lisbon\"}"
                                                    << ""
                                                    << "Lisbon";
}

void TestPostDetails::picture_details_of_the_content() {
    QFETCH(QString, content);
    QFETCH(QString, alt_text);
    QFETCH(QString, title);
    const MediaDetails details = MediaDetails::of(Json::parse(content.toStdString()));
    QCOMPARE(details.alt_text, alt_text);
    QCOMPARE(details.title, title);
}

void TestPostDetails::picture_gets_alt_text_and_title_data() {
    QTest::addColumn<QString>("description"); // the image element's text
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("site_ignores_fields");
    QTest::addColumn<QString>("alt_text");
    QTest::addColumn<QString>("media_title");
    QTest::addColumn<QStringList>("media_routes");
    QTest::addColumn<QString>("warned");
    const QString long_description =
        QStringLiteral("A yellow wooden tram climbing the steep cobbled street of Alfama at dawn, with "
                       "laundry hanging from the balconies and the river shining far below in the haze");
    const QStringList upload{"POST /media"};
    const QStringList upload_then_item{"POST /media", "POST /media/{media}"};
    QTest::newRow("description and title sent with the upload")
        << "A yellow tram on a hill"
        << "A week in Lisbon" << false << "A yellow tram on a hill"
        << "A week in Lisbon" << upload << "";
    QTest::newRow("long description shortened at a word")
        << long_description << "A week in Lisbon" << false << MediaDetails::shortened(long_description)
        << "A week in Lisbon" << upload << "";
    QTest::newRow("site ignoring the upload's fields is told again on the item")
        << "A yellow tram"
        << "A week in Lisbon" << true << "A yellow tram"
        << "A week in Lisbon" << upload_then_item << "";
    QTest::newRow("item refused as well: the notice says so")
        << "A yellow tram"
        << "A week in Lisbon" << true << ""
        << "tram" << upload_then_item
        << "The post was published with its picture, but the site did not keep the picture's alternative "
           "text and title (HTTP 403, Sorry, you are not allowed to edit this post.). Set them in the site's "
           "media library.";
    QTest::newRow("no description: title only, no alt text") << ""
                                                             << "A week in Lisbon" << false << ""
                                                             << "A week in Lisbon" << upload << "";
}

void TestPostDetails::picture_gets_alt_text_and_title() {
    QFETCH(QString, description);
    QFETCH(QString, title);
    QFETCH(bool, site_ignores_fields);
    QFETCH(QString, alt_text);
    QFETCH(QString, media_title);
    QFETCH(QStringList, media_routes);
    QFETCH(QString, warned);
    _site->set_ignores_media_fields(site_ignores_fields);
    // The post is 10, its picture 11: ids share one sequence.
    if (!warned.isEmpty())
        _site->on("POST", "/media/11", [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(403, "rest_cannot_edit",
                                                    "Sorry, you are not allowed to edit this post.");
        });
    Publication snapshot = publication();
    snapshot.content["image"] = to_std(description);
    snapshot.content["title"] = to_std(title);
    const Seen seen = run(snapshot, document(true));
    if (warned.isEmpty())
        QCOMPARE(seen.events, (QStringList{"post stored", "published publish", "finished"}));
    else
        QCOMPARE(seen.warnings, QStringList{warned});
    QVERIFY(alt_text.size() <= MediaDetails::ALT_TEXT_LIMIT);
    const std::vector<Json> media = _site->media();
    QCOMPARE(media.size(), std::size_t(1));
    QCOMPARE(media[0]["alt_text"], Json(to_std(alt_text)));
    QCOMPARE(media[0]["title"]["rendered"], Json(to_std(media_title)));
    // The picture stays the featured one whatever became of its text.
    QCOMPARE(_site->post(seen.post_id)["featured_media"], media[0]["id"]);
    QStringList sent = routes(_site->requests()).filter(QStringLiteral("/media"));
    QCOMPARE(sent.join('|'),
             media_routes.join('|').replace(QStringLiteral("{media}"),
                                            QString::number(media[0]["id"].get<long long>())));
    // The alternative text goes with the upload only when there is one.
    const auto upload = _site->requests_to("POST", "/media").at(0);
    QCOMPARE(form_field(upload, "alt_text").has_value(), !description.isEmpty());
}

void TestPostDetails::seo_fields_go_where_the_site_shows_them_data() {
    QTest::addColumn<QString>("registered"); // meta keys the site shows, space-separated
    QTest::addColumn<bool>("drops");
    QTest::addColumn<QString>("excerpt");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("written"); // the meta written, as JSON; empty when nothing is sent
    QTest::addColumn<QString>("warned");
    const QString yoast = QString::fromStdString(YOAST_DESCRIPTION + " " + YOAST_KEYWORD);
    const QString rank_math = QString::fromStdString(RANK_MATH_DESCRIPTION + " " + RANK_MATH_KEYWORDS);
    QTest::newRow("site shows no SEO field: nothing sent, nothing said")
        << "footnotes" << false << "Seven days."
        << "Lisbon, trams"
        << ""
        << "";
    QTest::newRow("site registers no meta at all") << "" << false << "Seven days."
                                                   << "Lisbon"
                                                   << ""
                                                   << "";
    QTest::newRow("Yoast: description and first keyword")
        << "footnotes " + yoast << false << "Seven days."
        << "Lisbon trip, trams"
        << "{\"_yoast_wpseo_metadesc\": \"Seven days.\", \"_yoast_wpseo_focuskw\": \"Lisbon trip\"}"
        << "";
    QTest::newRow("Rank Math: description and every keyword")
        << rank_math << false << "Seven days."
        << "Lisbon trip, #trams, trams"
        << "{\"rank_math_description\": \"Seven days.\", \"rank_math_focus_keyword\": \"Lisbon trip,trams\"}"
        << "";
    QTest::newRow("update of a published post: Yoast too")
        << yoast << false << "Seven days."
        << "Lisbon"
        << "{\"_yoast_wpseo_metadesc\": \"Seven days.\", \"_yoast_wpseo_focuskw\": \"Lisbon\"}"
        << "";
    QTest::newRow("html excerpt written as plain text")
        << rank_math << false << "<p>Seven <b>days</b> &amp; nights.</p>"
        << ""
        << "{\"rank_math_description\": \"Seven days & nights.\"}"
        << "";
    QTest::newRow("only the description field shown")
        << QString::fromStdString(YOAST_DESCRIPTION) << false << "Seven days."
        << "Lisbon"
        << "{\"_yoast_wpseo_metadesc\": \"Seven days.\"}"
        << "";
    QTest::newRow("content without excerpt and keywords: nothing sent") << yoast << false << ""
                                                                        << ""
                                                                        << ""
                                                                        << "";
    QTest::newRow("dropped silently: the notice says so")
        << yoast << true << "Seven days."
        << "Lisbon"
        << "{\"_yoast_wpseo_metadesc\": \"Seven days.\", \"_yoast_wpseo_focuskw\": \"Lisbon\"}"
        << "The post was published, but the site did not keep its SEO description and keywords: Yoast SEO "
           "description and Yoast SEO focus keyphrase were sent but not stored.";
    QTest::newRow("refused: the notice gives the site's reason")
        << yoast << false << "Seven days."
        << ""
        << "{\"_yoast_wpseo_metadesc\": \"Seven days.\"}"
        << "The post was published, but the site did not keep its SEO description and keywords: the site "
           "refused them (HTTP 400, Invalid parameter(s): meta).";
}

void TestPostDetails::seo_fields_go_where_the_site_shows_them() {
    QFETCH(QString, registered);
    QFETCH(bool, drops);
    QFETCH(QString, excerpt);
    QFETCH(QString, keywords);
    QFETCH(QString, written);
    QFETCH(QString, warned);
    _site->set_registered_meta(split(registered), drops);
    if (QByteArray(QTest::currentDataTag()).startsWith("refused"))
        _site->on("POST", "/posts/10", [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(400, "rest_invalid_param", "Invalid parameter(s): meta");
        });
    Publication snapshot = publication();
    snapshot.content["excerpt"] = to_std(excerpt);
    snapshot.content["keywords"] = to_std(keywords);
    const bool update = QByteArray(QTest::currentDataTag()).startsWith("update");
    if (update)
        snapshot.remote_id = _site->add_post(Json{{"title", "Old title"}});
    const Seen seen = run(snapshot, document(false));
    QVERIFY(seen.post_id > 0);
    // The meta goes in a write of its own, after the post: only the site's
    // answer with the post says which fields it shows.
    std::vector<Json> meta_writes;
    for (const auto& request : _site->requests())
        if (request.method == "POST" && request.json().is_object() && request.json().contains("meta"))
            meta_writes.push_back(request.json());
    if (written.isEmpty()) {
        QVERIFY(meta_writes.empty());
    } else {
        QCOMPARE(meta_writes.size(), std::size_t(1));
        QCOMPARE(meta_writes.at(0), Json({{"meta", Json::parse(written.toStdString())}}));
        const auto last = _site->requests().back();
        QCOMPARE(last.path, "/posts/" + std::to_string(seen.post_id));
    }
    if (update)
        QCOMPARE(Json(seen.post_id), snapshot.remote_id);
    if (warned.isEmpty()) {
        QCOMPARE(seen.events, (QStringList{"post stored", "published publish", "finished"}));
        // What was written is what the site holds.
        const Json meta = _site->post(seen.post_id)["meta"];
        const Json expected = written.isEmpty() ? Json::object() : Json::parse(written.toStdString());
        for (const auto& [key, value] : expected.items())
            QCOMPARE(meta[key], value);
    } else {
        QCOMPARE(seen.events, (QStringList{"post stored", "warning", "published publish", "finished"}));
        QVERIFY2(seen.warnings.at(0).startsWith(warned), qPrintable(seen.warnings.at(0)));
    }
}

QTEST_GUILESS_MAIN(TestPostDetails)
#include "test_post_details.moc"
