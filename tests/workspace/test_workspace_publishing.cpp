// The workspace's publishing (post, featured picture, tags) against a fake
// WordPress site, and its pictures of the image element against the fake
// image service.
#include "app/PublishingPlugins.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/ProgressDialog.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentImage.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/ImageWidget.h"
#include "gui/workspace/PostOptionsWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PublishingProgress.h"
#include "images/FakeImageService.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "workspace/ContentSession.h"
#include "workspace/WorkspaceFixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <initializer_list>
#include <utility>

using namespace workspace_fixture;

namespace {
// Stored as the configuration's "name" and as the last part of its file path under
// article/targets/wordpress/; documents point at it through target_conf, and the categories
// message quotes it back.
const QString CONF = QStringLiteral("My Site"); // capitals and a space, found as written
// Expected warning when either the text or the target configuration is missing; it is compared
// word for word, so the application's wording and this string must match exactly.
const QString NOTHING_TO_PUBLISH =
    QStringLiteral("To successfully publish content, please ensure that you have created the content and "
                   "selected a specific target or audience.");
// Compared word for word with the warning shown for a target name that has no publisher.
const QString NO_TARGET = QStringLiteral("You need to select a target before hit the publish button");
// Upper bound for every wait on the fakes; each wait ends as soon as its condition holds, so this
// only bounds how long a failing test hangs.
const int TIMEOUT_MS = 30000;

// article can be published to wordpress; memo has no image element and no target.
const QByteArray PUBLISHING_YAML = "types:\n"
                                   "  - article:\n"
                                   "      - widgets:\n"
                                   "          - Main:\n"
                                   "              - title: input\n"
                                   "              - body: textarea\n"
                                   "              - excerpt: textarea\n"
                                   "              - image: image\n"
                                   "          - seo:\n"
                                   "              - tags: input\n"
                                   "      - targets:\n"
                                   "          - wordpress:\n"
                                   "              - api:\n"
                                   "                  - host: input\n"
                                   "                  - user: input\n"
                                   "                  - password: input\n"
                                   "                  - post_type: input\n"
                                   "                  - post_status: input\n"
                                   "  - memo:\n"
                                   "      - widgets:\n"
                                   "          - Main:\n"
                                   "              - title: input\n"
                                   "              - summary: textarea\n";

// A shipped default template holding these prompts, with fixed options.
Json default_template(std::initializer_list<std::pair<const char*, const char*>> prompts) {
    // Maps each element name to its prompt, then adds the fixed options; for example {"title",
    // "Memo about {topic}"} gives data["title"] == "Memo about {topic}" next to name "default" and
    // style "Formal".
    Json data = Json::object();
    for (const auto& [element, prompt] : prompts)
        data[element] = prompt;
    // The fixed keys are written after the prompts, so an element called "name" or "style" would
    // be overwritten by them.
    data["name"] = "default";
    data["style"] = "Formal";
    data["language"] = "English";
    data["seo"] = false;
    data["html"] = false;
    return data;
}

// One prompt for each article element in PUBLISHING_YAML, the image and tags elements included.
Json article_prompts() {
    return default_template({{"title", "Title about {topic}"},
                             {"body", "Body for {title}"},
                             {"excerpt", "Excerpt of {body}"},
                             {"image", "Picture for {title}"},
                             {"tags", "Tags for {title}"}});
}

// Covers memo's two elements only; memo has no image element.
Json memo_prompts() {
    return default_template({{"title", "Memo about {topic}"}, {"summary", "Summary of {title}"}});
}
} // namespace

