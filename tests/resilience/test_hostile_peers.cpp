// One table of misbehaving peers against every operation that talks to one:
// text completion and image generation (fake OpenAI service), post creation,
// media upload and tag creation (fake WordPress site). Each case must end in
// its message or log line within a bound, and leave the content document, its
// pictures included, as it was.
#include "config/PublishingRegistry.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "fakes/FakeWordpressServer.h"
#include "generation/Completion.h"
#include "generation/TextQuery.h"
#include "publishing/WordpressApi.h"
#include "storage/ContentManager.h"
#include "storage/TargetManager.h"
#include "support/TestEnvironment.h"
#include "workers/ContentWorker.h"
#include "workers/ImageWorker.h"
#include "workers/TermsWorker.h"
#include "workers/WordpressWorker.h"

#include <QDirIterator>
#include <QFile>
#include <QThreadPool>
#include <QtTest>

#include <chrono>
#include <future>
#include <map>

namespace {
// Key written to settings.json in initTestCase and passed to each Completion; the fake's 401 body
// quotes it back, and peer_misbehaves checks that it never reaches the log.
const char* const KEY = "sk-hostile-peers-0123456789";
// Name of the WordPress target configuration: init writes the fake site's target under
// article/targets/wordpress/ with this name, and publication() and upload_media read it back from
// there.
const QString CONF = QStringLiteral("Hostile Site");
// Path of the content document given to ContentManager; cleanup compares its bytes after every row
// against the copy taken in initTestCase.
const QString DOCUMENT = QStringLiteral("article/contents/hostile");

// For the time-out case the clients give up after SHORT_TIMEOUT, and the
// slow peer answers only after PEER_DELAY; otherwise they wait up to
// LONG_TIMEOUT, enough to take a 20 MB answer on a busy machine. No operation
// may hold its thread longer than BOUND_MS.
constexpr std::chrono::milliseconds SHORT_TIMEOUT{1000};
constexpr std::chrono::milliseconds LONG_TIMEOUT{15000};
constexpr std::chrono::milliseconds PEER_DELAY{4000};
// Used for three separate waits: the first signal, the pool finishing, and the async upload. A
// run_worker case may therefore take up to twice this before it gives up.
constexpr int BOUND_MS = 40000;
// 20 × 1024 × 1024 = 20,971,520 bytes, which is the exact length huge_body returns.
constexpr std::size_t HUGE_BODY_BYTES = 20u * 1024u * 1024u;

// These strings are both the first half of each row name and the keys peer_misbehaves compares to
// choose the branch. The route choice there sends any name other than POST and MEDIA to "/tags",
// and TAGS depends on that fallback.
const char* const COMPLETION = "completion";
const char* const IMAGES = "image generation";
const char* const POST = "post creation";
const char* const MEDIA = "media upload";
const char* const TAGS = "tag creation";

// Expected first signal of the completion rows for 500, 502, 503 and for the three answers that
// cannot be read as a completion.
const QString OPENAI_FAILURE = QStringLiteral(
    "error: Something went wrong when trying to make the completion, aborting. Contact the developers or "
    "double check your OpenAPI key");
// A rate limit still reached after the retries.
const QString OPENAI_BUSY =
    QStringLiteral("error: The OpenAI service is busy and still refused the request after "
                   "waiting. Try again in a few minutes.");
// Expected for completion rows 401 and 403 alike, so both refusals give the same message to the
// user.
const QString OPENAI_CREDENTIALS =
    QStringLiteral("error: something wrong with your api credentials. Cannot reach OpenAI");

// A JSON object of 20 MB that holds nothing the client looks for.
const std::string& huge_body() {
    // Built once, on the first call, by the immediately invoked lambda; every "20 MB body" row of
    // both fakes then shares this one string.
    static const std::string body = [] {
        std::string text = "{\"padding\": \"";
        // The prefix {"padding": " is 13 characters and the closing "} is 2, so 20,971,520 − 13 −
        // 2 = 20,971,505 'x' characters are appended. The result is well-formed JSON of exactly
        // HUGE_BODY_BYTES.
        text.append(HUGE_BODY_BYTES - text.size() - 2, 'x');
        return text + "\"}";
    }();
    return body;
}

// Puts the status and title in <title> and the title alone in <h1>; html_page(502, "Bad Gateway")
// gives the title "502 Bad Gateway".
std::string html_page(int status, const std::string& title) {
    return "<!DOCTYPE html><html><head><title>" + std::to_string(status) + " " + title +
           "</title></head><body><h1>" + title + "</h1></body></html>";
}

// What a peer does instead of answering as it should.
struct Misbehaviour {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Only the "time-out" behaviour sets this; it is how long the fake holds the correct answer.
    std::chrono::milliseconds delay{0};
    // Only "reset" sets this, and it leaves status, body and content type at their defaults.
    bool reset = false;
};

// behaviour: 401, 403, 429, 500, 502, 503, "time-out", "reset", "html 200",
// "truncated json", "20 MB body". success: the status and body the peer should
// have sent, which a late or cut answer starts from. error: the peer's own
// error answer for a status.
Misbehaviour misbehaviour(const QString& behaviour, int success_status, const std::string& success_body,
                          const std::function<std::string(int)>& error_body) {
    // Starts from the defaults, so a behaviour name that matches none of the branches yields a 200
    // with an empty body.
    Misbehaviour m;
    bool is_status = false;
    // toInt succeeds only when the whole string is a number. "401" parses; "time-out" and "20 MB
    // body" do not, and fall through to the named branches.
    const int status = behaviour.toInt(&is_status);
    // For 502 and 503 the fake answers with an HTML page carrying an error status. The client
    // therefore gets a body that is not JSON, unlike the service's own JSON errors.
    if (is_status && (status == 502 || status == 503)) {
        // A proxy in front of the service answers with its own page.
        m.status = status;
        m.body = html_page(status, status == 502 ? "Bad Gateway" : "Service Unavailable");
        m.content_type = "text/html";
    } else if (is_status) {
        m.status = status;
        m.body = error_body(status);
    } else if (behaviour == QLatin1String("time-out")) {
        m.status = success_status;
        m.body = success_body;
        m.delay = PEER_DELAY;
    } else if (behaviour == QLatin1String("reset")) {
        m.reset = true;
    } else if (behaviour == QLatin1String("html 200")) {
        m.body = html_page(200, "Site under maintenance");
        m.content_type = "text/html";
    } else if (behaviour == QLatin1String("truncated json")) {
        m.status = success_status;
        // Keeps the first half, rounded down: a 41-byte body keeps 20 bytes. This cuts the JSON
        // mid-way while the status still says success.
        m.body = success_body.substr(0, success_body.size() / 2);
    } else if (behaviour == QLatin1String("20 MB body")) {
        // A success status with a body that is valid JSON but holds none of the fields the client
        // reads.
        m.status = success_status;
        m.body = huge_body();
    }
    return m;
}

// Copies each field into the OpenAI fake's own Reply type; site_reply below does the same for the
// WordPress fake's separate type.
FakeOpenAiServer::Reply openai_reply(const Misbehaviour& m) {
    FakeOpenAiServer::Reply reply;
    reply.status = m.status;
    reply.body = m.body;
    reply.content_type = m.content_type;
    reply.delay = m.delay;
    reply.reset = m.reset;
    return reply;
}

FakeWordpressServer::Reply site_reply(const Misbehaviour& m) {
    FakeWordpressServer::Reply reply;
    reply.status = m.status;
    reply.body = m.body;
    reply.content_type = m.content_type;
    reply.delay = m.delay;
    reply.reset = m.reset;
    return reply;
}

// Builds the OpenAI fake's error body for one of the four statuses. The maps are static and built
// on first use, and at() throws for any other status.
std::string openai_error(int status) {
    static const std::map<int, std::string> messages = {
        // As the service does, the refused key is quoted back.
        {401, std::string("Incorrect API key provided: ") + KEY + "."},
        {403, "You are not allowed to sample from this model"},
        {429, "Rate limit reached for requests"},
        {500, "The server had an error while processing your request"},
    };
    // Only the body of the fake's error reply is kept; misbehaviour sets the status itself.
    return FakeOpenAiServer::error_reply(status, messages.at(status)).body;
}

// Each status maps to a WordPress error code and message. The code appears in the expected log
// lines, for example "HTTP 401 rest_not_logged_in".
std::string site_error(int status) {
    static const std::map<int, std::pair<std::string, std::string>> errors = {
        {401, {"rest_not_logged_in", "You are not currently logged in."}},
        {403, {"rest_cannot_create", "Sorry, you are not allowed to do that."}},
        {429, {"rest_too_many_requests", "Too many requests."}},
        {500, {"internal_server_error", "There has been a critical error on this website."}},
    };
    // Structured binding to the map's pair; code and message are references into the static map.
    const auto& [code, message] = errors.at(status);
    return FakeWordpressServer::error_reply(status, code, message).body;
}

// Taken before each operation and later used as the seek offset, so a row reads only the log lines
// written during its own run.
qint64 log_size() {
    return QFileInfo(Logger::instance().file_path()).size();
}

// Returns an empty string if the log cannot be opened or the seek fails. The following contains()
// check then fails instead of passing by mistake.
QString log_since(qint64 offset) {
    QFile log(Logger::instance().file_path());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return {};
    return QString::fromUtf8(log.readAll());
}

// Every file of the content's picture folder with its bytes.
std::map<QString, QByteArray> pictures_on_disk() {
    std::map<QString, QByteArray> files;
    QDirIterator it(
        ContentManager::images_directory(QStringLiteral("article"), QStringLiteral("hostile-content")),
        QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files[it.fileName()] = file.readAll();
    }
    return files;
}

// Gives an empty array when the file cannot be opened; cleanup then fails unless the snapshot was
// empty as well.
QByteArray document_bytes() {
    QFile file(ContentManager(DOCUMENT).path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A client like the registry's, with the time-out of the case.
PublishingRegistry::ClientFactory client_with(std::chrono::milliseconds timeout) {
    // The timeout is captured by value, and each call makes a new WordpressApi for the target it
    // is given.
    return [timeout](const Json& target) -> std::unique_ptr<QObject> {
        auto api = std::make_unique<WordpressApi>(target);
        api->set_request_timeout(timeout);
        return api;
    };
}
} // namespace

// initTestCase starts both fakes and writes the content once. init gives each row fresh fake
// state, a target and a post. The row runs one operation through the matching helper, and cleanup
// checks that the document and its pictures are unchanged.
class TestHostilePeers : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void peer_misbehaves_data();
    void peer_misbehaves();
    void clients_wait_a_bounded_time();

  private:
    // Builds the snapshot that WordpressWorker and TermsWorker receive, re-reading the document on
    // every call.
    Publication publication() const;
    // Each runs one operation and gives how it ended: the worker's signals in
    // order ("error: …", "result: …", "finished"), or the client's return.
    QStringList complete_text();
    QStringList generate_images();
    QStringList create_post();
    QStringList upload_media();
    QStringList create_tags();
    // Runs a worker that reports through WorkerSignals, collecting its signals. It returns an
    // empty list if the worker does not finish, or its pool does not drain, within BOUND_MS.
    QStringList run_worker(WorkerSignals& signals, const std::function<void(QThreadPool&)>& start);

    // Made in this order: the WordPress fake adds its certificate to the OpenAI one.
    std::unique_ptr<FakeOpenAiServer> _openai;
    std::unique_ptr<FakeWordpressServer> _site;
    // Document bytes captured after initTestCase wrote them; cleanup compares every row against
    // this.
    QByteArray _document;
    // Picture files captured in initTestCase; initTestCase requires exactly two.
    std::map<QString, QByteArray> _pictures;
    // Id of the post added in init; fill uses it for {post}, and create_tags gives it to
    // TermsWorker.
    long long _post_id = 0;
    // Set at the start of each row before any helper runs; the helpers read it when they build
    // their clients.
    std::chrono::milliseconds _timeout = LONG_TIMEOUT;
};

void TestHostilePeers::initTestCase() {
    TestEnvironment::require_scratch_home();
    _openai = std::make_unique<FakeOpenAiServer>();
    // Stops the whole test class if the fake did not start, showing the fake's own error text.
    QVERIFY2(_openai->is_running(), _openai->error().c_str());
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
    Json settings = Json::object();
    settings["openaikey"] = KEY;
    // The key is written here as openaikey; the completion and image cases use this settings file.
    create_file(QStringLiteral("settings.json"), settings);

    // The content every case must leave as it is: elements, a remote id and two pictures.
    ContentManager content(DOCUMENT);
    // remote_id starts as an empty string; publication() reads it with "" as the default, and a
    // create_post result would overwrite it.
    Json data = Json::object();
    data["title"] = "A week in Lisbon";
    data["body"] = "Trams, tiles and custard tarts.";
    data["tags"] = "travel, Portugal";
    data["content_type"] = "article";
    data["content_id"] = "hostile-content";
    data["remote_id"] = "";
    QVERIFY(content._write(data));
    GeneratedImage first{QStringLiteral("image_0.jpg"), QStringLiteral("image/jpeg"),
                         QByteArray("first").toBase64(), true};
    GeneratedImage second{QStringLiteral("image_1.jpg"), QStringLiteral("image/jpeg"),
                          QByteArray("second").toBase64(), true};
    QVERIFY(content._save_images({first, second}));
    // Snapshot taken only after both the document and its pictures are written, so cleanup
    // compares against this final state.
    _document = document_bytes();
    _pictures = pictures_on_disk();
    QCOMPARE(_pictures.size(), std::size_t(2));
}

// Runs before each row, so no route, reply or post from an earlier row is assumed to remain.
void TestHostilePeers::init() {
    _openai->reset();
    _site->reset();
    Json target = _site->target();
    target["name"] = CONF.toStdString();
    // The fake site's own target, with its name set to CONF, is written where publication() and
    // upload_media look for it.
    QVERIFY(TargetManager(QStringLiteral("article/targets/wordpress/") + CONF)._write(target));
    _post_id = _site->add_post(Json{{"title", "A week in Lisbon"}, {"status", "publish"}});
}

// QtTest calls this after each row, even one that failed, so every row is checked for changes to
// the content.
void TestHostilePeers::cleanup() {
    // No case may change the content or its pictures.
    QCOMPARE(document_bytes(), _document);
    // Map equality checks names and bytes together; a picture that was added, removed or rewritten
    // fails the row.
    QVERIFY(pictures_on_disk() == _pictures);
}

// remote_id comes from the stored content, defaulting to "" if the key is missing; the seo and
// html params are both turned off.
Publication TestHostilePeers::publication() const {
    Publication snapshot;
    snapshot.content = ContentManager(DOCUMENT).data;
    snapshot.content_type = QStringLiteral("article");
    snapshot.target_name = QStringLiteral("wordpress");
    snapshot.target_conf = CONF;
    snapshot.remote_id = snapshot.content.value("remote_id", Json(""));
    snapshot.params["seo"] = false;
    snapshot.params["html"] = false;
    return snapshot;
}

// Builds 5 operations × 11 behaviours = 55 rows from the table below.
void TestHostilePeers::peer_misbehaves_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("behaviour");
    // How the operation must end: the first signal (or the client's return), from its start.
    QTest::addColumn<QString>("outcome");
    // A line the log must then hold.
    QTest::addColumn<QString>("logged");

