#include "FakeImageService.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/CompletionClient.h"
#include "generation/ImageCompletion.h"
#include "generation/ImageQuery.h"
#include "generation/JpegBytes.h"
#include "net/HttpClient.h"
#include "storage/OrloDB.h"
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
// Settings with the key and the picture fields given (e.g. "image model").
void store_picture_settings(const Json& fields) {
    Json settings = fields;
    settings["openaikey"] = KEY;
    settings["text analyzer"] = "Yes";
    create_file(QStringLiteral("settings.json"), settings);
}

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
    void worker_over_the_budget_sends_nothing_data();
    void worker_over_the_budget_sends_nothing();
    void pictures_are_stored_as_jpeg_data();
    void pictures_are_stored_as_jpeg();
    void sizes_follow_the_model_data();
    void sizes_follow_the_model();
    void request_fields_follow_the_model_data();
    void request_fields_follow_the_model();
    void refused_field_is_dropped_once_data();
    void refused_field_is_dropped_once();
    void jpeg_conversion_data();
    void jpeg_conversion();
    void refusal_reaches_the_user_data();
    void refusal_reaches_the_user();
    void compatible_server_is_asked_without_a_key();
    void picture_request_leaves_a_ledger_row_data();
    void picture_request_leaves_a_ledger_row();
    void failed_picture_request_leaves_no_row();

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
    OrloDB().execute_query(QStringLiteral("DELETE FROM usage_table"));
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
    _images->set_answer_urls(true); // a server that answers with addresses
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
    _images->set_answer_urls(true); // a server that answers with addresses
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
    expected["model"] = "gpt-image-1"; // the default model
    expected["prompt"] = prompt.toStdString();
    expected["n"] = 3;
    expected["size"] = "1024x1024";
    expected["quality"] = "auto";
    expected["output_format"] = "jpeg";
    QCOMPARE(request.json(), expected); // nothing else, no response_format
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
    QTest::newRow("entry without url or bytes") << "no url"
                                                << "TextCompletionOpenAiError"
                                                << "holds no pictures" << 1;
    QTest::newRow("bytes that are not base64") << "bad base64"
                                               << "TextCompletionOpenAiError"
                                               << "picture 2 of the OpenAI image service's answer is "
                                                  "not valid base64"
                                               << 1;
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
            reply(200, "{\"data\": [{\"url\": \"https://127.0.0.1/a.png\"}, {\"revised_prompt\": \"x\"}]}"));
    else if (setup == QLatin1String("bad base64"))
        _images->set_reply(
            reply(200, "{\"data\": [{\"b64_json\": \"AA==\"}, {\"b64_json\": \"not*base64\"}]}"));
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
    _images->set_answer_urls(true); // a server that answers with addresses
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

void TestImageGeneration::worker_over_the_budget_sends_nothing_data() {
    QTest::addColumn<QString>("budget");
    QTest::addColumn<bool>("sent");
    QTest::newRow("room left") << "100" << true;
    QTest::newRow("already passed") << "0.4" << false;
}

