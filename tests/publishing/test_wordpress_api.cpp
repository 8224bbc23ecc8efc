// The WordPress client against a fake WordPress 6 site on 127.0.0.1.
#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "fakes/FakeWordpressServer.h"
#include "net/HttpError.h"
#include "publishing/PictureFile.h"
#include "publishing/WordpressAnswerError.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>
#include <sys/stat.h>

namespace {
Json parsed(const QString& text) {
    return Json::parse(text.toStdString());
}

Json fields(const std::string& title, const std::string& content) {
    Json params = Json::object();
    params["title"] = title;
    params["content"] = content;
    return params;
}

std::vector<long long> ids_of(const Json& list) {
    std::vector<long long> ids;
    for (const Json& id : list)
        ids.push_back(id.get<long long>());
    return ids;
}

// What the log received since the watch was made.
class LogWatch {
  public:
    LogWatch() : _start(QFile(Logger::instance().file_path()).size()) {}
    QString since() const {
        QFile log(Logger::instance().file_path());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        log.seek(_start);
        return QString::fromUtf8(log.readAll());
    }

  private:
    qint64 _start;
};
} // namespace

class TestWordpressApi : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void client_sends_basic_credentials_to_the_base_address();
    void site_addresses_and_redirects_data();
    void site_addresses_and_redirects();
    void create_post_returns_the_site_record();
    void create_post_slug_data();
    void create_post_slug();
    void create_post_parameter_rules_data();
    void create_post_parameter_rules();
    void create_post_failures_give_an_empty_post_data();
    void create_post_failures_give_an_empty_post();

    void get_post_reads_the_asked_id();
    void get_post_of_zero_sends_nothing();
    void get_post_failures_data();
    void get_post_failures();

    void update_post_sends_the_fields_unchanged();
    void update_post_of_an_unreadable_post_data();
    void update_post_of_an_unreadable_post();
    void update_post_answer_without_id_is_an_empty_post();
    void update_post_transport_failure_is_raised();
    void link_media_to_post_sets_the_featured_media();

    void delete_post_moves_the_post_to_the_trash();

    void post_term_creates_or_finds_the_term_data();
    void post_term_creates_or_finds_the_term();
    void post_term_of_an_unreachable_site_logs_and_gives_nothing();
    void get_term_matches_the_exact_name();
    void get_terms_reads_every_page_with_plain_lower_case_names();
    void decode_html_data();
    void decode_html();

    void post_media_uploads_the_first_readable_picture();
    void post_media_without_any_upload_gives_nothing();
    void pictures_leave_only_from_the_content_folder_data();
    void pictures_leave_only_from_the_content_folder();

    void create_terms_attaches_existing_and_new_tags_data();
    void create_terms_attaches_existing_and_new_tags();
    void create_terms_of_a_post_that_cannot_be_read_pays_for_nothing();
    void create_terms_description_failure_is_raised();
    void create_terms_refused_link_is_logged();

  private:
    WordpressApi api() { return WordpressApi(_site->target()); }
    // A client whose every request fails to connect.
    Json down_target();

    std::unique_ptr<FakeWordpressServer> _site;
    std::unique_ptr<FakeWordpressServer> _down;
    QTemporaryDir _pictures;
};

void TestWordpressApi::initTestCase() {
    TestEnvironment::require_scratch_home();
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    _down = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_down->is_running(), _down->error().c_str());
    _down->stop();
    QVERIFY(_pictures.isValid());
}

void TestWordpressApi::init() {
    _site->reset();
}

Json TestWordpressApi::down_target() {
    return _down->target();
}

void TestWordpressApi::client_sends_basic_credentials_to_the_base_address() {
    Json target = _site->target();
    target["user"] = "Zoë";
    target["password"] = "p:ss wörd";
    WordpressApi client(target);
    QCOMPARE(client.api_url,
             QStringLiteral("https://%1/wp-json/wp/v2").arg(QString::fromStdString(_site->host())));
    QCOMPARE(client.post_type, QStringLiteral("posts"));
    QCOMPARE(client.post_status, QStringLiteral("publish"));
    client.get_terms(QStringLiteral("tags"));
    const auto request = _site->requests().at(0);
    // Base64 of the UTF-8 bytes of "Zoë:p:ss wörd", padded.
    QCOMPARE(request.header("Authorization"), std::string("Basic Wm/DqzpwOnNzIHfDtnJk"));
    QCOMPARE(request.path, std::string("/tags"));
}