// Qt Test runs each private slot as a test, with init and cleanup around each test function and
// each data row. The fake OpenAI server, image service and WordPress site are started once and
// reset between tests.
class TestWorkspacePublishing : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Qt Test calls initTestCase once before the first test and cleanupTestCase once after the
    // last; init and cleanup run around every test and every data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Each _data function supplies named rows, and Qt Test runs the test of the same name once per
    // row.
    void nothing_to_publish_warns_data();
    void nothing_to_publish_warns();
    void unknown_target_warns();
    void publishes_post_chosen_picture_and_tags();
    void second_publication_updates_the_same_post();
    void no_chosen_picture_publishes_no_media();
    void empty_post_id_keeps_remote_id_data();
    void empty_post_id_keeps_remote_id();
    void refused_publication_is_shown_data();
    void refused_publication_is_shown();
    void closing_while_the_site_trickles_ends_within_two_seconds();
    void document_without_post_options_publishes_as_before();
    void post_options_survive_a_save_and_reopening();
    void categories_load_from_the_site_data();
    void categories_load_from_the_site();
    void a_past_date_asks_before_publishing_data();
    void a_past_date_asks_before_publishing();

    void full_run_generates_and_shows_pictures();
    void single_image_run_generates_pictures();
    void failed_picture_generation_keeps_former_pictures();
    void type_without_image_element_never_asks_for_pictures();

  private:
    // The type defaults to article, the only type in PUBLISHING_YAML with a target.
    ContentGeneratorWidget* open(const Json& document, const QString& type = QStringLiteral("article"));
    // A document ready to publish, with two stored pictures, the second chosen.
    Json publishable(bool second_chosen = true);
    // Writes the target under the name CONF, replacing any earlier configuration of that name.
    void save_target(const Json& target);
    // Publishes and waits until the dialog is closed and the tags are attached.
    bool publish(ContentGeneratorWidget* workspace, std::size_t tag_updates = 1);
    // Counts tag attachments over the whole test, not per publication.
    std::size_t tag_updates() const;
    // The number is written as a string; the picture tests treat it as the number of pictures per
    // generation.
    void set_settings(const char* number);

    // Holds the type definitions and shipped templates for the whole run.
    std::unique_ptr<TestResourceRoot> _resources;
    // Made in this order: the WordPress fake adds its certificate to the OpenAI one.
    std::unique_ptr<FakeOpenAiServer> _openai;
    // Built on the OpenAI fake, so it must be created after it and destroyed before it.
    std::unique_ptr<FakeImageService> _images;
    std::unique_ptr<FakeWordpressServer> _site;
    // Parent of every workspace a test opens, so deleting it also deletes them.
    std::unique_ptr<FakeWindow> _window;
    // The content of the last opened workspace; cleanup deletes it after the window.
    std::shared_ptr<ContentManager> _content;
    // Holds p0.png and p1.png, written once and copied into each content's picture folder.
    QTemporaryDir _pictures;
};

// The scratch home is required first, before anything writes settings, templates or targets.
void TestWorkspacePublishing::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = std::make_unique<TestResourceRoot>(PUBLISHING_YAML);
    _resources->ship_template(QStringLiteral("article"), QStringLiteral("default"), article_prompts());
    _resources->ship_template(QStringLiteral("memo"), QStringLiteral("default"), memo_prompts());
    _openai = std::make_unique<FakeOpenAiServer>();
    // QVERIFY2 fails initTestCase with the server's error text, and no test runs without a running
    // fake.
    QVERIFY2(_openai->is_running(), _openai->error().c_str());
    _images = std::make_unique<FakeImageService>(*_openai);
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    // Registered before any workspace opens; unknown_target_warns expects no publisher for
    // "medium".
    PublishingPlugins::register_all();
    // Writes FakeImageService::picture(0) to p0.png and picture(1) to p1.png.
    for (int i = 0; i < 2; ++i) {
        QFile picture(_pictures.filePath(QStringLiteral("p%1.png").arg(i)));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write(FakeImageService::picture(i));
    }
}

// Destroys the fakes in reverse order of creation, so the image service goes before the OpenAI
// fake it was built from.
void TestWorkspacePublishing::cleanupTestCase() {
    _site.reset();
    _images.reset();
    _openai.reset();
    _resources.reset();
}

// Resetting the fakes empties their request logs, so each test counts only its own requests and
// posts.
void TestWorkspacePublishing::init() {
    _openai->reset();
    _images->install();
    // Every completion answers "generated", which is why tag descriptions and image prompts are
    // later compared with that word.
    _openai->set_reply(FakeOpenAiServer::completion_reply("generated"));
    _site->reset();
    // One picture per generation unless a test writes another number.
    set_settings("1");
    // Written again for each test because some tests save a target with a wrong password or an
    // unreachable host.
    save_target(_site->target());
    _window = std::make_unique<FakeWindow>();
    _window->resize(1200, 700);
}

void TestWorkspacePublishing::cleanup() {
    // The window goes first, taking its workspaces with it, so no widget still uses the content
    // when it is deleted.
    _window.reset();
    // Null when a test failed or ended before opening a workspace.
    if (_content)
        _content->delete_();
    _content.reset();
}

void TestWorkspacePublishing::set_settings(const char* number) {
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-workspace-publishing";
    settings["number"] = number;
    create_file(QStringLiteral("settings.json"), settings);
}