// A picture request that could pass the monthly budget is not sent; the user
// reads the cap, the spend and the need.
void TestImageGeneration::worker_over_the_budget_sends_nothing() {
    QFETCH(QString, budget);
    QFETCH(bool, sent);
    {
        Json row = Json::object();
        row["tokens"] = 1;
        row["type"] = "text";
        row["price"] = 0.5;
        row["timestamp"] = to_std(OrloDB::usage_timestamp());
        QVERIFY(OrloDB().insert_in_table(QStringLiteral("usage_table"), row));
    }
    Json settings = read_json_path(Settings::file_path());
    settings["monthly budget"] = to_std(budget);
    QVERIFY(write_json_path(Settings::file_path(), settings));
    const QStringList events = run_worker(QStringLiteral("A fox"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(_images->generations().size(), std::size_t(sent ? 1 : 0));
    if (sent)
        return;
    QVERIFY2(
        events.front().startsWith(QStringLiteral("error BudgetExceededError: The monthly budget of $0.40 "
                                                 "would be passed: $0.50 spent this month")),
        qPrintable(events.front()));
    const QString message = ImageWorker::user_message(events.front().mid(6));
    QVERIFY2(message.contains(QStringLiteral("Settings \u203a Costs")), qPrintable(message));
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

void TestImageGeneration::pictures_are_stored_as_jpeg_data() {
    QTest::addColumn<QString>("model");
    // How the pictures come: "service" (as the service answers for the model),
    // "b64 png" (base64 PNG whatever was asked), "urls" (addresses of PNG files).
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("kept"); // the JPEG bytes of the answer are stored unchanged
    QTest::addColumn<int>("downloads");

    QTest::newRow("gpt-image-1 asked for JPEG") << "gpt-image-1"
                                                << "service" << true << 0;
    QTest::newRow("gpt-image-1-mini asked for JPEG") << "gpt-image-1-mini"
                                                     << "service" << true << 0;
    QTest::newRow("base64 PNG converted") << "gpt-image-1"
                                          << "b64 png" << false << 0;
    QTest::newRow("dall-e-3 addresses of PNG converted") << "dall-e-3"
                                                         << "service" << false << 2;
    QTest::newRow("dall-e-2 addresses of PNG converted") << "dall-e-2"
                                                         << "service" << false << 2;
    QTest::newRow("server answering addresses") << "gpt-image-1"
                                                << "urls" << false << 2;
    QTest::newRow("server model answering base64") << "local-pictures"
                                                   << "service" << true << 0;
}

// A file named .jpg holds JPEG bytes, each the picture of its place in the answer.
void TestImageGeneration::pictures_are_stored_as_jpeg() {
    QFETCH(QString, model);
    QFETCH(QString, answer);
    QFETCH(bool, kept);
    QFETCH(int, downloads);
    Json fields = Json::object();
    fields["image model"] = to_std(model);
    fields["number"] = "2";
    store_picture_settings(fields);
    _images->set_real_files(true);
    if (answer == QLatin1String("urls"))
        _images->set_answer_urls(true);
    if (answer == QLatin1String("b64 png")) {
        Json data = Json::array();
        for (int i = 1; i >= 0; --i) {
            Json entry = Json::object();
            entry["b64_json"] = FakeImageService::image(i, "PNG").toBase64().toStdString();
            data.push_back(entry);
        }
        Json body = Json::object();
        body["data"] = data;
        FakeOpenAiServer::Reply reply;
        reply.body = body.dump();
        _images->set_reply(reply);
    }

    ImageCompletion completion(QStringLiteral("a harbour"), stored_key());
    std::vector<GeneratedImage> images;
    QCOMPARE(failure_of(completion, &images), QString());
    QCOMPARE(images.size(), std::size_t(2));
    QCOMPARE(int(_images->downloads().size()), downloads);
    for (std::size_t k = 0; k < images.size(); ++k) {
        const int picture = 1 - int(k); // the answer lists the last picture first
        const QByteArray bytes = QByteArray::fromBase64(images[k].bits);
        QCOMPARE(images[k].name, QStringLiteral("image_%1.jpg").arg(k));
        QVERIFY2(bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)), bytes.left(8).toHex().constData());
        const QImage stored = QImage::fromData(bytes, "JPG");
        QVERIFY(!stored.isNull());
        QCOMPARE(stored.width(), 4 + picture);
        if (kept)
            QCOMPARE(bytes, FakeImageService::image(picture, "JPG"));
    }
}

void TestImageGeneration::sizes_follow_the_model_data() {
    QTest::addColumn<QString>("model"); // "" for none set
    QTest::addColumn<QString>("key");   // where the size is kept
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("sent");

    const QString old = QStringLiteral("size");
    const QString now = QStringLiteral("image size");
    QTest::newRow("old 256 with the default model") << "" << old << "256x256"
                                                    << "1024x1024";
    QTest::newRow("old 512 with gpt-image-1") << "gpt-image-1" << old << "512x512"
                                              << "1024x1024";
    QTest::newRow("old 256 with dall-e-3") << "dall-e-3" << old << "256x256"
                                           << "1024x1024";
    QTest::newRow("old 256 with dall-e-2") << "dall-e-2" << old << "256x256"
                                           << "256x256";
    QTest::newRow("old bare 512 with dall-e-2") << "dall-e-2" << old << "512"
                                                << "512x512";
    QTest::newRow("old 1024 with gpt-image-1-mini") << "gpt-image-1-mini" << old << "1024x1024"
                                                    << "1024x1024";
    QTest::newRow("wide dall-e-3 size for gpt-image-1") << "gpt-image-1" << now << "1792x1024"
                                                        << "1536x1024";
    QTest::newRow("tall dall-e-3 size for gpt-image-1") << "gpt-image-1" << now << "1024x1792"
                                                        << "1024x1536";
    QTest::newRow("wide gpt-image size for dall-e-3") << "dall-e-3" << now << "1536x1024"
                                                      << "1792x1024";
    QTest::newRow("auto for dall-e-3") << "dall-e-3" << now << "auto"
                                       << "1024x1024";
    QTest::newRow("auto for gpt-image-1") << "gpt-image-1" << now << "auto"
                                          << "auto";
    QTest::newRow("wide size for dall-e-2") << "dall-e-2" << now << "1536x1024"
                                            << "1024x1024";
    QTest::newRow("no size") << "gpt-image-1" << now << ""
                             << "1024x1024";
    QTest::newRow("words") << "gpt-image-1" << now << "big"
                           << "1024x1024";
}

// Old sizes map to one the model takes; the file gains it and loses nothing.
void TestImageGeneration::sizes_follow_the_model() {
    QFETCH(QString, model);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, sent);
    Json fields = Json::object();
    if (!model.isEmpty())
        fields["image model"] = to_std(model);
    fields[to_std(key)] = to_std(stored);
    fields["kept for another version"] = "yes";
    store_picture_settings(fields);

    QCOMPARE(Settings::load().image_size(), sent);
    const Json file = read_json_path(Settings::file_path());
    QCOMPARE(file["kept for another version"], Json("yes"));
    QCOMPARE(file[to_std(key)], Json(to_std(stored)));
    if (key == QLatin1String("size"))
        QCOMPARE(file["image size"], Json(to_std(sent))); // migrated in place

    ImageCompletion completion(QStringLiteral("x"), stored_key());
    QCOMPARE(failure_of(completion), QString());
    QCOMPARE(_images->generations().front().json()["size"], Json(to_std(sent)));
}