void TestWordpressApi::create_post_returns_the_site_record() {
    WordpressApi client = api();
    Json params = fields("R&D notes", "Body text");
    params["excerpt"] = "Short";
    params["status"] = "draft";
    const Post post = client.create_post(params);
    QVERIFY(post.id.has_value());
    QCOMPARE(post.title.value(), QStringLiteral("R&amp;D notes"));
    QCOMPARE(post.content.value(), QStringLiteral("<p>Body text</p>\n"));
    QCOMPARE(post.excerpt.value(), QStringLiteral("<p>Short</p>\n"));
    QCOMPARE(post.categories.value(), std::vector<long long>{1});
    QCOMPARE(post.tags.value(), std::vector<long long>{});
    QCOMPARE(post.featured_media.value(), 0LL);

    const auto sent = _site->requests_to("POST", "/posts").at(0);
    QCOMPARE(sent.header("Content-Type"), std::string("application/json"));
    QCOMPARE(sent.json()["status"], Json("draft"));
    QCOMPARE(sent.json()["excerpt"], Json("Short"));
    QCOMPARE(_site->post(*post.id)["status"], Json("draft"));
}

void TestWordpressApi::create_post_slug_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("slug");
    QTest::newRow("two spaces give two hyphens") << "Hello  World"
                                                 << "Hello--World";
    QTest::newRow("case and punctuation stay") << "Why C++ Rocks!"
                                               << "Why-C++-Rocks!";
    QTest::newRow("only spaces change") << " tab\there "
                                        << "-tab\there-";
    QTest::newRow("non-ASCII text stays") << "Crème brûlée"
                                          << "Crème-brûlée";
}

void TestWordpressApi::decode_html_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("named references") << "Cats &amp; Dogs &lt;b&gt; &quot;x&quot; &apos;"
                                      << "Cats & Dogs <b> \"x\" '";
    QTest::newRow("decimal and hexadecimal")
        << "Caf&#233; &#xE9; &#X1F600;" << QStringLiteral("Caf\u00e9 \u00e9 \U0001F600");
    QTest::newRow("a '#' without digits stays") << "a&#;b &#x; &#"
                                                << "a&#;b &#x; &#";
    QTest::newRow("code points out of range stay") << "&#0; &#1114112; &#xFFFFFFFFF;"
                                                   << "&#0; &#1114112; &#xFFFFFFFFF;";
    QTest::newRow("unknown or unterminated stay") << "&eacute; &; & alone &amp"
                                                  << "&eacute; &; & alone &amp";
}

void TestWordpressApi::decode_html() {
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(WordpressApi::decode_html(text), decoded);
}

void TestWordpressApi::create_post_slug() {
    QFETCH(QString, title);
    QFETCH(QString, slug);
    WordpressApi client = api();
    QVERIFY(client.create_post(fields(title.toStdString(), "x")).id);
    const Json sent = _site->requests_to("POST", "/posts").at(0).json();
    QCOMPARE(QString::fromStdString(sent["slug"].get<std::string>()), slug);
    QCOMPARE(QString::fromStdString(sent["title"].get<std::string>()), title);
}

void TestWordpressApi::create_post_parameter_rules_data() {
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("message");
    QTest::newRow("no title") << "{\"content\": \"x\"}"
                              << "Parameter 'title' is required";
    QTest::newRow("no content") << "{\"title\": \"x\"}"
                                << "Parameter 'content' is required";
    QTest::newRow("title not text") << "{\"title\": 3, \"content\": \"x\"}"
                                    << "Parameter 'title' should be of type text";
    QTest::newRow("empty title") << "{\"title\": \"\", \"content\": \"x\"}"
                                 << "Parameter 'title' has an invalid value";
    QTest::newRow("null content") << "{\"title\": \"t\", \"content\": null}"
                                  << "Parameter 'content' should be of type text";
    QTest::newRow("author zero") << "{\"title\": \"t\", \"content\": \"x\", \"author_id\": 0}"
                                 << "Parameter 'author_id' has an invalid value";
    QTest::newRow("author as text") << "{\"title\": \"t\", \"content\": \"x\", \"author_id\": \"3\"}"
                                    << "Parameter 'author_id' should be of type integer";
    QTest::newRow("media as boolean") << "{\"title\": \"t\", \"content\": \"x\", \"featured_media\": true}"
                                      << "Parameter 'featured_media' should be of type integer";
    QTest::newRow("media negative") << "{\"title\": \"t\", \"content\": \"x\", \"featured_media\": -4}"
                                    << "Parameter 'featured_media' has an invalid value";
    QTest::newRow("title checked before content") << "{\"content\": 5}"
                                                  << "Parameter 'title' is required";
    QTest::newRow("other parameters pass unchecked") << "{\"title\": \"t\", \"content\": \"\", \"mood\": [1]}"
                                                     << "";
}