void TestWorkspacePublishing::save_target(const Json& target) {
    // Copies the target so the caller's object keeps no name.
    Json document = target;
    document["name"] = to_std(CONF);
    TargetManager manager(QStringLiteral("article/targets/wordpress/") + CONF);
    QVERIFY(manager._write(document));
}

ContentGeneratorWidget* TestWorkspacePublishing::open(const Json& document, const QString& type) {
    // Each call makes a new content, replacing the one cleanup will delete.
    _content = new_content(type, QStringLiteral("untitled"));
    Json change = document;
    change["content_type"] = to_std(type);
    // Documents without an "images" key create no picture folder.
    if (change.contains("images")) {
        // Pictures leave only from the content's own picture folder: they are stored there.
        const QString folder =
            ContentManager::images_directory(type, json_qstring(_content->_read()["content_id"]));
        QDir().mkpath(folder);
        // Copies each picture by name from _pictures and repoints its path: p1.png becomes
        // <folder>/p1.png.
        for (Json& entry : change["images"]) {
            const QString name = json_qstring(entry["name"]);
            QFile::copy(_pictures.filePath(name), folder + QLatin1Char('/') + name);
            entry["path"] = to_std(folder + QLatin1Char('/') + name);
        }
    }
    if (!change.empty())
        _content->_write(change);
    // Built after the write, so the workspace reads the prepared document when it opens.
    auto* workspace = new ContentGeneratorWidget(_window.get(), _content);
    _window->layout()->addWidget(workspace);
    _window->show();
    return workspace;
}

// The returned document holds every text element, tags, the wordpress target with CONF, and two
// pictures.
Json TestWorkspacePublishing::publishable(bool second_chosen) {
    Json document = Json::object();
    document["title"] = "A week in Lisbon";
    document["body"] = "Trams, tiles and custard tarts.";
    document["excerpt"] = "Seven days by the Tagus.";
    // Two comma-separated names, so publishing creates two tags.
    document["tags"] = "travel, Portugal";
    document["target_name"] = "wordpress";
    document["target_conf"] = to_std(CONF);
    Json images = Json::array();
    for (int i = 0; i < 2; ++i) {
        Json entry = Json::object();
        entry["name"] = to_std(QStringLiteral("p%1.png").arg(i));
        entry["path"] = to_std(_pictures.filePath(QStringLiteral("p%1.png").arg(i)));
        // Only the second picture is chosen, and only when second_chosen is true; with false
        // neither is.
        entry["activate"] = second_chosen && i == 1;
        images.push_back(entry);
    }
    document["images"] = images;
    return document;
}

// Counts POST requests whose path starts with "/posts/" and whose body has a "tags" key.
// "/posts/5" with {"tags":[1,2]} counts; the creating "/posts" request has no trailing slash and
// never counts.
std::size_t TestWorkspacePublishing::tag_updates() const {
    std::size_t updates = 0;
    for (const auto& request : _site->requests()) {
        if (request.method == "POST" && request.path.rfind("/posts/", 0) == 0 &&
            request.json().contains("tags"))
            ++updates;
    }
    return updates;
}

// Returns false at once when no progress dialog was created, meaning publishing stopped before it
// began. Otherwise it waits for the dialog to hide, then for the cumulative tag count to reach
// updates.
bool TestWorkspacePublishing::publish(ContentGeneratorWidget* workspace, std::size_t updates) {
    workspace->_publish_content();
    if (!workspace->publishing()->dialog())
        return false;
    return QTest::qWaitFor([&] { return !workspace->publishing()->dialog()->isVisible(); }, TIMEOUT_MS) &&
           QTest::qWaitFor([&] { return tag_updates() >= updates; }, TIMEOUT_MS);
}

// ---- publishing ----------------------------------------------------------------

void TestWorkspacePublishing::nothing_to_publish_warns_data() {
    QTest::addColumn<bool>("with_text");
    QTest::addColumn<QString>("target_conf");
    // An empty QString leaves target_conf empty in the document.
    QTest::newRow("text but no target configuration") << true << QString();
    QTest::newRow("configuration but no text") << false << CONF;
}

void TestWorkspacePublishing::nothing_to_publish_warns() {
    QFETCH(bool, with_text);
    QFETCH(QString, target_conf);
    Json document = Json::object();
    if (with_text)
        document["title"] = "Some title";
    document["target_name"] = "wordpress";
    document["target_conf"] = to_std(target_conf);
    ContentGeneratorWidget* workspace = open(document);
    QStringList seen;
    // Answers the message with Ok and collects the shown texts in seen.
    answer_messages({QMessageBox::Ok}, &seen);
    workspace->_publish_content();
    QTRY_COMPARE(seen, QStringList{NOTHING_TO_PUBLISH});
    // No dialog and no request: publishing never began.
    QVERIFY(!workspace->publishing()->dialog());
    QVERIFY(_site->requests().empty());
}

