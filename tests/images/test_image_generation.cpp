#include "FakeImageService.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/ImageCompletion.h"
#include "generation/ImageQuery.h"
#include "net/HttpClient.h"
#include "support/TestEnvironment.h"
#include "workers/ImageWorker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

namespace {
const char* const KEY = "sk-image-test-0123456789";

// The key as a caller hands it in: the one the credential store holds.
QString stored_key() {
    return QString::fromStdString(Settings::openai_key(std::chrono::milliseconds(4000)).value);
}

// Settings with the key (unless null) and the number (unless null).
void store_settings(const Json& key, const Json& number = Json()) {
    Json settings = Json::object();
    if (!key.is_null())
        settings["openaikey"] = key;
    settings["text analyzer"] = "Yes";
    if (!number.is_null())
        settings["number"] = number;
    create_file(QStringLiteral("settings.json"), settings);
}

QString log_text() {
    QFile file(Logger::instance().file_path());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The failure generate() raised as the worker names it, or empty text on success.
QString failure_of(ImageCompletion& completion, std::vector<GeneratedImage>* images = nullptr) {
    try {
        const auto generated = completion.generate();
        if (images)
            *images = generated;
    } catch (...) {
        return ImageWorker::failure_text(std::current_exception());
    }
    return {};
}

std::string description() {
    return "A lighthouse in a storm";
}
} // namespace

class TestImageGeneration : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void pictures_in_the_answers_order_data();
    void pictures_in_the_answers_order();
    void request_is_sent_exactly();
    void key_is_handed_in_by_the_caller();
    void error_page_is_kept_as_picture_bytes();
    void failures_data();
    void failures();
    void key_quoted_by_the_service_is_not_repeated();
    void slow_service_times_out();
    void worker_delivers_pictures_on_the_constructing_thread();
    void worker_failure_is_reported_and_logged();
    void images_of_other_values();

  private:
    // Runs a worker on a pool through start() and gives its signals in order.
    QStringList run_worker(const QString& prompt, std::vector<GeneratedImage>* images = nullptr);

    std::unique_ptr<FakeOpenAiServer> _server;
    std::unique_ptr<FakeImageService> _images;
};

void TestImageGeneration::initTestCase() {
    TestEnvironment::require_scratch_home();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
    _images = std::make_unique<FakeImageService>(*_server);
}

void TestImageGeneration::init() {
    _server->reset();
    _images->install();
    store_settings(KEY);
}

void TestImageGeneration::pictures_in_the_answers_order_data() {
    QTest::addColumn<QString>("number"); // JSON of the setting, "" for none
    QTest::addColumn<int>("count");
    QTest::newRow("no number setting") << "" << 1;
    QTest::newRow("text 3") << "\"3\"" << 3;
    QTest::newRow("text 2 with spaces") << "\" 2 \"" << 2;
    QTest::newRow("text 1") << "\"1\"" << 1;
    QTest::newRow("whole number 2") << "2" << 2;
    QTest::newRow("whole real 3.0") << "3.0" << 3;
}

void TestImageGeneration::pictures_in_the_answers_order() {
    QFETCH(QString, number);
    QFETCH(int, count);
    store_settings(KEY, number.isEmpty() ? Json() : Json::parse(number.toStdString()));
    ImageCompletion completion(QString::fromStdString(description()), stored_key());
    std::vector<GeneratedImage> images;
    QCOMPARE(failure_of(completion, &images), QString());

    QCOMPARE(_images->generations().size(), std::size_t(1));
    QCOMPARE(_images->generations().front().json()["n"], Json(count));
    QCOMPARE(images.size(), std::size_t(count));
    // The fake lists the last picture first: names follow the answer, not the files.
    for (int i = 0; i < count; ++i) {
        const GeneratedImage& image = images[std::size_t(i)];
        QCOMPARE(image.name, QStringLiteral("image_%1.jpg").arg(i));
        QCOMPARE(image.type, QStringLiteral("image/jpeg"));
        QCOMPARE(image.overwrite, true);
        QCOMPARE(image.bits, FakeImageService::picture(count - 1 - i).toBase64());
    }
    const auto downloads = _images->downloads();
    QCOMPARE(downloads.size(), std::size_t(count));
    for (int i = 0; i < count; ++i)
        QCOMPARE(downloads[std::size_t(i)].path, FakeImageService::path_of(count - 1 - i));
}