    // {host} is a placeholder; fill in peer_misbehaves replaces it with the fake's host when the
    // row runs.
    const QString site = QStringLiteral("The WordPress site {host}");
    struct Case {
        const char* behaviour;
        QString outcome;
        QString logged;
    };
    // Each entry gives the expected outcome prefix and a log fragment. For media, outcome is what
    // upload_media returns; "nothing" means post_media gave no media back.
    const std::vector<std::pair<const char*, std::vector<Case>>> table = {
        {COMPLETION,
         {
             {"401", OPENAI_CREDENTIALS, "completion refused with status 401: Incorrect API key provided"},
             {"403", OPENAI_CREDENTIALS, "completion refused with status 403: You are not allowed"},
             {"429", OPENAI_BUSY, "completion refused with status 429: Rate limit reached for requests"},
             {"500", OPENAI_FAILURE, "completion refused with status 500: The server had an error"},
             {"502", OPENAI_FAILURE,
              "completion refused with status 502: the OpenAI service answered with status 502"},
             {"503", OPENAI_FAILURE,
              "completion refused with status 503: the OpenAI service answered with status 503"},
             {"time-out", "error: the request take to much time to complete. Check your prompt",
              "/v1/chat/completions failed: Operation timed out"},
             {"reset",
              "error: The AI service could not be reached or stopped answering (Recv failure: Connection "
              "reset "
              "by peer). Check the connection, or that the server is running, "
              "then generate again.",
              "/v1/chat/completions failed: Recv failure: Connection reset by peer"},
             {"html 200", OPENAI_FAILURE, "the answer of the OpenAI service is not a completion"},
             {"truncated json", OPENAI_FAILURE, "the answer of the OpenAI service is not a completion"},
             {"20 MB body", OPENAI_FAILURE, "the answer of the OpenAI service is not a completion"},
         }},
        {IMAGES,
         {
             {"401",
              "error: TextCompletionApiError: this error occured during completion: Incorrect API key "
              "provided",
              "image generation refused with status 401"},
             {"403",
              "error: TextCompletionApiError: this error occured during completion: You are not allowed to "
              "sample from this model",
              "image generation refused with status 403"},
             {"429",
              "error: TextCompletionOpenAiError: this error occured during completion: " +
                  OPENAI_BUSY.mid(7) + " (Rate limit reached for requests)",
              "image generation refused with status 429"},
             {"500",
              "error: TextCompletionOpenAiError: this error occured during completion: The server had an "
              "error while processing your request",
              "image generation refused with status 500"},
             {"502",
              "error: TextCompletionOpenAiError: this error occured during completion: the OpenAI image "
              "service answered with status 502",
              "the former pictures are kept: TextCompletionOpenAiError"},
             {"503",
              "error: TextCompletionOpenAiError: this error occured during completion: the OpenAI image "
              "service answered with status 503",
              "the former pictures are kept: TextCompletionOpenAiError"},
             {"time-out",
              "error: TextCompletionTimeoutError: this error occured during completion: Operation timed out",
              "the former pictures are kept: TextCompletionTimeoutError"},
             {"reset",
              "error: TextCompletionOpenAiError: this error occured during completion: Recv failure: "
              "Connection reset by peer",
              "the former pictures are kept: TextCompletionOpenAiError"},
             {"html 200",
              "error: TextCompletionOpenAiError: this error occured during completion: the answer of the "
              "OpenAI image service holds no pictures",
              "the former pictures are kept"},
             {"truncated json",
              "error: TextCompletionOpenAiError: this error occured during completion: the answer of the "
              "OpenAI image service holds no pictures",
              "the former pictures are kept"},
             {"20 MB body",
              "error: TextCompletionOpenAiError: this error occured during completion: the answer of the "
              "OpenAI image service holds no pictures",
              "the former pictures are kept"},
         }},
        {POST,
         {
             {"401",
              "error: " + site +
                  " refused the credentials (HTTP 401). Check the target's user and application password.",
              "Cannot create post: HTTP 401 rest_not_logged_in: You are not currently logged in."},
             {"403",
              "error: " + site +
                  " does not let this user publish (HTTP 403): Sorry, you are not allowed to do that.",
              "Cannot create post: HTTP 403 rest_cannot_create"},
             {"429", "error: " + site + " refused the post (HTTP 429): Too many requests.",
              "Cannot create post: HTTP 429 rest_too_many_requests"},
             {"500",
              "error: " + site +
                  " refused the post (HTTP 500): There has been a critical error on this website.",
              "Cannot create post: HTTP 500 internal_server_error"},
             {"502", "error: " + site + " refused the post (HTTP 502): the answer is not JSON",
              "Cannot create post: the WordPress site answered HTTP 502 with something that is not JSON"},
             {"503", "error: " + site + " refused the post (HTTP 503): the answer is not JSON",
              "Cannot create post: the WordPress site answered HTTP 503 with something that is not JSON"},
             {"time-out", "error: Cannot reach the WordPress site {host}: Operation timed out",
              "the content was not published: Cannot reach the WordPress site {host}: Operation timed out"},
             {"reset",
              "error: Cannot reach the WordPress site {host}: Recv failure: Connection reset by peer",
              "Cannot create post: Recv failure: Connection reset by peer"},
             {"html 200", "error: " + site + " gave no post back (HTTP 200): the answer is not JSON",
              "Cannot create post: the WordPress site answered HTTP 200 with something that is not JSON"},
             {"truncated json", "error: " + site + " gave no post back (HTTP 201): the answer is not JSON",
              "Cannot create post: the WordPress site answered HTTP 201 with something that is not JSON"},
             {"20 MB body", "error: " + site + " gave no post back (HTTP 201): no reason given",
              "Cannot create post: HTTP 201"},
         }},
        {MEDIA,
         {
             {"401", "nothing",
              "cannot upload the picture image_0.jpg: HTTP 401 rest_not_logged_in: You are not currently "
              "logged in."},
             {"403", "nothing", "cannot upload the picture image_0.jpg: HTTP 403 rest_cannot_create"},
             {"429", "nothing", "cannot upload the picture image_0.jpg: HTTP 429 rest_too_many_requests"},
             {"500", "nothing", "cannot upload the picture image_0.jpg: HTTP 500 internal_server_error"},
             {"502", "nothing",
              "cannot upload the picture image_0.jpg: the WordPress site answered HTTP 502 with something "
              "that is not JSON"},
             {"503", "nothing",
              "cannot upload the picture image_0.jpg: the WordPress site answered HTTP 503 with something "
              "that is not JSON"},
             {"time-out", "nothing", "cannot upload the picture image_0.jpg: Operation timed out"},
             {"reset", "nothing",
              "cannot upload the picture image_0.jpg: Recv failure: Connection reset by peer"},
             {"html 200", "nothing",
              "cannot upload the picture image_0.jpg: the WordPress site answered HTTP 200 with something "
              "that is not JSON"},
             {"truncated json", "nothing",
              "cannot upload the picture image_0.jpg: the WordPress site answered HTTP 201 with something "
              "that is not JSON"},
             {"20 MB body", "nothing",
              "cannot upload the picture image_0.jpg: HTTP 201: the answer has no id"},
         }},
        {TAGS,
         {
             // A refused term is left out and the post keeps the others; an
             // answer that is not JSON ends the run.
             {"401", "result: {post}", "the term travel was not created: HTTP 401 rest_not_logged_in"},
             {"403", "result: {post}", "the term travel was not created: HTTP 403 rest_cannot_create"},
             {"429", "result: {post}", "the term travel was not created: HTTP 429 rest_too_many_requests"},
             {"500", "result: {post}", "the term travel was not created: HTTP 500 internal_server_error"},
             {"502",
              "error: WordpressAnswerError: the WordPress site answered HTTP 502 with something that is not "
              "JSON",
              "the tags of post {post} were not published: WordpressAnswerError"},
             {"503",
              "error: WordpressAnswerError: the WordPress site answered HTTP 503 with something that is not "
              "JSON",
              "the tags of post {post} were not published: WordpressAnswerError"},
             {"time-out", "result: {post}", "term creation fail with error : Operation timed out"},
             {"reset", "result: {post}",
              "term creation fail with error : Recv failure: Connection reset by peer"},
             {"html 200",
              "error: WordpressAnswerError: the WordPress site answered HTTP 200 with something that is not "
              "JSON",
              "the tags of post {post} were not published: WordpressAnswerError"},
             {"truncated json",
              "error: WordpressAnswerError: the WordPress site answered HTTP 201 with something that is not "
              "JSON",
              "the tags of post {post} were not published: WordpressAnswerError"},
             {"20 MB body", "result: {post}", "the post {post} is published without the term travel"},
         }},
    };
    // Row names join operation and behaviour, for example "tag creation, 20 MB body".
    for (const auto& [operation, cases] : table)
        for (const Case& row : cases)
            QTest::addRow("%s, %s", operation, row.behaviour)
                << QString::fromLatin1(operation) << QString::fromLatin1(row.behaviour) << row.outcome
                << row.logged;
}