void TestWorkspacePublishing::unknown_target_warns() {
    // Everything else is publishable, so only the target name can cause the warning.
    Json document = publishable();
    document["target_name"] = "medium";
    ContentGeneratorWidget* workspace = open(document);
    QStringList seen;
    answer_messages({QMessageBox::Yes}, &seen);
    workspace->_publish_content();
    QTRY_COMPARE(seen, QStringList{NO_TARGET});
    QVERIFY(!workspace->publishing()->dialog());
    QVERIFY(_site->requests().empty());
}

void TestWorkspacePublishing::publishes_post_chosen_picture_and_tags() {
    ContentGeneratorWidget* workspace = open(publishable());
    // Clears answers left by earlier tests, then queues Ok for the "published" message.
    ContentMessageBox::clear_test_answers();
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    QVERIFY(publish(workspace));
    // The user is told where the post is, with a button that opens it.
    QTRY_COMPARE_WITH_TIMEOUT(ContentMessageBox::test_shown_count(), 1, TIMEOUT_MS);
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.front().text, QStringLiteral("The post is published."));
    QVERIFY(shown.front().buttons.testFlag(QMessageBox::Open));
    // The dialog object outlives its hiding, so its final title, progress value and counters can
    // still be read.
    QCOMPARE(workspace->publishing()->dialog()->windowTitle(), QStringLiteral("processing publish..."));
    QCOMPARE(workspace->publishing()->dialog()->progress_bar->value(), 1);
    QCOMPARE(workspace->publishing()->step, 0);
    QCOMPARE(workspace->publishing()->total_step, 0);

    const std::vector<Json> posts = _site->posts();
    QCOMPARE(posts.size(), std::size_t(1));
    // The id the fake gave the post; it must be stored as remote_id.
    const long long post_id = posts[0]["id"].get<long long>();
    QCOMPARE(posts[0]["title"]["rendered"], Json("A week in Lisbon"));
    // Stored both in the saved file and in the open session's document.
    QCOMPARE(_content->_read()["remote_id"], Json(post_id));
    QCOMPARE(workspace->session()->document().value("remote_id", Json()), Json(post_id));

    // Only the chosen (second) picture is uploaded, and it becomes the featured media.
    const std::vector<Json> media = _site->media();
    QCOMPARE(media.size(), std::size_t(1));
    QCOMPARE(media[0]["file_name"], Json("p1.png"));
    QCOMPARE(_site->post(post_id)["featured_media"], media[0]["id"]);

    // The tags are created with written descriptions and attached.
    const std::vector<Json> tags = _site->tags();
    // "travel, Portugal" gives two tags, each described by the "generated" reply set in init.
    QCOMPARE(tags.size(), std::size_t(2));
    for (const Json& tag : tags)
        QCOMPARE(tag["description"], Json("generated"));
    QCOMPARE(_site->post(post_id)["tags"].size(), std::size_t(2));
}

void TestWorkspacePublishing::second_publication_updates_the_same_post() {
    ContentGeneratorWidget* workspace = open(publishable());
    // Waits for the first tag attachment; the second publication then waits for a cumulative count
    // of 2.
    QVERIFY(publish(workspace));
    const Json first_id = _content->_read()["remote_id"];
    // The title is changed in the editor without saving, and the second publication must still
    // send it.
    qobject_cast<QLineEdit*>(workspace->content_widget->editor(QStringLiteral("title")))
        ->setText(QStringLiteral("Two weeks in Lisbon"));
    QVERIFY(publish(workspace, 2));
    const std::vector<Json> posts = _site->posts();
    QCOMPARE(posts.size(), std::size_t(1));
    // The same id shows that the second publication updated the post instead of creating one.
    QCOMPARE(Json(posts[0]["id"]), first_id);
    QCOMPARE(posts[0]["title"]["rendered"], Json("Two weeks in Lisbon"));
    QCOMPARE(_content->_read()["remote_id"], first_id);
}

void TestWorkspacePublishing::no_chosen_picture_publishes_no_media() {
    // With no chosen picture, no upload may even be attempted, not just stored.
    ContentGeneratorWidget* workspace = open(publishable(false));
    QVERIFY(publish(workspace));
    QCOMPARE(_site->posts().size(), std::size_t(1));
    QVERIFY(_site->media().empty());
    QVERIFY(_site->requests_to("POST", "/media").empty());
}