void TestWordpressApi::create_post_parameter_rules() {
    QFETCH(QString, params);
    QFETCH(QString, message);
    WordpressApi client = api();
    QString raised;
    try {
        client.create_post(parsed(params));
    } catch (const std::invalid_argument& error) {
        raised = QString::fromUtf8(error.what());
    }
    QCOMPARE(raised, message);
    QCOMPARE(_site->requests().size(), message.isEmpty() ? std::size_t(1) : std::size_t(0));
}

void TestWordpressApi::create_post_failures_give_an_empty_post_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("logged");
    QTest::newRow("bad credentials") << "credentials"
                                     << "Cannot create post: HTTP 401 rest_not_logged_in";
    QTest::newRow("site down") << "down"
                               << "Cannot create post: ";
    QTest::newRow("answer not JSON")
        << "html"
        << "Cannot create post: the WordPress site answered HTTP 200 with something";
    QTest::newRow("unknown post type") << "type"
                                       << "Cannot create post: HTTP 404 rest_no_route";
}

void TestWordpressApi::create_post_failures_give_an_empty_post() {
    QFETCH(QString, failure);
    QFETCH(QString, logged);
    Json target = _site->target();
    if (failure == QLatin1String("credentials"))
        target["password"] = "wrong";
    if (failure == QLatin1String("down"))
        target = down_target();
    if (failure == QLatin1String("type"))
        target["post_type"] = "recipes";
    if (failure == QLatin1String("html"))
        _site->on("POST", "/posts", [](const FakeWordpressServer::Request&) {
            FakeWordpressServer::Reply reply;
            reply.body = "<html>maintenance</html>";
            reply.content_type = "text/html";
            return reply;
        });
    const LogWatch log;
    WordpressApi client(target);
    QVERIFY(client.create_post(fields("t", "c")).is_empty());
    QVERIFY2(log.since().contains(logged), qPrintable(log.since()));
    QVERIFY(!log.since().contains(QStringLiteral("Basic ")));
    QVERIFY(_site->posts().empty());
}

void TestWordpressApi::get_post_reads_the_asked_id() {
    Json existing = fields("Kept", "Text");
    existing["tags"] = Json::array();
    const long long id = _site->add_post(existing);
    WordpressApi client = api();
    const auto post = client.get_post(id);
    QVERIFY(post.has_value());
    QCOMPARE(post->id.value(), id);
    QCOMPARE(post->title.value(), QStringLiteral("Kept"));
    QVERIFY(!post->featured_media.has_value());
    QCOMPARE(_site->requests().at(0).method, std::string("GET"));
    QCOMPARE(_site->requests().at(0).path, "/posts/" + std::to_string(id));
}

void TestWordpressApi::get_post_of_zero_sends_nothing() {
    WordpressApi client = api();
    QVERIFY(!client.get_post(0).has_value());
    QVERIFY(!client.get_post(-3).has_value());
    QVERIFY(_site->requests().empty());
}

void TestWordpressApi::get_post_failures_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("raised");
    QTest::newRow("missing post")
        << "missing"
        << "not found: cannot find post with id :77 in your wordpress remote website";
    QTest::newRow("refused credentials")
        << "credentials"
        << "not found: cannot find post with id :77 in your wordpress remote website";
    QTest::newRow("status other than 200 with an id")
        << "status"
        << "connexion: cannot connect to your wordpress website";
    QTest::newRow("answer not JSON") << "html"
                                     << "answer";
    QTest::newRow("site down") << "down"
                               << "transport";
}

void TestWordpressApi::get_post_failures() {
    QFETCH(QString, failure);
    QFETCH(QString, raised);
    Json target = _site->target();
    if (failure == QLatin1String("credentials"))
        target["user"] = "intruder";
    if (failure == QLatin1String("down"))
        target = down_target();
    if (failure == QLatin1String("status") || failure == QLatin1String("html"))
        _site->on("GET", "/posts/77", [failure](const FakeWordpressServer::Request&) {
            if (failure == QLatin1String("html")) {
                FakeWordpressServer::Reply reply;
                reply.status = 502;
                reply.body = "Bad gateway";
                return reply;
            }
            Json body = Json::object();
            body["id"] = 77;
            return FakeWordpressServer::json_reply(500, body);
        });
    WordpressApi client(target);
    QString caught;
    try {
        client.get_post(77);
    } catch (const WordpressApiPostNotFound& error) {
        caught = QStringLiteral("not found: ") + error.text();
        QCOMPARE(error.id, 77LL);
    } catch (const WordpressApiConnexionError& error) {
        caught = QStringLiteral("connexion: ") + error.text();
    } catch (const WordpressAnswerError&) {
        caught = QStringLiteral("answer");
    } catch (const HttpError&) {
        caught = QStringLiteral("transport");
    }
    QCOMPARE(caught, raised);
}