void TestHostilePeers::peer_misbehaves() {
    QFETCH(QString, operation);
    QFETCH(QString, behaviour);
    QFETCH(QString, outcome);
    QFETCH(QString, logged);
    // Takes the text by value so the fetched row strings stay as they are. For example, "{post}"
    // becomes the number from init.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("{host}"), QString::fromStdString(_site->host()))
            .replace(QStringLiteral("{post}"), QString::number(_post_id));
    };

    // Only the time-out rows use the short client timeout. Every other row waits up to 15000 ms,
    // long enough for the 20 MB body.
    _timeout = behaviour == QLatin1String("time-out") ? SHORT_TIMEOUT : LONG_TIMEOUT;
    // Log offset taken before anything runs, so the later check sees only this row's output.
    const qint64 log_start = log_size();
    QStringList ended;
    if (operation == QLatin1String(COMPLETION)) {
        // The completion reply is set with set_reply instead of a route handler. The success body
        // it starts from is the fake's completion answer for "A title".
        _openai->set_reply(openai_reply(
            misbehaviour(behaviour, 200, FakeOpenAiServer::completion_reply("A title").body, &openai_error)));
        ended = complete_text();
    } else if (operation == QLatin1String(IMAGES)) {
        // The correct image answer: one entry whose url points at the OpenAI fake. "time-out"
        // delays this body and "truncated json" cuts it in half.
        Json answer = Json::object();
        answer["created"] = 1700000000;
        answer["data"] = Json::array({Json{{"url", _openai->url("/files/picture_0.png")}}});
        // The reply is built once and captured by value, so every request to this route gets the
        // same reply.
        _openai->on("POST", "/v1/images/generations",
                    [reply = openai_reply(misbehaviour(behaviour, 200, answer.dump(), &openai_error))](
                        const FakeOpenAiServer::Request&) { return reply; });
        ended = generate_images();
    } else {
        // The correct WordPress creation answer, with success status 201; the post, media and tag
        // routes all start from this one object.
        Json created = Json::object();
        created["id"] = 321;
        created["date"] = "2024-05-02T14:03:11";
        created["title"] = Json{{"rendered", "A week in Lisbon"}};
        // Only the route differs between the three WordPress operations; the misbehaviour is the
        // same.
        const char* const route = operation == QLatin1String(POST)    ? "/posts"
                                  : operation == QLatin1String(MEDIA) ? "/media"
                                                                      : "/tags";
        _site->on("POST", route,
                  [reply = site_reply(misbehaviour(behaviour, 201, created.dump(), &site_error))](
                      const FakeWordpressServer::Request&) { return reply; });
        if (operation == QLatin1String(POST))
            ended = create_post();
        else if (operation == QLatin1String(MEDIA))
            ended = upload_media();
        else
            ended = create_tags();
    }
    // If anything during the operation already failed the row, the checks below are skipped.
    if (QTest::currentTestFailed())
        return;

    // An empty list means one of the helper's waits ran past BOUND_MS.
    QVERIFY2(!ended.isEmpty(), "the operation did not end within its bound");
    // Uses a prefix match, so the table may hold the start of a longer message. On failure, all
    // events are shown joined by " | ".
    QVERIFY2(ended.first().startsWith(fill(outcome)), qPrintable(ended.join(QStringLiteral(" | "))));
    // One ending only; the text and publishing workers then always say finished.
    const bool says_finished = operation != QLatin1String(IMAGES) && operation != QLatin1String(MEDIA);
    // Text and publishing rows must give exactly two entries, their ending and then "finished"; a
    // second result or error would make three.
    QCOMPARE(ended.size(), says_finished ? 2 : 1);
    if (says_finished)
        QCOMPARE(ended.last(), QStringLiteral("finished"));
    // Reads only the lines written since log_start.
    const QString log = log_since(log_start);
    QVERIFY2(log.contains(fill(logged)), qPrintable(QStringLiteral("not in the log: ") + fill(logged)));
    // Neither the key nor the site's password ever reaches the log.
    QVERIFY(!log.contains(QLatin1String(KEY)));
    QVERIFY(!log.contains(QLatin1String(FakeWordpressServer::DEFAULT_PASSWORD)));
}