void TestWorkspacePublishing::empty_post_id_keeps_remote_id_data() {
    // Both rows are ids that must not replace the stored remote_id: the number zero and a null
    // QVariant.
    QTest::addColumn<QVariant>("post_id");
    QTest::newRow("zero") << QVariant::fromValue<qlonglong>(0);
    QTest::newRow("none") << QVariant();
}

void TestWorkspacePublishing::empty_post_id_keeps_remote_id() {
    QFETCH(QVariant, post_id);
    Json document = publishable();
    // A remote_id stored beforehand, which must survive the empty id.
    document["remote_id"] = 41;
    ContentGeneratorWidget* workspace = open(document);
    // An unsaved title edit, so any save triggered by remote_id_update would show up in the file.
    qobject_cast<QLineEdit*>(workspace->content_widget->editor(QStringLiteral("title")))
        ->setText(QStringLiteral("Unsaved title"));
    // Called directly with the row's id, as a finished publication would report it.
    workspace->remote_id_update(post_id);
    QCOMPARE(workspace->session()->document().value("remote_id", Json()), Json(41));
    // The file still holds the original title, so nothing was saved.
    QCOMPARE(_content->_read()["title"], Json("A week in Lisbon")); // not saved
}

void TestWorkspacePublishing::refused_publication_is_shown_data() {
    QTest::addColumn<bool>("site_down");
    QTest::addColumn<QString>("expected");
    // Substring of the site's refusal text for a wrong application password.
    QTest::newRow("wrong password") << false << QStringLiteral("application password");
    // The host is set to port 1 of the local machine for the row named site down.
    QTest::newRow("site down") << true << QStringLiteral("Cannot reach the WordPress site");
}

void TestWorkspacePublishing::refused_publication_is_shown() {
    QFETCH(bool, site_down);
    QFETCH(QString, expected);
    Json target = _site->target();
    if (site_down)
        target["host"] = "127.0.0.1:1";
    else
        target["password"] = "wrong password";
    // Saved before open, so the workspace publishes with the broken target.
    save_target(target);
    ContentGeneratorWidget* workspace = open(publishable());
    QStringList seen;
    answer_messages({QMessageBox::Ok}, &seen);
    workspace->_publish_content();
    // Waits for the first message; QVERIFY2 prints its actual text if the substring check fails.
    QVERIFY(QTest::qWaitFor([&] { return !seen.isEmpty(); }, TIMEOUT_MS));
    QVERIFY2(seen.first().contains(expected), qPrintable(seen.first()));
    QVERIFY(QTest::qWaitFor([&] { return !workspace->publishing()->dialog()->isVisible(); }, TIMEOUT_MS));
    QVERIFY(_site->posts().empty());
    // A refused publication leaves remote_id absent or empty.
    QVERIFY(!_content->_read().contains("remote_id") || json_text(_content->_read()["remote_id"]).empty());
}

void TestWorkspacePublishing::closing_while_the_site_trickles_ends_within_two_seconds() {
    // The site answers the post one byte a second: the whole answer would take minutes.
    _site->on("POST", "/posts", [](const FakeWordpressServer::Request&) {
        FakeWordpressServer::Reply reply = FakeWordpressServer::json_reply(201, Json{{"id", 77}});
        reply.body += std::string(200, ' ');
        reply.byte_interval = std::chrono::milliseconds(1000);
        return reply;
    });
    ContentGeneratorWidget* workspace = open(publishable());
    workspace->_publish_content();
    // Waiting until the request reached the site makes the deletion happen mid-reply.
    QVERIFY(QTest::qWaitFor([&] { return !_site->requests_to("POST", "/posts").empty(); }, TIMEOUT_MS));
    QVERIFY(workspace->publishing()->dialog()->isVisible());
    QElapsedTimer clock;
    clock.start();
    delete workspace; // as when its content is deleted or the window closes
    // Prints the elapsed milliseconds if closing took 2000 ms or more.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // The post's reply never completed, so no picture upload began.
    QVERIFY(_site->requests_to("POST", "/media").empty());
}

// ---- pictures --------------------------------------------------------------------