void TestWordpressApi::update_post_sends_the_fields_unchanged() {
    const long long id = _site->add_post(fields("Old title", "Old"));
    WordpressApi client = api();
    Json update = Json::object();
    update["title"] = "New  title";
    update["status"] = "pending";
    const PostResult result = client.update_post(id, update);
    QVERIFY(result.has_post());
    QCOMPARE(result.id().value(), id);
    QCOMPARE(result.post().title.value(), QStringLiteral("New  title"));
    const auto sent = _site->requests();
    QCOMPARE(sent.size(), std::size_t(2));
    QCOMPARE(sent[0].method + " " + sent[0].path, "GET /posts/" + std::to_string(id));
    QCOMPARE(sent[1].method + " " + sent[1].path, "POST /posts/" + std::to_string(id));
    QCOMPARE(sent[1].json(), update); // no slug, nothing added
    QCOMPARE(_site->post(id)["status"], Json("pending"));
}

void TestWordpressApi::update_post_of_an_unreadable_post_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("kind");
    QTest::newRow("missing post") << "missing" << int(PostResult::Kind::False);
    QTest::newRow("refused credentials") << "credentials" << int(PostResult::Kind::False);
    QTest::newRow("site down") << "down" << int(PostResult::Kind::Nothing);
    QTest::newRow("empty id") << "zero" << int(PostResult::Kind::False);
}

void TestWordpressApi::update_post_of_an_unreadable_post() {
    QFETCH(QString, failure);
    QFETCH(int, kind);
    Json target = failure == QLatin1String("down") ? down_target() : _site->target();
    if (failure == QLatin1String("credentials"))
        target["password"] = "nope";
    WordpressApi client(target);
    const LogWatch log;
    const PostResult result =
        client.update_post(failure == QLatin1String("zero") ? 0 : 404, fields("t", "c"));
    QCOMPARE(int(result.kind()), kind);
    QVERIFY(_site->requests_to("POST", "/posts/404").empty());
    if (failure != QLatin1String("zero"))
        QVERIFY(log.since().contains(QStringLiteral(" - ERROR - ")));
}

void TestWordpressApi::update_post_answer_without_id_is_an_empty_post() {
    const long long id = _site->add_post(fields("t", "c"));
    WordpressApi client = api();
    Json update = Json::object();
    update["status"] = "archived"; // refused by the site with an error object
    const PostResult result = client.update_post(id, update);
    QVERIFY(result.has_post());
    QVERIFY(result.post().is_empty());
    QCOMPARE(client.last_answer().status, 400L);
    QCOMPARE(client.last_answer().code, QStringLiteral("rest_invalid_param"));
}

void TestWordpressApi::update_post_transport_failure_is_raised() {
    const long long id = _site->add_post(fields("t", "c"));
    const std::string path = "/posts/" + std::to_string(id);
    _site->on("POST", path, [](const FakeWordpressServer::Request&) {
        FakeWordpressServer::Reply reply;
        reply.body = "Fatal error: out of memory";
        reply.content_type = "text/html";
        return reply;
    });
    WordpressApi client = api();
    QVERIFY_THROWS_EXCEPTION(WordpressAnswerError, client.update_post(id, fields("t", "c")));
}

void TestWordpressApi::link_media_to_post_sets_the_featured_media() {
    const long long id = _site->add_post(fields("t", "c"));
    const QString picture = _pictures.filePath(QStringLiteral("featured.png"));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG fake picture");
    file.close();
    WordpressApi client = api();
    const auto media = client.post_media({ImageEntry{QStringLiteral("image_1.jpg"), picture, true}});
    QVERIFY(media && media->id);
    const PostResult result = client.link_media_to_post(id, *media->id);
    QCOMPARE(result.post().featured_media.value(), *media->id);
    QCOMPARE(_site->post(id)["featured_media"], Json(*media->id));
    Json only = Json::object();
    only["featured_media"] = *media->id;
    QCOMPARE(_site->requests_to("POST", "/posts/" + std::to_string(id)).at(0).json(), only);
}