void TestImageGeneration::request_fields_follow_the_model_data() {
    QTest::addColumn<QString>("model"); // "" for none set
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("expected"); // the fields besides prompt, n and size

    QTest::newRow("default model")
        << ""
        << ""
        << "{\"model\":\"gpt-image-1\",\"quality\":\"auto\",\"output_format\":\"jpeg\"}";
    QTest::newRow("gpt-image-1 high")
        << "gpt-image-1"
        << "high"
        << "{\"model\":\"gpt-image-1\",\"quality\":\"high\",\"output_format\":\"jpeg\"}";
    QTest::newRow("gpt-image-1-mini low")
        << "gpt-image-1-mini"
        << "low"
        << "{\"model\":\"gpt-image-1-mini\",\"quality\":\"low\",\"output_format\":\"jpeg\"}";
    QTest::newRow("gpt-image-1 with a dall-e quality")
        << "gpt-image-1"
        << "hd"
        << "{\"model\":\"gpt-image-1\",\"quality\":\"auto\",\"output_format\":\"jpeg\"}";
    QTest::newRow("dall-e-3 hd") << "dall-e-3"
                                 << "hd"
                                 << "{\"model\":\"dall-e-3\",\"quality\":\"hd\",\"response_format\":\"url\"}";
    QTest::newRow("dall-e-3 with a gpt-image quality")
        << "dall-e-3"
        << "high"
        << "{\"model\":\"dall-e-3\",\"quality\":\"standard\",\"response_format\":\"url\"}";
    QTest::newRow("dall-e-2 takes no quality") << "dall-e-2"
                                               << "high"
                                               << "{\"model\":\"dall-e-2\",\"response_format\":\"url\"}";
}