// Checks the clients' own defaults, with no timeout set by the test, so a client built elsewhere
// without a setter still has a positive bound.
void TestHostilePeers::clients_wait_a_bounded_time() {
    // Without a bound, a peer that trickles its answer would hold a pool thread for ever.
    const WordpressApi api(_site->target());
    QCOMPARE(api.request_timeout(), WordpressApi::DEFAULT_REQUEST_TIMEOUT);
    QVERIFY(api.request_timeout().count() > 0);
    QObject workspace;
    // ImageWorker is built with a parent object; its public request_timeout field must start at
    // ImageCompletion's default.
    QCOMPARE(ImageWorker(&workspace, QStringLiteral("a tram")).request_timeout,
             ImageCompletion::DEFAULT_REQUEST_TIMEOUT);
    // Built without a key, since only its default timeout is read.
    QVERIFY(Completion(TextQuery({QStringLiteral("qlineedit"), QStringLiteral("A title")}))
                .request_timeout()
                .count() > 0);
}

QStringList TestHostilePeers::run_worker(WorkerSignals& signals,
                                         const std::function<void(QThreadPool&)>& start) {
    QStringList events;
    QObject receiver; // on this thread: delivery is queued, as in the workspace
    // Each lambda appends to events by reference and runs on this thread as qWaitFor processes
    // events, so events is only touched here.
    connect(&signals, &WorkerSignals::result, &receiver,
            [&](const QVariant& value) { events << QStringLiteral("result: ") + value.toString(); });
    connect(&signals, &WorkerSignals::error, &receiver,
            [&](const QString& text) { events << QStringLiteral("error: ") + text; });
    connect(&signals, &WorkerSignals::finished, &receiver, [&] { events << QStringLiteral("finished"); });
    QThreadPool pool;
    // The caller's lambda submits the worker to this local pool.
    start(pool);
    const bool finished =
        QTest::qWaitFor([&] { return events.contains(QStringLiteral("finished")); }, BOUND_MS);
    // If either wait runs out, the empty list makes peer_misbehaves report that the operation did
    // not end in time.
    if (!finished || !pool.waitForDone(BOUND_MS))
        return {};
    QCoreApplication::processEvents(); // a signal sent after finished would show now
    return events;
}