void TestImageGeneration::request_is_sent_exactly() {
    store_settings(KEY, "3");
    ImageCompletion completion(QString::fromStdString(description()), stored_key());
    // The description with the style sentences and the positive emotion.
    Json options = Json::object();
    options["emotion"] = "positives";
    const QString prompt = ImageQuery(QString::fromStdString(description()), QString(), options).prompt();
    QCOMPARE(completion.image_prompt(), prompt);
    QVERIFY(prompt.endsWith(QStringLiteral("an  Joyful emotion.")));
    QCOMPARE(failure_of(completion), QString());

    const FakeOpenAiServer::Request request = _images->generations().front();
    QCOMPARE(request.header("Authorization"), std::string("Bearer ") + KEY);
    QCOMPARE(request.header("Content-Type"), std::string("application/json"));
    Json expected = Json::object();
    expected["prompt"] = prompt.toStdString();
    expected["n"] = 3;
    expected["size"] = "1024x1024";
    expected["response_format"] = "url";
    QCOMPARE(request.json(), expected); // nothing else, no model named
    // Downloads are plain: the key never goes to the picture host.
    for (const auto& download : _images->downloads())
        QCOMPARE(download.header("Authorization"), std::string());
}

// The key is the caller's: a generation without one fails although a key is
// stored, and a worker that was handed none reads the stored one when it runs,
// so a key stored meanwhile applies to the next worker.
void TestImageGeneration::key_is_handed_in_by_the_caller() {
    ImageCompletion without(QStringLiteral("x"));
    const QString failure = failure_of(without);
    QVERIFY2(failure.startsWith(QStringLiteral("TextCompletionApiError: ")), qPrintable(failure));
    QVERIFY(_images->generations().empty());

    ImageCompletion handed(QStringLiteral("x"), QStringLiteral("sk-handed-in"));
    QCOMPARE(failure_of(handed), QString());
    QCOMPARE(run_worker(QStringLiteral("x")).value(0), QStringLiteral("result"));
    store_settings("sk-the-new-key");
    QCOMPARE(run_worker(QStringLiteral("x")).value(0), QStringLiteral("result"));
    const auto requests = _images->generations();
    QCOMPARE(requests.size(), std::size_t(3));
    QCOMPARE(requests[0].header("Authorization"), std::string("Bearer sk-handed-in"));
    QCOMPARE(requests[1].header("Authorization"), std::string("Bearer ") + KEY);
    QCOMPARE(requests[2].header("Authorization"), std::string("Bearer sk-the-new-key"));
}

void TestImageGeneration::error_page_is_kept_as_picture_bytes() {
    const std::string page = "<html><body>404 Not Found</body></html>";
    _server->on("GET", "/files/gone.png", [page](const FakeOpenAiServer::Request&) {
        FakeOpenAiServer::Reply reply;
        reply.status = 404;
        reply.body = page;
        reply.content_type = "text/html";
        return reply;
    });
    _images->set_urls({_images->url_of(0), _server->url("/files/gone.png")});
    ImageCompletion completion(QStringLiteral("x"), stored_key());
    std::vector<GeneratedImage> images;
    QCOMPARE(failure_of(completion, &images), QString());
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(images[0].bits, FakeImageService::picture(0).toBase64());
    QCOMPARE(images[1].name, QStringLiteral("image_1.jpg"));
    QCOMPARE(QByteArray::fromBase64(images[1].bits), QByteArray::fromStdString(page));
}

void TestImageGeneration::failures_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // a part of the message
    QTest::addColumn<int>("generations"); // requests the service received

    QTest::newRow("no key") << "no key"
                            << "TextCompletionApiError"
                            << "no OpenAI key is set" << 0;
    QTest::newRow("number not a whole number") << "number abc"
                                               << "CompletionValueError"
                                               << "\"abc\"" << 0;
    QTest::newRow("number with a fraction") << "number 2.5"
                                            << "CompletionValueError"
                                            << "2.5" << 0;
    QTest::newRow("empty number") << "number empty"
                                  << "CompletionValueError"
                                  << "number" << 0;
    QTest::newRow("key refused") << "401"
                                 << "TextCompletionApiError"
                                 << "Incorrect API key" << 1;
    QTest::newRow("prompt refused") << "400"
                                    << "TextCompletionInvalidRequestError"
                                    << "safety system" << 1;
    // A rate limit and a server failure are tried three times.
    QTest::newRow("too many requests") << "429"
                                       << "TextCompletionOpenAiError"
                                       << "Rate limit" << 3;
    QTest::newRow("server error") << "500"
                                  << "TextCompletionOpenAiError"
                                  << "status 500" << 3;
    QTest::newRow("garbage answer") << "garbage"
                                    << "TextCompletionOpenAiError"
                                    << "holds no pictures" << 1;
    QTest::newRow("answer without data") << "no data"
                                         << "TextCompletionOpenAiError"
                                         << "holds no pictures" << 1;
    QTest::newRow("empty data") << "empty data"
                                << "TextCompletionOpenAiError"
                                << "holds no pictures" << 1;
    QTest::newRow("entry without url") << "no url"
                                       << "TextCompletionOpenAiError"
                                       << "holds no pictures" << 1;
    QTest::newRow("service unreachable") << "unreachable"
                                         << "TextCompletionOpenAiError"
                                         << "127.0.0.1" << 0;
    QTest::newRow("second download refused") << "refused download"
                                             << "ImageDownloadError"
                                             << "picture 2 of 3" << 1;
    QTest::newRow("address that is not http") << "file url"
                                              << "ImageDownloadError"
                                              << "picture 1 of 1" << 1;
}