// Each model gets only the fields it takes, which the service then accepts.
void TestImageGeneration::request_fields_follow_the_model() {
    QFETCH(QString, model);
    QFETCH(QString, quality);
    QFETCH(QString, expected);
    Json fields = Json::object();
    if (!model.isEmpty())
        fields["image model"] = to_std(model);
    if (!quality.isEmpty())
        fields["image quality"] = to_std(quality);
    store_picture_settings(fields);

    ImageCompletion completion(QStringLiteral("x"), stored_key());
    QCOMPARE(failure_of(completion), QString());
    Json sent = _images->generations().front().json();
    QCOMPARE(sent["n"], Json(1));
    QCOMPARE(sent["size"], Json("1024x1024"));
    QCOMPARE(sent["prompt"], Json(completion.image_prompt().toStdString()));
    sent.erase("prompt");
    sent.erase("n");
    sent.erase("size");
    QCOMPARE(sent, Json::parse(expected.toStdString()));
}

void TestImageGeneration::refused_field_is_dropped_once_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("refused"); // fields the server's model refuses
    QTest::addColumn<QStringList>("sent");    // the optional fields of each request, in order
    QTest::addColumn<bool>("made");

    QTest::newRow("no JPEG asked of a server that refuses it")
        << "local-pictures" << QStringList{"output_format"} << QStringList{"output_format quality", "quality"}
        << true;
    QTest::newRow("two refused fields, one at a time")
        << "local-pictures" << QStringList{"quality", "output_format"}
        << QStringList{"output_format quality", "output_format", ""} << true;
    QTest::newRow("dall-e-3 that no longer takes response_format")
        << "dall-e-3" << QStringList{"response_format"} << QStringList{"quality response_format", "quality"}
        << true;
    QTest::newRow("a required field is not dropped")
        << "gpt-image-1" << QStringList{"prompt"} << QStringList{"output_format quality"} << false;
}

// A server's refusal of a field the pictures can do without costs one more
// request, never the pictures.
void TestImageGeneration::refused_field_is_dropped_once() {
    QFETCH(QString, model);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, sent);
    QFETCH(bool, made);
    Json fields = Json::object();
    fields["image model"] = to_std(model);
    store_picture_settings(fields);
    std::vector<std::string> names;
    for (const QString& field : refused)
        names.push_back(to_std(field));
    _images->set_refused_fields(names);
    _images->set_real_files(true);

    ImageCompletion completion(QStringLiteral("x"), stored_key());
    std::vector<GeneratedImage> images;
    const QString failure = failure_of(completion, &images);
    QStringList seen;
    for (const auto& request : _images->generations()) {
        QStringList optional;
        for (const char* field : {"output_format", "quality", "response_format"}) {
            if (request.json().contains(field))
                optional << QLatin1String(field);
        }
        seen << optional.join(QLatin1Char(' '));
    }
    QCOMPARE(seen, sent);
    if (!made) {
        QVERIFY2(failure.startsWith(QStringLiteral("TextCompletionInvalidRequestError: ")),
                 qPrintable(failure));
        return;
    }
    QCOMPARE(failure, QString());
    QCOMPARE(images.size(), std::size_t(1));
    QVERIFY(JpegBytes::is_jpeg(QByteArray::fromBase64(images.front().bits)));
}

void TestImageGeneration::jpeg_conversion_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("outcome"); // "kept", "converted" or "none"
    QTest::addColumn<QRgb>("corner");     // the top left pixel once converted

    QImage transparent(6, 6, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QByteArray transparent_png;
    QBuffer buffer(&transparent_png);
    buffer.open(QIODevice::WriteOnly);
    transparent.save(&buffer, "PNG");

    QTest::newRow("JPEG kept as it is") << FakeImageService::image(2, "JPG") << "kept" << QRgb(0);
    QTest::newRow("PNG converted") << FakeImageService::image(2, "PNG") << "converted" << qRgb(0x50, 200, 90);
    QTest::newRow("transparency on white, not black")
        << transparent_png << "converted" << qRgb(255, 255, 255);
    QTest::newRow("bytes that are no picture") << FakeImageService::picture(0) << "none" << QRgb(0);
    QTest::newRow("nothing") << QByteArray() << "none" << QRgb(0);
}