QStringList TestHostilePeers::complete_text() {
    // One generation step, as the workspace runs it: the text goes into the
    // document only when a result comes.
    auto worker = std::make_shared<ContentWorker>(
        [timeout = _timeout] {
            Completion completion(
                TextQuery({QStringLiteral("qlineedit"), QStringLiteral("Write a title about Lisbon")}),
                QString::fromLatin1(KEY));
            completion.set_request_timeout(timeout);
            const auto done = completion.complete();
            // When complete() gives nothing back, the value is an empty string; only the error and
            // finished signals matter then.
            return QVariant(done ? done->first.text : QString());
        },
        1, 1);
    QObject workspace;
    // Writes the title only on a result. A result in a refusing row would change the document,
    // which cleanup would then catch as well.
    connect(&worker->signals, &WorkerSignals::result, &workspace, [](const QVariant& value) {
        ContentManager(DOCUMENT)._write(Json{{"title", value.toString().toStdString()}});
    });
    // The start lambda holds its own copy of the shared pointer.
    return run_worker(worker->signals, [worker](QThreadPool& pool) { ContentWorker::start(pool, worker); });
}

QStringList TestHostilePeers::generate_images() {
    QStringList events;
    QObject workspace;
    auto worker = std::make_shared<ImageWorker>(&workspace, QStringLiteral("a tram in Lisbon"));
    // Sets the row's timeout directly through the worker's public field.
    worker->request_timeout = _timeout;
    // As the workspace does: the pictures replace the former ones only on a result.
    connect(&worker->signals, &ImageSignals::result, &workspace, [&](const QVariant& value) {
        events << QStringLiteral("result");
        ContentManager(DOCUMENT)._save_images(ImageWorker::images_of(value));
    });
    connect(&worker->signals, &ImageSignals::error, &workspace,
            [&](const QString& text) { events << QStringLiteral("error: ") + text; });
    QThreadPool pool;
    ImageWorker::start(pool, worker);
    // Drops this function's reference once start has the worker.
    worker.reset();
    // Waits for any event at all, since only result and error are connected here; the pool then
    // has to drain within BOUND_MS.
    if (!QTest::qWaitFor([&] { return !events.isEmpty(); }, BOUND_MS) || !pool.waitForDone(BOUND_MS))
        return {};
    QCoreApplication::processEvents(); // a second signal would show now
    return events;
}