void TestImageGeneration::failures() {
    QFETCH(QString, setup);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(int, generations);
    const auto reply = [](int status, const std::string& body) {
        FakeOpenAiServer::Reply scripted;
        scripted.status = status;
        scripted.body = body;
        return scripted;
    };
    if (setup == QLatin1String("no key"))
        store_settings(Json());
    else if (setup == QLatin1String("number abc"))
        store_settings(KEY, "abc");
    else if (setup == QLatin1String("number 2.5"))
        store_settings(KEY, 2.5);
    else if (setup == QLatin1String("number empty"))
        store_settings(KEY, "");
    else if (setup == QLatin1String("401"))
        _images->set_reply(FakeOpenAiServer::error_reply(401, "Incorrect API key provided: sk-ima****6789."));
    else if (setup == QLatin1String("400"))
        _images->set_reply(FakeOpenAiServer::error_reply(
            400, "Your request was rejected as a result of our safety system."));
    else if (setup == QLatin1String("429"))
        _images->set_reply(FakeOpenAiServer::error_reply(429, "Rate limit reached for images per minute"));
    else if (setup == QLatin1String("500"))
        _images->set_reply(reply(500, "oops"));
    else if (setup == QLatin1String("garbage"))
        _images->set_reply(FakeOpenAiServer::garbage_reply());
    else if (setup == QLatin1String("no data"))
        _images->set_reply(reply(200, "{\"created\": 1}"));
    else if (setup == QLatin1String("empty data"))
        _images->set_reply(reply(200, "{\"created\": 1, \"data\": []}"));
    else if (setup == QLatin1String("no url"))
        _images->set_reply(
            reply(200, "{\"data\": [{\"url\": \"https://127.0.0.1/a.png\"}, {\"b64_json\": \"AA==\"}]}"));
    else if (setup == QLatin1String("unreachable"))
        HttpClient::set_openai_base_url(_images->refused_url());
    else if (setup == QLatin1String("refused download"))
        _images->set_urls({_images->url_of(0), _images->refused_url(), _images->url_of(2)});
    else if (setup == QLatin1String("file url"))
        _images->set_urls({"file:///etc/passwd"});

    ImageCompletion completion(QStringLiteral("x"), stored_key());
    std::vector<GeneratedImage> images;
    const QString failure = failure_of(completion, &images);
    HttpClient::set_openai_base_url(_server->base_url());

    QVERIFY2(failure.startsWith(kind + QStringLiteral(": ")), qPrintable(failure));
    QVERIFY2(failure.contains(message), qPrintable(failure));
    QVERIFY(images.empty());
    QCOMPARE(int(_images->generations().size()), generations);
    QVERIFY2(!failure.contains(QLatin1String(KEY)), qPrintable(failure));
    // A failed download stops the generation: the third picture is never fetched.
    if (setup == QLatin1String("refused download"))
        QCOMPARE(_images->downloads().size(), std::size_t(1));
}

void TestImageGeneration::key_quoted_by_the_service_is_not_repeated() {
    _images->set_reply(
        FakeOpenAiServer::error_reply(401, std::string("Incorrect API key provided: ") + KEY + "."));
    ImageCompletion completion(QStringLiteral("x"), stored_key());
    const QString failure = failure_of(completion);
    QVERIFY2(failure.startsWith(QStringLiteral("TextCompletionApiError: ")), qPrintable(failure));
    QVERIFY2(!failure.contains(QLatin1String(KEY)), qPrintable(failure));
    QVERIFY2(failure.contains(QStringLiteral("Incorrect API key provided: ***.")), qPrintable(failure));
    QVERIFY(!log_text().contains(QLatin1String(KEY)));
}