void TestWordpressApi::delete_post_moves_the_post_to_the_trash() {
    const long long id = _site->add_post(fields("Doomed", "c"));
    WordpressApi client = api();
    const auto deleted = client.delete_post(id);
    QVERIFY(deleted.has_value());
    QCOMPARE(deleted->title.value(), QStringLiteral("Doomed"));
    QCOMPARE(_site->post(id)["status"], Json("trash"));
    // The site refuses to trash it twice: nothing comes back.
    QVERIFY(!client.delete_post(id).has_value());
    QVERIFY(!client.delete_post(0).has_value());
    QVERIFY_THROWS_EXCEPTION(WordpressApiPostNotFound, client.delete_post(999));
}

void TestWordpressApi::post_term_creates_or_finds_the_term_data() {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("returned_name");
    QTest::newRow("new tag") << ""
                             << "Green tea" << true << "Green tea";
    QTest::newRow("new tag with an ampersand comes back decoded") << ""
                                                                  << "R&D" << true << "R&D";
    QTest::newRow("same name in other case exists") << "green tea"
                                                    << "Green Tea" << true << "Green Tea";
    QTest::newRow("empty name is refused") << ""
                                           << "" << false << "";
}

void TestWordpressApi::post_term_creates_or_finds_the_term() {
    QFETCH(QString, existing);
    QFETCH(QString, name);
    QFETCH(bool, created);
    QFETCH(QString, returned_name);
    const long long existing_id = existing.isEmpty() ? 0 : _site->add_tag(existing.toStdString());
    WordpressApi client = api();
    const auto term = client.post_term(name, QStringLiteral("tags"), QStringLiteral("About it."));
    QCOMPARE(term.has_value(), created);
    if (!created)
        return;
    QCOMPARE(term->name, returned_name);
    if (existing_id)
        QCOMPARE(term->id.value(), existing_id);
    const Json sent = _site->requests_to("POST", "/tags").at(0).json();
    QCOMPARE(sent["slug"], Json(WordpressApi::slug(name).toStdString()));
    QCOMPARE(sent["description"], Json("About it."));
}

void TestWordpressApi::post_term_of_an_unreachable_site_logs_and_gives_nothing() {
    WordpressApi client(down_target());
    const LogWatch log;
    QVERIFY(!client.post_term(QStringLiteral("tea"), QStringLiteral("tags"), QString()).has_value());
    QVERIFY(log.since().contains(QStringLiteral("term creation fail with error : ")));
}

void TestWordpressApi::get_term_matches_the_exact_name() {
    const long long id = _site->add_tag("Coffee");
    WordpressApi client = api();
    QCOMPARE(client.get_term(QStringLiteral("Coffee"), QStringLiteral("tags")), std::optional<long long>(id));
    QVERIFY(!client.get_term(QStringLiteral("coffee"), QStringLiteral("tags")).has_value());
    QVERIFY(!client.get_term(QStringLiteral("Coffee"), QString()).has_value());
    QCOMPARE(_site->requests().size(), std::size_t(2));
}

void TestWordpressApi::get_terms_reads_every_page_with_plain_lower_case_names() {
    for (int i = 0; i < 230; ++i)
        _site->add_tag("Tag " + std::to_string(1000 + i));
    _site->add_tag("R&D");
    WordpressApi client = api();
    const std::vector<Term> terms = client.get_terms(QStringLiteral("tags"));
    QCOMPARE(terms.size(), std::size_t(231));
    QCOMPARE(terms.front().name, QStringLiteral("r&d"));
    QCOMPARE(terms.back().name, QStringLiteral("tag 1229"));
    QCOMPARE(_site->requests().size(), std::size_t(3));
    QCOMPARE(_site->requests().at(2).param("page"), std::string("3"));

    WordpressApi refused(down_target());
    QVERIFY_THROWS_EXCEPTION(HttpError, refused.get_terms(QStringLiteral("tags")));
    Json wrong = _site->target();
    wrong["password"] = "x";
    QVERIFY(WordpressApi(wrong).get_terms(QStringLiteral("tags")).empty());
}