void TestWorkspacePublishing::document_without_post_options_publishes_as_before() {
    // The document has no post option keys, yet article shows the Post tab because it has a
    // target.
    ContentGeneratorWidget* workspace = open(publishable());
    QVERIFY(workspace->post_options);
    QVERIFY(publish(workspace));
    const auto created = _site->requests_to("POST", "/posts");
    QCOMPARE(created.size(), std::size_t(1));
    // Compared as an exact string, so key order counts too; the slug comes from the title with
    // spaces turned into hyphens, "A week in Lisbon" giving "A-week-in-Lisbon".
    QCOMPARE(QString::fromStdString(created[0].body),
             QStringLiteral("{\"title\":\"A week in Lisbon\",\"content\":\"Trams, tiles and custard "
                            "tarts.\",\"excerpt\":\"Seven days by the Tagus.\",\"status\":\"publish\","
                            "\"slug\":\"A-week-in-Lisbon\"}"));
    // Categories are fetched only when loading is asked for.
    QVERIFY(_site->requests_to("GET", "/categories").empty());
    // The save after publishing adds none of the post options' keys.
    const Json stored = _content->_read();
    for (const char* key : {"categories", "publish_when", "publish_date", "slug"})
        QVERIFY2(!stored.contains(key), key);
}

void TestWorkspacePublishing::post_options_survive_a_save_and_reopening() {
    ContentGeneratorWidget* workspace = open(publishable());
    PostOptionsWidget* post = workspace->post_options;
    // With no slug typed, the placeholder shows the one derived from the title.
    QCOMPARE(post->slug->placeholderText(), QStringLiteral("A-week-in-Lisbon"));
    // Opening alone leaves nothing unsaved.
    QVERIFY(!workspace->has_unsaved_changes());
    QTest::keyClicks(post->new_category, QStringLiteral("Food & Wine"));
    QTest::mouseClick(post->add_button, Qt::LeftButton);
    // The date field stays hidden until Schedule is chosen.
    QVERIFY(!post->date->isVisibleTo(post));
    post->when->setCurrentIndex(post->when->findText(QStringLiteral("Schedule")));
    QVERIFY(post->date->isVisibleTo(post));
    // A local time; it is stored in UTC and must come back as the same local time.
    const QDateTime local(QDate(2099, 7, 14), QTime(21, 15));
    post->date->setDateTime(local);
    // Typing "guide", moving to the start and typing "lisbon-" gives "lisbon-guide" only if the
    // cursor stays put.
    QTest::keyClicks(post->slug, QStringLiteral("guide"));
    // Typing inside the text keeps the cursor where it is.
    post->slug->setCursorPosition(0);
    QTest::keyClicks(post->slug, QStringLiteral("lisbon-"));
    QCOMPARE(post->slug->text(), QStringLiteral("lisbon-guide"));
    QVERIFY(workspace->has_unsaved_changes());
    QVERIFY(workspace->_save_content());
    QVERIFY(!workspace->has_unsaved_changes());

    const Json stored = _content->_read();
    QCOMPARE(stored["categories"], Json::array({"Food & Wine"}));
    QCOMPARE(stored["publish_when"], Json("schedule"));
    // Stored as UTC in ISO form, not as the local time that was entered.
    QCOMPARE(stored["publish_date"], Json(to_std(local.toUTC().toString(Qt::ISODate))));
    QCOMPARE(stored["slug"], Json("lisbon-guide"));
    QCOMPARE(stored["title"], Json("A week in Lisbon"));

    // Recreated from the same content, so every value below comes from the saved file.
    delete workspace;
    auto* reopened = new ContentGeneratorWidget(_window.get(), _content);
    PostOptionsWidget* shown = reopened->post_options;
    QCOMPARE(shown->categories->count(), 1);
    QCOMPARE(shown->categories->item(0)->text(), QStringLiteral("Food & Wine"));
    // A category added by hand is saved as chosen and comes back checked.
    QCOMPARE(shown->categories->item(0)->checkState(), Qt::Checked);
    QCOMPARE(shown->when->currentText(), QStringLiteral("Schedule"));
    QCOMPARE(shown->date->dateTime(), local);
    QCOMPARE(shown->slug->text(), QStringLiteral("lisbon-guide"));
    // Reopening alone marks nothing as changed.
    QVERIFY(!reopened->has_unsaved_changes());
    // Every control can be told apart by its name.
    for (QWidget* control :
         std::initializer_list<QWidget*>{shown->categories, shown->load_button, shown->new_category,
                                         shown->add_button, shown->when, shown->date, shown->slug})
        QVERIFY(!control->accessibleName().isEmpty());
    // A type without a target has no Post tab.
    delete reopened;
    // memo has no targets in PUBLISHING_YAML.
    QVERIFY(!open(Json::object(), QStringLiteral("memo"))->post_options);
}