void TestImageGeneration::jpeg_conversion() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, outcome);
    QFETCH(QRgb, corner);
    const QByteArray jpeg = JpegBytes::convert(bytes);
    if (outcome == QLatin1String("none")) {
        QVERIFY(jpeg.isEmpty());
        return;
    }
    QVERIFY(JpegBytes::is_jpeg(jpeg));
    if (outcome == QLatin1String("kept")) {
        QCOMPARE(jpeg, bytes);
        return;
    }
    const QImage image = QImage::fromData(jpeg, "JPG");
    QCOMPARE(image.size(), QImage::fromData(bytes).size());
    // JPEG is lossy: near enough is the same colour.
    const QRgb seen = image.pixel(0, 0);
    QVERIFY2(std::abs(qRed(seen) - qRed(corner)) < 12 && std::abs(qGreen(seen) - qGreen(corner)) < 12 &&
                 std::abs(qBlue(seen) - qBlue(corner)) < 12,
             qPrintable(QString::number(seen, 16)));
}

void TestImageGeneration::refusal_reaches_the_user_data() {
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("reason"); // what failed, as the user reads it
    QTest::addColumn<QString>("advice"); // what to do

    QTest::newRow("field the model refuses") << "unknown parameter"
                                             << "Unknown parameter: 'response_format'"
                                             << "Settings › Image";
    QTest::newRow("key refused") << "401"
                                 << "Incorrect API key provided"
                                 << "Check the OpenAI key in Settings";
    QTest::newRow("server error") << "500"
                                  << "The server had an error"
                                  << "then make the pictures again";
    QTest::newRow("download refused") << "download"
                                      << "picture 1 of 1 could not be downloaded"
                                      << "Check your connection";
}