void TestWordpressApi::post_media_uploads_the_first_readable_picture() {
    const QString second = _pictures.filePath(QStringLiteral("second.png"));
    QFile file(second);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'p'));
    file.close();
    WordpressApi client = api();
    const LogWatch log;
    const auto media = client.post_media(
        {ImageEntry{QStringLiteral("image_1.jpg"), _pictures.filePath(QStringLiteral("gone.png")), true},
         ImageEntry{QStringLiteral("image_2.jpg"), second, false}});
    QVERIFY(media && media->id);
    QVERIFY(log.since().contains(QStringLiteral("cannot upload the picture image_1.jpg")));
    const auto uploads = _site->requests_to("POST", "/media");
    QCOMPARE(uploads.size(), std::size_t(1));
    const auto& part = uploads.at(0).files.at(0);
    QCOMPARE(part.name, std::string("file"));
    QCOMPARE(part.filename, std::string("image_2.jpg"));
    QCOMPARE(part.content_type, std::string("image/jpeg")); // whatever the picture's real format
    QCOMPARE(part.content.size(), std::size_t(2048));
    QCOMPARE(_site->media().at(0)["id"], Json(*media->id));
}

void TestWordpressApi::post_media_without_any_upload_gives_nothing() {
    WordpressApi client = api();
    QVERIFY(!client.post_media({}).has_value());
    const QString empty = _pictures.filePath(QStringLiteral("empty.png"));
    QFile file(empty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty file is refused by the site (no data), a missing one never leaves.
    QVERIFY(
        !client
             .post_media({ImageEntry{QStringLiteral("a.jpg"), empty, true},
                          ImageEntry{QStringLiteral("b.jpg"), QStringLiteral("/nonexistent/b.png"), false}})
             .has_value());
    QCOMPARE(_site->requests().size(), std::size_t(1));
}

void TestWordpressApi::pictures_leave_only_from_the_content_folder_data() {
    // path: where the document says the picture is; "{folder}" is the content's
    // picture folder. direct: handed to post_media without the folder check.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("the content's own picture") << "{folder}/image_1.png" << false << true;
    QTest::newRow("a path kept from a former home")
        << "/home/gone/.quillory/article/contents/images/c1/image_1.png" << false << true;
    QTest::newRow("a file elsewhere") << "/etc/passwd" << false << false;
    QTest::newRow("a way out by ..") << "{folder}/../outside.png" << false << false;
    QTest::newRow("a link that leaves the folder") << "{folder}/link.png" << false << false;
    QTest::newRow("another content's picture") << "{folder}/../c2/image_1.png" << false << false;
    QTest::newRow("a device") << "/dev/zero" << false << false;
    QTest::newRow("a device, unchecked") << "/dev/zero" << true << false;
    QTest::newRow("a fifo in the folder") << "{folder}/pipe.png" << false << false;
    QTest::newRow("a fifo, unchecked") << "{folder}/pipe.png" << true << false;
    QTest::newRow("larger than the bound") << "{folder}/huge.png" << false << false;
}

void TestWordpressApi::pictures_leave_only_from_the_content_folder() {
    QFETCH(QString, path);
    QFETCH(bool, direct);
    QFETCH(bool, uploaded);
    const QString folder = ContentManager::images_directory(QStringLiteral("article"), QStringLiteral("c1"));
    const QString other = ContentManager::images_directory(QStringLiteral("article"), QStringLiteral("c2"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(other));
    const QByteArray picture(3000, 'p');
    for (const QString& name :
         {folder + QStringLiteral("/image_1.png"), other + QStringLiteral("/image_1.png"),
          folder + QStringLiteral("/../outside.png")}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(picture);
    }
    QFile::remove(folder + QStringLiteral("/link.png"));
    QVERIFY(QFile::link(folder + QStringLiteral("/../outside.png"), folder + QStringLiteral("/link.png")));
    QFile::remove(folder + QStringLiteral("/pipe.png"));
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.png")).constData(), 0600), 0);
    QFile huge(folder + QStringLiteral("/huge.png"));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(PictureFile::MAX_BYTES + 1));
    huge.close();

    const ImageEntry entry{QStringLiteral("image_1.jpg"),
                           QString(path).replace(QStringLiteral("{folder}"), folder), true};
    Json document = Json::object();
    document["content_type"] = "article";
    document["content_id"] = "c1";
    document["images"] = Json::array({entry.to_json()});
    const std::vector<ImageEntry> chosen =
        direct ? std::vector<ImageEntry>{entry} : PictureFile::chosen(document);
    WordpressApi client = api();
    const auto media = client.post_media(chosen);
    QCOMPARE(media.has_value(), uploaded);
    const auto uploads = _site->requests_to("POST", "/media");
    QCOMPARE(uploads.size(), std::size_t(uploaded ? 1 : 0));
    if (uploaded)
        QCOMPARE(QByteArray::fromStdString(uploads.at(0).files.at(0).content), picture);
    delete_path(QFileInfo(folder).absolutePath());
}

void TestWordpressApi::create_terms_attaches_existing_and_new_tags_data() {
    QTest::addColumn<QStringList>("site_tags");
    QTest::addColumn<QString>("tags_text");
    QTest::addColumn<QStringList>("described");
    QTest::addColumn<QStringList>("attached");
    QTest::newRow("new and existing tags")
        << QStringList{QStringLiteral("seo")} << "seo, Marketing" << QStringList{QStringLiteral("Marketing")}
        << QStringList{QStringLiteral("seo"), QStringLiteral("Marketing")};
    QTest::newRow("existing tag written with capitals costs nothing")
        << QStringList{QStringLiteral("seo")} << "SEO" << QStringList{} << QStringList{QStringLiteral("seo")};
    QTest::newRow("white space and # do not make a second tag")
        << QStringList{} << " #travel , travel,# Travel#" << QStringList{QStringLiteral("travel")}
        << QStringList{QStringLiteral("travel")};
    QTest::newRow("empty pieces are skipped")
        << QStringList{} << "alpha,, beta," << QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}
        << QStringList{QStringLiteral("alpha"), QStringLiteral("beta")};
    QTest::newRow("empty text clears the post's tags")
        << QStringList{QStringLiteral("old")} << "" << QStringList{} << QStringList{};
    QTest::newRow("site names come back HTML-escaped")
        << QStringList{QStringLiteral("R&D")} << "r&d" << QStringList{}
        << QStringList{QStringLiteral("R&amp;D")};
    QTest::newRow("site has every tag")
        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << "a, b" << QStringList{}
        << QStringList{QStringLiteral("a"), QStringLiteral("b")};
}