QStringList TestHostilePeers::create_post() {
    // Gets the document snapshot and a factory whose clients use the row's timeout.
    auto worker = std::make_shared<WordpressWorker>(publication(), client_with(_timeout));
    QObject workspace;
    connect(&worker->signals, &WorkerSignals::result, &workspace, [](const QVariant& value) {
        // Stores the returned post id as remote_id; like the other result handlers, this would
        // change the document and fail cleanup.
        ContentManager(DOCUMENT)._write(Json{{"remote_id", value.toLongLong()}});
    });
    return run_worker(worker->signals, [worker](QThreadPool& pool) {
        // start takes the base type, so the worker is cast up to PublishingWorker.
        PublishingWorker::start(pool, std::static_pointer_cast<PublishingWorker>(worker));
    });
}

QStringList TestHostilePeers::upload_media() {
    // The chosen picture of the content, uploaded off this thread so that a
    // hung call cannot hang the test.
    const Json images = ContentManager(DOCUMENT).data.value("images", Json::array());
    std::vector<ImageEntry> chosen;
    for (const Json& entry : images)
        if (ImageEntry::from_json(entry).activate)
            chosen.push_back(ImageEntry::from_json(entry));
    // Any count other than one returns a marker that matches no expected outcome, so the row fails
    // at the prefix check.
    if (chosen.size() != 1)
        return {QStringLiteral("no chosen picture")};
    // Reads the target written in init from disk, as a real upload would use it.
    const Json target = TargetManager(QStringLiteral("article/targets/wordpress/") + CONF).data;
    // The target, the chosen picture and the timeout are copied into the task, which runs on its
    // own thread.
    auto upload = std::async(std::launch::async, [target, chosen, timeout = _timeout] {
        WordpressApi api(target);
        api.set_request_timeout(timeout);
        const std::optional<Media> media = api.post_media(chosen);
        // On success gives "media N", with 0 if the id is missing; every row in the table expects
        // "nothing".
        return media ? QStringLiteral("media %1").arg(media->id.value_or(0)) : QStringLiteral("nothing");
    });
    // Waits at most BOUND_MS; a task still running gives the empty list that means the operation
    // did not end in time.
    if (upload.wait_for(std::chrono::milliseconds(BOUND_MS)) != std::future_status::ready)
        return {};
    return {upload.get()};
}

QStringList TestHostilePeers::create_tags() {
    // Gets the document snapshot, the post made in init, and a factory whose clients use the row's
    // timeout.
    auto worker = std::make_shared<TermsWorker>(publication(), _post_id, client_with(_timeout));
    return run_worker(worker->signals, [worker](QThreadPool& pool) {
        PublishingWorker::start(pool, std::static_pointer_cast<PublishingWorker>(worker));
    });
}

// Builds a main without a GUI application that runs every slot of TestHostilePeers.
QTEST_GUILESS_MAIN(TestHostilePeers)
#include "test_hostile_peers.moc"