void TestImageGeneration::slow_service_times_out() {
    FakeOpenAiServer::Reply late = FakeOpenAiServer::error_reply(500, "too late");
    late.delay = std::chrono::milliseconds(5000);
    _images->set_reply(late);
    ImageCompletion completion(QStringLiteral("x"), stored_key());
    QCOMPARE(completion.request_timeout(), ImageCompletion::DEFAULT_REQUEST_TIMEOUT);
    completion.set_request_timeout(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const QString failure = failure_of(completion);
    QVERIFY2(failure.startsWith(QStringLiteral("TextCompletionTimeoutError: ")), qPrintable(failure));
    QVERIFY2(clock.elapsed() < 4000, "the request time-out did not end the call");
}

QStringList TestImageGeneration::run_worker(const QString& prompt, std::vector<GeneratedImage>* images) {
    QStringList events;
    bool off_thread = false;
    QThread* const here = QThread::currentThread();
    QObject workspace;
    auto worker = std::make_shared<ImageWorker>(&workspace, prompt);
    std::weak_ptr<ImageWorker> watch = worker;
    if (worker->parent.data() != &workspace || worker->image_prompt != prompt)
        events << QStringLiteral("members not kept");
    const auto note = [&](const QString& event) {
        off_thread = off_thread || QThread::currentThread() != here;
        events << event;
    };
    ImageSignals& signals = worker->signals;
    connect(&signals, &ImageSignals::result, &workspace, [&](const QVariant& value) {
        note(QStringLiteral("result"));
        if (images)
            *images = ImageWorker::images_of(value);
    });
    connect(&signals, &ImageSignals::error, &workspace,
            [&](const QString& text) { note(QStringLiteral("error ") + text); });
    connect(&signals, &ImageSignals::finished, &workspace, [&] { note(QStringLiteral("finished")); });
    connect(&signals, &ImageSignals::deleted, &workspace, [&] { note(QStringLiteral("deleted")); });
    connect(&signals, &ImageSignals::selected, &workspace, [&] { note(QStringLiteral("selected")); });
    // Direct: records the thread that destroys the signals object.
    QThread* destroyed_on = nullptr;
    connect(&signals, &QObject::destroyed, [&] { destroyed_on = QThread::currentThread(); });

    QThreadPool pool;
    ImageWorker::start(pool, worker);
    worker.reset();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 20000); }();
    pool.waitForDone();
    // Stragglers would arrive now; the worker is let go on this thread after its signal.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    if (!watch.expired())
        events << QStringLiteral("worker still alive");
    else if (destroyed_on != here)
        events << QStringLiteral("worker destroyed off the constructing thread");
    if (off_thread)
        events << QStringLiteral("delivered off the constructing thread");
    return events;
}

void TestImageGeneration::worker_delivers_pictures_on_the_constructing_thread() {
    store_settings(KEY, "3");
    std::vector<GeneratedImage> images;
    const QStringList events = run_worker(QStringLiteral("A fox"), &images);
    QCOMPARE(events, QStringList{QStringLiteral("result")});
    QCOMPARE(images.size(), std::size_t(3));
    QCOMPARE(images[2].name, QStringLiteral("image_2.jpg"));
    QCOMPARE(images[2].bits, FakeImageService::picture(0).toBase64());
    QVERIFY(QString::fromStdString(_images->generations().front().json()["prompt"].get<std::string>())
                .startsWith(QStringLiteral("A fox.The image")));
}

void TestImageGeneration::worker_failure_is_reported_and_logged() {
    _images->set_reply(FakeOpenAiServer::error_reply(400, "Your request was rejected by the safety system."));
    const QStringList events = run_worker(QStringLiteral("A fox"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.front(),
             QStringLiteral("error TextCompletionInvalidRequestError: this error occured during "
                            "completion: Your request was rejected by the safety system."));
    const QString log = log_text();
    QVERIFY(log.contains(QStringLiteral("ERROR - image generation failed, the former pictures are kept: "
                                        "TextCompletionInvalidRequestError")));
    QVERIFY(!log.contains(QLatin1String(KEY)));
}

void TestImageGeneration::images_of_other_values() {
    QVERIFY(ImageWorker::images_of(QVariant()).empty());
    QVERIFY(ImageWorker::images_of(QVariant(QStringLiteral("image_0.jpg"))).empty());
    const std::vector<GeneratedImage> one = {GeneratedImage{
        QStringLiteral("image_0.jpg"), QStringLiteral("image/jpeg"), QByteArray("AAEC"), true}};
    const std::vector<GeneratedImage> back = ImageWorker::images_of(ImageWorker::to_variant(one));
    QCOMPARE(back.size(), std::size_t(1));
    QCOMPARE(back.front().bits, QByteArray("AAEC"));
}

QTEST_GUILESS_MAIN(TestImageGeneration)
#include "test_image_generation.moc"