void TestWordpressApi::create_terms_attaches_existing_and_new_tags() {
    QFETCH(QStringList, site_tags);
    QFETCH(QString, tags_text);
    QFETCH(QStringList, described);
    QFETCH(QStringList, attached);
    // Enough tags that the site lists them on more than one page.
    for (int i = 0; i < 120; ++i)
        _site->add_tag("filler " + std::to_string(i));
    for (const QString& name : site_tags)
        _site->add_tag(name.toStdString());
    Json old = fields("Post", "c");
    old["tags"] = Json::array({_site->tags().at(0)["id"]});
    const long long post_id = _site->add_post(old);

    WordpressApi client = api();
    QStringList asked;
    Json seen_params;
    client.describe_term = [&](const QString& name, const Json& params) {
        asked << name;
        seen_params = params;
        return QStringLiteral("About ") + name;
    };
    Json params = Json::object();
    params["seo"] = true;
    Json terms = Json::object();
    terms["tags"] = tags_text.toStdString();
    const PostResult result = client.create_terms(post_id, terms, params);
    QCOMPARE(asked, described);
    if (!described.isEmpty())
        QCOMPARE(seen_params, params);
    QVERIFY(result.has_post());
    QCOMPARE(result.id().value(), post_id);

    QStringList names;
    for (const long long id : ids_of(_site->post(post_id)["tags"]))
        for (const Json& tag : _site->tags())
            if (tag["id"] == id)
                names << QString::fromStdString(tag["name"].get<std::string>());
    QCOMPARE(names, attached);
    for (const QString& name : described) {
        bool found = false;
        for (const Json& tag : _site->tags())
            found = found || (tag["name"] == name.toStdString() &&
                              tag["description"] == "About " + name.toStdString());
        QVERIFY2(found, qPrintable(name));
    }
}

void TestWordpressApi::create_terms_of_a_post_that_cannot_be_read_pays_for_nothing() {
    WordpressApi client = api();
    int descriptions = 0;
    client.describe_term = [&](const QString&, const Json&) {
        ++descriptions;
        return QString();
    };
    Json terms = Json::object();
    terms["tags"] = "one, two";
    QCOMPARE(int(client.create_terms(0, terms, Json::object()).kind()), int(PostResult::Kind::False));
    QVERIFY_THROWS_EXCEPTION(WordpressApiPostNotFound, client.create_terms(4242, terms, Json::object()));
    QCOMPARE(descriptions, 0);
    QVERIFY(_site->requests_to("POST", "/tags").empty());
    QVERIFY(_site->tags().empty());
}

void TestWordpressApi::create_terms_description_failure_is_raised() {
    const long long post_id = _site->add_post(fields("Post", "c"));
    WordpressApi client = api();
    client.describe_term = [](const QString& name, const Json&) -> QString {
        if (name == QLatin1String("second"))
            throw TextCompletionApiError("bad key");
        return QStringLiteral("fine");
    };
    Json terms = Json::object();
    terms["tags"] = "first, second, third";
    QVERIFY_THROWS_EXCEPTION(TextCompletionApiError, client.create_terms(post_id, terms, Json::object()));
    // The tag made before the failure stays on the site; the post is not touched.
    QCOMPARE(_site->tags().size(), std::size_t(1));
    QCOMPARE(_site->tags().at(0)["name"], Json("first"));
    QVERIFY(_site->requests_to("POST", "/posts/" + std::to_string(post_id)).empty());
}