// A refused request ends in one sentence saying what failed and what to do.
void TestImageGeneration::refusal_reaches_the_user() {
    QFETCH(QString, refusal);
    QFETCH(QString, reason);
    QFETCH(QString, advice);
    if (refusal == QLatin1String("unknown parameter"))
        _images->set_reply(FakeImageService::unknown_parameter("response_format"));
    else if (refusal == QLatin1String("401"))
        _images->set_reply(FakeOpenAiServer::error_reply(401, "Incorrect API key provided: sk-ima****6789."));
    else if (refusal == QLatin1String("500"))
        _images->set_reply(FakeOpenAiServer::error_reply(
            500, "The server had an error while processing your request.", "server_error"));
    else
        _images->set_urls({_images->refused_url()});

    const QStringList events = run_worker(QStringLiteral("A fox"));
    QCOMPARE(events.size(), 1);
    QVERIFY2(events.front().startsWith(QStringLiteral("error ")), qPrintable(events.front()));
    const QString message = ImageWorker::user_message(events.front().mid(6));
    QVERIFY2(message.startsWith(QStringLiteral("The pictures could not be made: ")), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(message.contains(advice), qPrintable(message));
    QVERIFY2(message.endsWith(QStringLiteral(" The former pictures are kept.")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("Error:")) && !message.contains(QStringLiteral("occured")),
             qPrintable(message));
    QVERIFY2(!message.contains(QLatin1String(KEY)), qPrintable(message));
}

// A compatible server may need no key: the pictures are asked of it without
// an Authorization header, and the OpenAI service is not asked.
void TestImageGeneration::compatible_server_is_asked_without_a_key() {
    FakeOpenAiServer local(FakeOpenAiServer::Mode::Compatible);
    QVERIFY2(local.is_running(), local.error().c_str());
    FakeImageService pictures(local);
    pictures.install();
    ImageCompletion completion(QStringLiteral("x"));
    completion.set_provider(Provider::compatible(QString::fromStdString(local.base_url())));
    std::vector<GeneratedImage> images;
    QCOMPARE(failure_of(completion, &images), QString());
    QCOMPARE(images.size(), std::size_t(1));
    QCOMPARE(pictures.generations().size(), std::size_t(1));
    QCOMPARE(pictures.generations().front().header("Authorization"), std::string());
    QVERIFY(_images->generations().empty());
}

void TestImageGeneration::picture_request_leaves_a_ledger_row_data() {
    QTest::addColumn<bool>("hosted");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<int>("number");
    // Dollars per million input and output tokens when the answer counts them,
    // else of one picture; a negative price: none is known.
    QTest::addColumn<double>("input_price");
    QTest::addColumn<double>("output_price");
    QTest::addColumn<double>("picture_price");
    QTest::newRow("gpt-image-1 by its tokens") << true << "gpt-image-1"
                                               << "1024x1024"
                                               << "medium" << 2 << 5.00 << 40.00 << 0.0;
    QTest::newRow("gpt-image-1-mini by its tokens") << true << "gpt-image-1-mini"
                                                    << "1536x1024"
                                                    << "high" << 1 << 2.00 << 8.00 << 0.0;
    QTest::newRow("dall-e-3 by the picture") << true << "dall-e-3"
                                             << "1792x1024"
                                             << "hd" << 1 << 0.0 << 0.0 << 0.12;
    QTest::newRow("dall-e-2 by the picture") << true << "dall-e-2"
                                             << "512x512"
                                             << "" << 3 << 0.0 << 0.0 << 0.018;
    QTest::newRow("model without a price") << true << "my-picture-model"
                                           << "1024x1024"
                                           << "medium" << 1 << 0.0 << 0.0 << -1.0;
    QTest::newRow("compatible server") << false << "gpt-image-1"
                                       << "1024x1024"
                                       << "low" << 1 << 0.0 << 0.0 << 0.0;
}

void TestImageGeneration::picture_request_leaves_a_ledger_row() {
    QFETCH(bool, hosted);
    QFETCH(QString, model);
    QFETCH(QString, size);
    QFETCH(QString, quality);
    QFETCH(int, number);
    QFETCH(double, input_price);
    QFETCH(double, output_price);
    QFETCH(double, picture_price);
    Json fields = Json::object();
    if (!hosted) {
        fields[Settings::PROVIDER] = Provider::COMPATIBLE;
        fields[Settings::BASE_URL] = _server->base_url();
    }
    fields["image model"] = to_std(model);
    fields["image size"] = to_std(size);
    if (!quality.isEmpty())
        fields["image quality"] = to_std(quality);
    fields["number"] = number;
    store_picture_settings(fields);

    std::vector<GeneratedImage> images;
    QCOMPARE(run_worker(QStringLiteral("A fox"), &images), QStringList{QStringLiteral("result")});
    QCOMPARE(images.size(), std::size_t(number));

    OrloDB database;
    const auto rows = database.fetch_all_rows(QStringLiteral("SELECT * FROM usage_table"));
    QVERIFY(rows && rows->size() == 1);
    const Json& row = rows->front();
    QCOMPARE(row["type"], Json("image"));
    QCOMPARE(row["model"], Json(to_std(model)));
    const Json answer_usage = model.startsWith(QLatin1String("dall-e"))
                                  ? Json()
                                  : FakeImageService::usage_of(_images->generations().front().json(), number);
    if (answer_usage.is_null()) {
        QCOMPARE(row["tokens"], Json(0));
        QVERIFY(row["input_tokens"].is_null() && row["output_tokens"].is_null());
    } else {
        QCOMPARE(row["tokens"], answer_usage["total_tokens"]);
        QCOMPARE(row["input_tokens"], answer_usage["input_tokens"]);
        QCOMPARE(row["output_tokens"], answer_usage["output_tokens"]);
    }
    if (picture_price < 0) {
        QVERIFY2(row["price"].is_null(), row.dump().c_str());
        return;
    }
    const double expected = !hosted ? 0.0
                            : answer_usage.is_null()
                                ? picture_price * number
                                : (answer_usage["input_tokens"].get<double>() * input_price +
                                   answer_usage["output_tokens"].get<double>() * output_price) /
                                      1e6;
    QVERIFY2(row["price"].is_number(), row.dump().c_str());
    QVERIFY2(qFuzzyCompare(1.0 + row["price"].get<double>(), 1.0 + expected),
             qPrintable(QString::number(row["price"].get<double>(), 'g', 12) + QLatin1String(" instead of ") +
                        QString::number(expected, 'g', 12)));
}

void TestImageGeneration::failed_picture_request_leaves_no_row() {
    _images->set_reply(FakeOpenAiServer::error_reply(400, "Your request was rejected by the safety system."));
    QCOMPARE(run_worker(QStringLiteral("A fox")).size(), 1);
    OrloDB database;
    const auto rows = database.fetch_all_rows(QStringLiteral("SELECT * FROM usage_table"));
    QVERIFY(rows);
    QVERIFY(rows->empty()); // nothing was made, nothing is paid
}

QTEST_GUILESS_MAIN(TestImageGeneration)
#include "test_image_generation.moc"