void TestWorkspacePublishing::categories_load_from_the_site_data() {
    QTest::addColumn<QString>("site");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("state");
    // The site lists Travel, News and its own Uncategorized; the chosen "travel" matches "Travel"
    // regardless of case and is listed first in the site's spelling.
    QTest::newRow("listed, the chosen one first in the site's spelling")
        << "ok" << QStringList{"Travel", "News", "Uncategorized"}
        << QStringLiteral("3 categories on the site.");
    // When the site refuses, the list keeps only the stored choice, spelled as stored.
    QTest::newRow("credentials refused: the chosen one stays")
        << "password" << QStringList{"travel"}
        << QStringLiteral("The categories of \"My Site\" could not be read: the site did not list its "
                          "categories (HTTP 401, The provided password is an invalid application "
                          "password.). Check the target's user and application password, then load them "
                          "again.");
    // An empty target_conf stops loading before any request.
    QTest::newRow("no target chosen") << "no-target" << QStringList{"travel"}
                                      << QStringLiteral("Choose a target and its configuration first, then "
                                                        "load the categories.");
}

void TestWorkspacePublishing::categories_load_from_the_site() {
    QFETCH(QString, site);
    QFETCH(QStringList, listed);
    QFETCH(QString, state);
    // Added for every row; the site reset in init removes them between rows.
    _site->add_category("Travel");
    _site->add_category("News");
    if (site == QLatin1String("password")) {
        Json target = _site->target();
        target["password"] = "wrong wrong";
        save_target(target);
    }
    Json document = publishable();
    // Lower case on purpose, to match the site's "Travel".
    document["categories"] = Json::array({"travel"});
    if (site == QLatin1String("no-target"))
        document["target_conf"] = "";
    PostOptionsWidget* post = open(document)->post_options;
    // Before loading, only the stored choice is listed.
    QCOMPARE(post->categories->count(), 1);
    QTest::mouseClick(post->load_button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(post->categories_state->text(), state, TIMEOUT_MS);
    // The button is enabled again once loading ends, whether it worked or not.
    QTRY_VERIFY(post->load_button->isEnabled());
    QStringList shown;
    QStringList checked;
    for (int i = 0; i < post->categories->count(); ++i) {
        shown << post->categories->item(i)->text();
        if (post->categories->item(i)->checkState() == Qt::Checked)
            checked << shown.last();
    }
    QCOMPARE(shown, listed);
    // In every row exactly one category is checked, the stored one.
    QCOMPARE(checked.size(), 1);
    QCOMPARE(checked.first().toLower(), QStringLiteral("travel"));
}

void TestWorkspacePublishing::a_past_date_asks_before_publishing_data() {
    QTest::addColumn<bool>("publish_now");
    QTest::newRow("yes: published at once") << true;
    QTest::newRow("no: nothing is sent") << false;
}

void TestWorkspacePublishing::a_past_date_asks_before_publishing() {
    QFETCH(bool, publish_now);
    Json document = publishable();
    // A schedule in 2020, so the date has already passed.
    document["publish_when"] = "schedule";
    document["publish_date"] = "2020-01-02T03:04:00Z";
    ContentGeneratorWidget* workspace = open(document);
    ContentMessageBox::clear_test_answers();
    // Two answers in order: the first for the past-date question, the second for the "published"
    // message.
    ContentMessageBox::queue_test_answer(publish_now ? QMessageBox::Yes : QMessageBox::No);
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    workspace->_publish_content();
    // Yes shows the question and then the published message; No shows only the question.
    QTRY_COMPARE_WITH_TIMEOUT(ContentMessageBox::test_shown_count(), publish_now ? 2 : 1, TIMEOUT_MS);
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    // The message shows the stored UTC time converted to local time, formatted as yyyy-MM-dd
    // HH:mm.
    const QDateTime date(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC);
    QCOMPARE(shown.front().text, QStringLiteral("The date %1 has passed. Publish now instead?")
                                     .arg(date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    if (!publish_now) {
        QVERIFY(_site->requests().empty());
        QVERIFY(!workspace->publishing()->dialog());
        // Drops the unused Ok answer so it cannot answer a message in a later test.
        ContentMessageBox::clear_test_answers();
        return;
    }
    QCOMPARE(shown.back().text, QStringLiteral("The post is published."));
    const auto created = _site->requests_to("POST", "/posts");
    QCOMPARE(created.size(), std::size_t(1));
    // Status publish with no date_gmt: the post is sent for now, not for the passed date.
    QCOMPARE(created[0].json()["status"], Json("publish"));
    QVERIFY(!created[0].json().contains("date_gmt"));
    // The content keeps its schedule: the answer was for this publication.
    QCOMPARE(_content->_read()["publish_when"], Json("schedule"));
}

void TestWorkspacePublishing::full_run_generates_and_shows_pictures() {
    // Three pictures per generation for this test.
    set_settings("3");
    ContentGeneratorWidget* workspace = open(Json::object());
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Lighthouses"));
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_content();
    // run_finished may already have been emitted before wait() starts, so the count is checked
    // first.
    QVERIFY(finished.count() > 0 || finished.wait(TIMEOUT_MS));
    // The pictures may be stored after the run ends, so the file is polled.
    QVERIFY(QTest::qWaitFor([&] { return _content->_read()["images"].size() == 3; }, TIMEOUT_MS));

    QCOMPARE(_images->generations().size(), std::size_t(1));
    // rfind at position 0 equals 0 only when the prompt starts with "generated", the text every
    // completion returned.
    QCOMPARE(_images->generations()[0].json()["prompt"].get<std::string>().rfind("generated", 0), 0u);
    const Json images = _content->_read()["images"];
    // After generation the first picture is the chosen one.
    QCOMPARE(images[0]["activate"], Json(true));
    QCOMPARE(images[1]["activate"], Json(false));
    auto* image = qobject_cast<ContentImage*>(workspace->content_widget->editor(QStringLiteral("image")));
    QVERIFY(image->image_widget);
    // One radio button per stored picture.
    QCOMPARE(image->image_widget->findChildren<QRadioButton*>().size(), 3);

    // Choosing the second picture makes it the only chosen one.
    const QString second = json_qstring(images[1]["name"]);
    // Each radio button is named after its picture's file name.
    image->image_widget->findChild<QRadioButton*>(second)->click();
    const Json chosen = _content->_read()["images"];
    QCOMPARE(chosen[0]["activate"], Json(false));
    QCOMPARE(chosen[1]["activate"], Json(true));
    QCOMPARE(chosen[2]["activate"], Json(false));
}

void TestWorkspacePublishing::single_image_run_generates_pictures() {
    // Default settings give one picture per generation.
    ContentGeneratorWidget* workspace = open(Json::object());
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    // Runs the image element alone instead of the whole content.
    workspace->_generate_by_prompt(QStringLiteral("image"));
    QVERIFY(finished.count() > 0 || finished.wait(TIMEOUT_MS));
    QVERIFY(QTest::qWaitFor([&] { return _content->_read()["images"].size() == 1; }, TIMEOUT_MS));
    QCOMPARE(_images->generations().size(), std::size_t(1));
}

void TestWorkspacePublishing::failed_picture_generation_keeps_former_pictures() {
    // The image service answers every generation with HTTP 500.
    _images->set_reply(FakeOpenAiServer::error_reply(500, "The server had an error"));
    Json document = publishable();
    document["generate_image"] = true;
    ContentGeneratorWidget* workspace = open(document);
    const Json before = _content->_read()["images"];
    // Only log lines written after this size are searched, so older errors cannot pass the test.
    const qint64 log_start = log_size();
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_by_prompt(QStringLiteral("image"));
    QVERIFY(finished.count() > 0 || finished.wait(TIMEOUT_MS));
    QVERIFY(QTest::qWaitFor([&] { return log_since(log_start).contains(QStringLiteral(" - ERROR - ")); },
                            TIMEOUT_MS));
    // The failed run leaves the stored pictures and their files untouched.
    QCOMPARE(_content->_read()["images"], before);
    QVERIFY(QFile::exists(json_qstring(before[1]["path"])));
}

void TestWorkspacePublishing::type_without_image_element_never_asks_for_pictures() {
    // memo has no image element.
    ContentGeneratorWidget* workspace = open(Json::object(), QStringLiteral("memo"));
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Budget"));
    QSignalSpy finished(workspace, &ContentGeneratorWidget::run_finished);
    workspace->_generate_content();
    QVERIFY(finished.count() > 0 || finished.wait(TIMEOUT_MS));
    // A short pause after the run, so a late picture request would still be recorded.
    QTest::qWait(200);
    QVERIFY(_images->generations().empty());
    // No pictures: the key is absent or empty.
    QVERIFY(!_content->_read().contains("images") || _content->_read()["images"].empty());
}

// Creates the application object and runs the test slots in their declared order.
QTEST_MAIN(TestWorkspacePublishing)
#include "test_workspace_publishing.moc"