void TestWordpressApi::create_terms_refused_link_is_logged() {
    const long long post_id = _site->add_post(fields("Post", "c"));
    _site->on("POST", "/posts/" + std::to_string(post_id), [](const FakeWordpressServer::Request&) {
        return FakeWordpressServer::error_reply(403, "rest_cannot_edit",
                                                "Sorry, you are not allowed to edit this post.");
    });
    WordpressApi client = api();
    client.describe_term = [](const QString&, const Json&) { return QStringLiteral("d"); };
    Json terms = Json::object();
    terms["tags"] = "solo";
    const LogWatch log;
    const PostResult result = client.create_terms(post_id, terms, Json::object());
    QCOMPARE(int(result.kind()), int(PostResult::Kind::Nothing));
    QVERIFY2(log.since().contains(QStringLiteral("ERROR - cannot link tags to post ")),
             qPrintable(log.since()));
    QVERIFY(log.since().contains(QStringLiteral("rest_cannot_edit")));
}

void TestWordpressApi::site_addresses_and_redirects_data() {
    QTest::addColumn<QString>("host");     // %1: the fake's 127.0.0.1:port
    QTest::addColumn<QString>("folder");   // where the site lives on the server
    QTest::addColumn<QString>("moved_to"); // where requests outside it are sent; %1 as above
    QTest::addColumn<bool>("published");
    QTest::addColumn<int>("outside"); // requests that came outside the site
    QTest::addColumn<QString>("why"); // part of the reason when nothing was published
    const QString other_host = QStringLiteral("https://localhost:%2/blog");
    QTest::newRow("bare host, as stored before") << "%1"
                                                 << ""
                                                 << "" << true << 0 << "";
    QTest::newRow("full address") << "https://%1"
                                  << ""
                                  << "" << true << 0 << "";
    QTest::newRow("full address and slash") << " https://%1/ "
                                            << ""
                                            << "" << true << 0 << "";
    QTest::newRow("sub-folder") << "https://%1/blog/"
                                << "/blog"
                                << "" << true << 0 << "";
    QTest::newRow("sub-folder without scheme") << "%1/blog"
                                               << "/blog"
                                               << "" << true << 0 << "";
    QTest::newRow("moved within the site, followed once") << "%1"
                                                          << "/blog"
                                                          << "https://%1/blog" << true << 1 << "";
    QTest::newRow("moved to another host, password kept")
        << "%1"
        << "/blog" << other_host << false << 1 << "another address";
    QTest::newRow("redirect loop") << "%1"
                                   << "/blog"
                                   << "https://%1/elsewhere" << false << 4 << "more than 3 times";
    QTest::newRow("plain http to a public host") << "http://example.com"
                                                 << ""
                                                 << "" << false << 0 << "https://";
}

// The site address in any of the forms users write, and redirects: followed
// within the site (later requests go straight there), never with the password
// to another host, never for ever.
void TestWordpressApi::site_addresses_and_redirects() {
    QFETCH(QString, host);
    QFETCH(QString, folder);
    QFETCH(QString, moved_to);
    QFETCH(bool, published);
    QFETCH(int, outside);
    QFETCH(QString, why);
    const QString site = QString::fromStdString(_site->host());
    _site->move_site(folder.toStdString(), moved_to.arg(site).arg(_site->port()).toStdString());
    Json target = _site->target();
    target["host"] = to_std(host.arg(site));
    WordpressApi client(target);
    const Post post = client.create_post(fields("Addresses", "body"));
    QCOMPARE(!post.is_empty(), published);
    if (published) {
        // The next request knows where the site is.
        QVERIFY(client.create_post(fields("Again", "body")).id);
        QCOMPARE(_site->posts().size(), std::size_t(2));
    } else {
        const WordpressAnswer& answer = client.last_answer();
        const QString reason = answer.message + answer.transport_error;
        QVERIFY2(reason.contains(why), qPrintable(reason));
        QVERIFY(_site->posts().empty());
    }
    QCOMPARE(static_cast<int>(_site->requests_outside().size()), outside);
}

QTEST_GUILESS_MAIN(TestWordpressApi)
#include "test_wordpress_api.moc"
