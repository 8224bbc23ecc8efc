// A generation run on a content session, with no widget at all, against the
// fake OpenAI service: element order and saving, hold and cancel, failures and
// the pictures of the image element.
#include "config/ContentConfig.h"
#include "config/TestResourceRoot.h"
#include "core/Json.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "generation/CompletionModels.h"
#include "generation/SpendingCap.h"
#include "images/FakeImageService.h"
#include "storage/ContentManager.h"
#include "support/TestEnvironment.h"
#include "usage/UsageFixture.h"
#include "workspace/ContentSession.h"
#include "workspace/GenerationRun.h"
#include "workspace/StreamPacer.h"

#include <QElapsedTimer>
#include <QFloat16> // complete for QCOMPARE on Json values
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>

namespace QTest {
// Lets QCOMPARE print a Json that differs as its dump. The string is made with qstrdup because
// QTest frees it with delete[].
template <> inline char* toString(const Json& value) {
    return qstrdup(value.dump().c_str());
}
} // namespace QTest

namespace {
// One component; its elements are listed image, body, title, while the run below is given them as
// title, body, image.
const QByteArray CONTENT_YAML = "types:\n"
                                "  - article:\n"
                                "      - widgets:\n"
                                "          - Main:\n"
                                "              - image: image\n"
                                "              - body: textarea\n"
                                "              - title: input\n";
// The order each full run generates in; request n answers ELEMENTS[n-1].
const QStringList ELEMENTS{QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("image")};
// Upper bound for every wait on the run or the fake service.
const int RUN_TIMEOUT_MS = 30000;

// Each prompt names the element before it, so a request shows what the step saw.
QString prompt_of(const QString& element) {
    // title uses the topic, body uses the title, and any other element uses the body, so each
    // prompt carries the previous step's result.
    if (element == QLatin1String("title"))
        return QStringLiteral("Title about {topic}");
    if (element == QLatin1String("body"))
        return QStringLiteral("Body for {title}");
    return QStringLiteral("Picture for {body}");
}
} // namespace

// Registers the reply type so it can be a QTest data column.
Q_DECLARE_METATYPE(FakeOpenAiServer::Reply)

class TestGenerationRun : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void elements_are_generated_in_order_and_saved();
    void hold_keeps_the_next_step_until_the_answer_data();
    void hold_keeps_the_next_step_until_the_answer();
    void cancel_abandons_the_request_in_flight();
    void failure_keeps_the_elements_before_it();
    void waits_of_the_service_are_told_and_the_run_goes_on_data();
    void waits_of_the_service_are_told_and_the_run_goes_on();
    void image_text_makes_the_pictures_when_asked();
    void dropping_the_run_while_pictures_hang_is_quick();
    void a_key_not_read_yet_is_said_not_sent_empty();
    void stored_model_is_sent_and_a_retired_one_said_once();
    void element_model_is_sent_for_that_element_only_data();
    void element_model_is_sent_for_that_element_only();
    void text_streams_in_and_the_whole_text_replaces_it();
    void cancel_keeps_the_text_written_so_far();
    void ends_of_a_stream_data();
    void ends_of_a_stream();
    void pacer_gathers_pieces_and_loses_none();
    void a_costly_run_is_quoted_before_anything_is_sent_data();
    void a_costly_run_is_quoted_before_anything_is_sent();
    void a_step_over_the_cap_is_not_sent_until_the_user_says_data();
    void a_step_over_the_cap_is_not_sent_until_the_user_says();

  private:
    // The settings of the test key with these values over them.
    static void set_settings(const Json& values);
    // A session on a new article whose run takes its inputs from the session alone.
    void open();
    // Installs reply as the chat completion handler; reply receives the 1-based count of
    // completion requests in this test.
    void script(std::function<FakeOpenAiServer::Reply(int)> reply);
    QStringList prompts() const;
    // finished may already have fired synchronously (cancel, or a key not yet read);
    // QSignalSpy::wait only waits for a new emission, so the count is checked first.
    bool wait_finished(QSignalSpy& finished) const {
        return finished.count() > 0 || finished.wait(RUN_TIMEOUT_MS);
    }

    std::unique_ptr<TestResourceRoot> _resources;
    std::unique_ptr<FakeOpenAiServer> _server;
    std::shared_ptr<ContentManager> _content;
    std::unique_ptr<ContentSession> _session;
    std::unique_ptr<GenerationRun> _run;
    // Shared so the server handler counts through its own copy of the pointer; init sets it back
    // to zero for each test.
    std::shared_ptr<std::atomic_int> _requests = std::make_shared<std::atomic_int>(0);
    // The model a template names per element; the others use the settings' model.
    QHash<QString, QString> _element_models;
};

// The fake service must be running before any test, and settings.json gets the test key once for
// the whole case.
void TestGenerationRun::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = std::make_unique<TestResourceRoot>(CONTENT_YAML);
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-run";
    create_file(QStringLiteral("settings.json"), settings);
}

// Each test starts with an empty request log, a zero count, no element models, replies of "result
// n" and a fresh session.
void TestGenerationRun::init() {
    _server->reset();
    *_requests = 0;
    _element_models.clear();
    script([](int n) { return FakeOpenAiServer::completion_reply("result " + std::to_string(n)); });
    open();
}

// The run goes first, then the session, then the stored document is deleted, so the next open()
// starts from an empty file.
void TestGenerationRun::cleanup() {
    _run.reset();
    _session.reset();
    if (_content)
        _content->delete_();
    _content.reset();
}

// The key is written back in each time because a settings file without it takes the key away.
void TestGenerationRun::set_settings(const Json& values) {
    Json settings = values;
    settings["openaikey"] = "sk-test-run";
    create_file(QStringLiteral("settings.json"), settings);
}

// The document is written empty with the type's labels. The session topic is then set, and the run
// asks for each step's input by element.
void TestGenerationRun::open() {
    _content = std::make_shared<ContentManager>(QStringLiteral("article/contents/run"));
    const auto type = ContentConfig()._get_type(QStringLiteral("article"));
    QVERIFY(type);
    QVERIFY(_content->_write(Json::object(), type->labels()));
    _session = std::make_unique<ContentSession>(_content, type, ELEMENTS);
    _session->set_topic(QStringLiteral("Lighthouses"));
    ContentSession* session = _session.get();
    // The step input is built when each step starts, from the session's current values plus the
    // topic, so results of earlier steps are present. A model is sent only for elements named in
    // _element_models; the others get an empty QString.
    _run = std::make_unique<GenerationRun>(session, [this, session](const QString& element) {
        Json placeholders = session->values();
        placeholders["topic"] = to_std(session->topic());
        const QString kind =
            element == QLatin1String("title") ? QStringLiteral("qlineedit") : QStringLiteral("qtextedit");
        return GenerationRun::StepInput{placeholders, kind, prompt_of(element),
                                        _element_models.value(element)};
    });
}

void TestGenerationRun::script(std::function<FakeOpenAiServer::Reply(int)> reply) {
    auto requests = _requests;
    _server->on("POST", "/v1/chat/completions", [requests, reply](const FakeOpenAiServer::Request&) {
        return FakeOpenAiServer::as_chat(reply(++*requests));
    });
}

// Only completion requests count; picture requests to the image service are skipped.
QStringList TestGenerationRun::prompts() const {
    QStringList sent;
    for (const auto& request : _server->requests()) {
        if (!request.is_completion())
            continue;
        sent << QString::fromStdString(request.prompt());
    }
    return sent;
}

void TestGenerationRun::elements_are_generated_in_order_and_saved() {
    QSignalSpy written(_session.get(), &ContentSession::element_written);
    QSignalSpy done(_run.get(), &GenerationRun::step_done);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start(ELEMENTS, Json::object(), true);
    QVERIFY(_run->is_running());
    QVERIFY(wait_finished(finished));
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Completed);

    const QStringList sent = prompts();
    QCOMPARE(sent.size(), 3);
    // The prompt is sent with its first letter lowered: "Title about {topic}" goes out as "title
    // about Lighthouses". The next two show each result inside the following prompt.
    QVERIFY(sent[0].startsWith(QStringLiteral("title about Lighthouses")));
    QVERIFY(sent[1].startsWith(QStringLiteral("body for result 1")));
    QVERIFY(sent[2].startsWith(QStringLiteral("picture for result 2")));
    // Each element's last written text is its whole result (the pieces streamed before it vary).
    QCOMPARE(written.last().at(0).toString(), QStringLiteral("image"));
    QCOMPARE(written.last().at(1).toString(), QStringLiteral("result 3"));
    QCOMPARE(done.size(), 3);
    // step_done's first argument counts finished steps, up to 3. After the run ends, step() is
    // back to 0.
    QCOMPARE(done.last().first().toInt(), 3);
    Json stored = _content->_read();
    QCOMPARE(stored["title"], Json("result 1"));
    QCOMPARE(stored["body"], Json("result 2"));
    QCOMPARE(stored["image"], Json("result 3"));
    // The topic is saved with the document, next to the three results.
    QCOMPARE(stored["topic"], Json("Lighthouses"));
    QVERIFY(!_run->is_running());
    QCOMPARE(_run->step(), 0);
    // Everything written has been saved.
    QVERIFY(!_session->has_unsaved_changes());
}

void TestGenerationRun::hold_keeps_the_next_step_until_the_answer_data() {
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("outcome");
    // Release lets all three requests go out; cancel stops after the single request already
    // answered.
    QTest::newRow("release goes on") << false << 3 << int(GenerationRun::Outcome::Completed);
    QTest::newRow("cancel ends after the finished step")
        << true << 1 << int(GenerationRun::Outcome::Cancelled);
}

// A step that finishes while the user is asked whether to cancel is kept, and
// the next step waits for the answer.
void TestGenerationRun::hold_keeps_the_next_step_until_the_answer() {
    QFETCH(bool, cancel);
    QFETCH(int, requests);
    QFETCH(int, outcome);
    QSignalSpy done(_run.get(), &GenerationRun::step_done);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start(ELEMENTS, Json::object(), true);
    // Held at once, so the first step still finishes but the second must wait.
    _run->hold();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, RUN_TIMEOUT_MS);
    // A pause long enough for a second request to show up if hold did not keep it back.
    QTest::qWait(300);
    QCOMPARE(prompts().size(), 1);
    QVERIFY(_run->is_running());
    if (cancel)
        _run->cancel();
    else
        _run->release();
    QVERIFY(wait_finished(finished));
    QCOMPARE(int(finished.first().first().value<GenerationRun::Outcome>()), outcome);
    QTest::qWait(200);
    QCOMPARE(prompts().size(), requests);
    // The title that finished during the hold is saved either way.
    QCOMPARE(_content->_read()["title"], Json("result 1"));
}

void TestGenerationRun::cancel_abandons_the_request_in_flight() {
    // The body's request (the 2nd) hangs for 20 seconds, so cancel lands while it is in flight.
    script([](int n) {
        auto reply = FakeOpenAiServer::completion_reply("result " + std::to_string(n));
        if (n == 2)
            reply.delay = std::chrono::milliseconds(20000);
        return reply;
    });
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start(ELEMENTS, Json::object(), true);
    QTRY_COMPARE_WITH_TIMEOUT(prompts().size(), 2, RUN_TIMEOUT_MS);
    QElapsedTimer clock;
    clock.start();
    _run->cancel();
    // finished is emitted from inside cancel() itself, so no wait is needed.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Cancelled);
    QVERIFY(!_run->is_running());
    // The worker lets go of the hanging transfer: the run can be dropped at once.
    _run.reset();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("cancel took %1 ms").arg(clock.elapsed())));
    Json stored = _content->_read();
    QCOMPARE(stored["title"], Json("result 1"));
    // The cancelled body is never saved.
    QVERIFY(stored["body"].is_null());
}

void TestGenerationRun::failure_keeps_the_elements_before_it() {
    // The 2nd request fails with HTTP 400.
    script([](int n) {
        if (n == 2)
            return FakeOpenAiServer::error_reply(400, "the prompt is too long");
        return FakeOpenAiServer::completion_reply("result " + std::to_string(n));
    });
    QSignalSpy failed(_run.get(), &GenerationRun::failed);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    // Runs when failed is emitted, checking that the run has already stopped by then.
    connect(_run.get(), &GenerationRun::failed, this, [this] {
        // The run is settled before the user is told: nothing of it goes on.
        QVERIFY(!_run->is_running());
    });
    _run->start(ELEMENTS, Json::object(), true);
    QVERIFY(wait_finished(finished));
    QCOMPARE(failed.size(), 1);
    // A 400 reaches the user as this fixed message, not the service's own text.
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Your request is invalid, check your prompt"));
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Failed);
    // One of three steps had finished when the body failed.
    QCOMPARE(_run->step(), 1);
    QCOMPARE(_run->total_step(), 3);
    // After the pause there is still no third request: a failure stops the run.
    QTest::qWait(200);
    QCOMPARE(prompts().size(), 2);
    QCOMPARE(_content->_read()["title"], Json("result 1"));
    QVERIFY(_content->_read()["body"].is_null());

    // The next run starts afresh.
    *_requests = 0;
    script([](int n) { return FakeOpenAiServer::completion_reply("again " + std::to_string(n)); });
    finished.clear();
    _run->start(ELEMENTS, Json::object(), true);
    QVERIFY(wait_finished(finished));
    QCOMPARE(_content->_read()["image"], Json("again 3"));
}

void TestGenerationRun::waits_of_the_service_are_told_and_the_run_goes_on_data() {
    // The reply to request 2, the body's first try.
    QTest::addColumn<FakeOpenAiServer::Reply>("refusal"); // the first answer to the body's request
    QTest::newRow("rate limit, Retry-After 1") << FakeOpenAiServer::rate_limit_reply({{"Retry-After", "1"}});
    QTest::newRow("service unavailable")
        << FakeOpenAiServer::error_reply(503, "The engine is currently overloaded", "server_error");
}

// The body's step is refused once: the run says it waits, then the step is
// tried again and the run ends as if nothing happened.
void TestGenerationRun::waits_of_the_service_are_told_and_the_run_goes_on() {
    QFETCH(FakeOpenAiServer::Reply, refusal);
    script([refusal](int n) {
        if (n == 2)
            return refusal;
        // Request 3 retries the body and request 4 is the image, so n=3 gives "result 2" and n=4
        // gives "result 3", as if no refusal had happened.
        return FakeOpenAiServer::completion_reply("result " + std::to_string(n - (n > 2 ? 1 : 0)));
    });
    QStringList events;
    connect(_run.get(), &GenerationRun::waiting, this,
            [&events](int seconds) { events << QStringLiteral("waiting %1").arg(seconds); });
    connect(_run.get(), &GenerationRun::step_done, this,
            [&events](int done, int) { events << QStringLiteral("done %1").arg(done); });
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start(ELEMENTS, Json::object(), true);
    QVERIFY(wait_finished(finished));
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Completed);
    // Both rows expect the same events: a countdown from 1 to 0 seconds between the title and the
    // body. So the 503, which has no Retry-After, is also waited one second here.
    QCOMPARE(events,
             QStringList({QStringLiteral("done 1"), QStringLiteral("waiting 1"), QStringLiteral("waiting 0"),
                          QStringLiteral("done 2"), QStringLiteral("done 3")}));
    QCOMPARE(_content->_read()["body"], Json("result 2"));
    // Three steps plus the one retried body request.
    QCOMPARE(prompts().size(), 4);
}

void TestGenerationRun::image_text_makes_the_pictures_when_asked() {
    // Picture requests go to the same fake server, answered by the image service.
    FakeImageService pictures(*_server);
    pictures.install();
    script([](int n) { return FakeOpenAiServer::completion_reply("result " + std::to_string(n)); });
    // Only with this flag does the image element's text lead to pictures.
    _session->set_generate_image(true);
    QSignalSpy stored(_run.get(), &GenerationRun::pictures_stored);
    QSignalSpy images(_session.get(), &ContentSession::images_changed);
    _run->start(ELEMENTS, Json::object(), true);
    QVERIFY(stored.wait(RUN_TIMEOUT_MS));
    QCOMPARE(images.size(), 1);
    QVERIFY(_session->has_images());
    // The first stored picture is active.
    QCOMPARE(_session->images()[0]["activate"], Json(true));
}

// Closing a content while its pictures are being made must not wait for the
// picture service's time-out.
void TestGenerationRun::dropping_the_run_while_pictures_hang_is_quick() {
    // The picture service hangs for 20 seconds, while text requests answer at once.
    FakeImageService pictures(*_server);
    pictures.install();
    FakeOpenAiServer::Reply hanging = FakeOpenAiServer::completion_reply("unused");
    hanging.delay = std::chrono::milliseconds(20000);
    pictures.set_reply(hanging);
    _session->set_generate_image(true);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start(ELEMENTS, Json::object(), true);
    // The text steps finish while the pictures are still pending.
    QVERIFY(wait_finished(finished));
    const auto asked_for_pictures = [this] {
        const auto sent = _server->requests();
        return std::any_of(sent.begin(), sent.end(),
                           [](const auto& request) { return request.path == FakeImageService::GENERATIONS; });
    };
    // The run is dropped only once the picture request is known to be in flight.
    QTRY_VERIFY_WITH_TIMEOUT(asked_for_pictures(), RUN_TIMEOUT_MS);
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    _run.reset();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("closing took %1 ms").arg(clock.elapsed())));
    // No picture reached the session.
    QVERIFY(!_session->has_images());
}

// A run asked for while the keyring has not answered must not send requests
// with an empty key (the service would refuse them as unauthorised).
void TestGenerationRun::a_key_not_read_yet_is_said_not_sent_empty() {
    // With the cache cleared the key is unknown. start() fails at once with KEY_NOT_READ and sends
    // nothing.
    SecretStore::instance().clear_cache();
    QSignalSpy failed(_run.get(), &GenerationRun::failed);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start(ELEMENTS, Json::object(), true);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), GenerationRun::KEY_NOT_READ);
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Failed);
    QVERIFY(!_run->is_running());
    QTest::qWait(200);
    QVERIFY(prompts().isEmpty());

    // Once the keyring has answered, the same run goes through.
    QVERIFY(Settings::openai_key(std::chrono::milliseconds(5000)).is_found());
    finished.clear();
    _run->start(ELEMENTS, Json::object(), true);
    QVERIFY(wait_finished(finished));
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Completed);
}

void TestGenerationRun::stored_model_is_sent_and_a_retired_one_said_once() {
    // Saved so the settings can be put back at the end.
    const Json before = Settings::load().data();
    // Writes stored as the settings model, runs the first element alone, and returns the model
    // sent in the request (null Json if the run never finished).
    const auto run_with = [this](const char* stored, const Json& options) {
        Json settings = Settings::load().data();
        settings["model"] = stored;
        settings["openaikey"] = "sk-test-run"; // a file without it takes the key away
        create_file(QStringLiteral("settings.json"), settings);
        QSignalSpy finished(_run.get(), &GenerationRun::finished);
        _run->start({ELEMENTS.first()}, options, false);
        return wait_finished(finished) ? _server->last_request().json()["model"] : Json();
    };
    QSignalSpy warnings(_run.get(), &GenerationRun::warning);
    // An earlier version's short name: the default model, and the user is told once.
    QCOMPARE(run_with("davinci", Json::object()), Json("gpt-4o-mini"));
    QCOMPARE(warnings.count(), 1);
    const QString notice = warnings.first().first().toString();
    QVERIFY2(notice.contains(QStringLiteral("\u201cdavinci\u201d")) &&
                 notice.contains(QStringLiteral("Settings \u203a Completion")),
             qPrintable(notice));
    QCOMPARE(run_with("davinci", Json::object()), Json("gpt-4o-mini"));
    QCOMPARE(warnings.count(), 1);
    // The settings file keeps what it held.
    QCOMPARE(Settings::load().text(Settings::MODEL), QStringLiteral("davinci"));

    // A current model name is sent as written.
    QCOMPARE(run_with("gpt-4o", Json::object()), Json("gpt-4o"));
    // A model the run options name wins over the settings'.
    Json options = Json::object();
    options["model"] = "o3-mini";
    QCOMPARE(run_with("gpt-4o", options), Json("o3-mini"));
    QCOMPARE(warnings.count(), 1);
    Json restored = before;
    restored["openaikey"] = "sk-test-run";
    create_file(QStringLiteral("settings.json"), restored);
}

void TestGenerationRun::element_model_is_sent_for_that_element_only_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("model");
    QTest::newRow("body on a listed model") << "body"
                                            << "gpt-4o";
    QTest::newRow("title on a typed name") << "title"
                                           << "my-local-model";
    QTest::newRow("image, name with spaces around") << "image"
                                                    << " gpt-4.1-nano ";
}

// The template's model goes to its element's call and into that call's usage
// row; the other elements keep the settings' model, and no other option changes.
void TestGenerationRun::element_model_is_sent_for_that_element_only() {
    // One element gets a model of its own; the settings model is gpt-4o-mini.
    QFETCH(QString, element);
    QFETCH(QString, model);
    const Json before = Settings::load().data();
    Json settings = before;
    settings["model"] = "gpt-4o-mini";
    settings["openaikey"] = "sk-test-run";
    create_file(QStringLiteral("settings.json"), settings);
    usage_fixture::clear_usages();
    _element_models.insert(element, model);
    Json options = Json::object();
    // Options every call should carry unchanged.
    options["temperature"] = 0.3;
    options["max_tokens"] = 321;
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start(ELEMENTS, options, true);
    QVERIFY(wait_finished(finished));
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Completed);

    std::vector<Json> bodies;
    for (const auto& request : _server->requests()) {
        if (request.is_completion())
            bodies.push_back(request.json());
    }
    QCOMPARE(bodies.size(), std::size_t(3));
    // Usage rows in id order line up with the requests in the order they were sent.
    const auto ledger = OrloDB().fetch_all_rows(QStringLiteral("SELECT * FROM usage_table ORDER BY id"));
    QVERIFY(ledger);
    const std::vector<Json>& rows = *ledger;
    QCOMPARE(rows.size(), std::size_t(3));
    // Each usage row names the model its call was sent to.
    for (std::size_t i = 0; i < 3; ++i) {
        // The template's model is trimmed, so " gpt-4.1-nano " goes out as "gpt-4.1-nano".
        const Json expected =
            ELEMENTS[int(i)] == element ? Json(to_std(model.trimmed())) : Json("gpt-4o-mini");
        QCOMPARE(bodies[i]["model"], expected);
        QCOMPARE(rows[i]["model"], expected);
        QCOMPARE(bodies[i]["temperature"], Json(0.3));
        // ... and what the call was for.
        QCOMPARE(rows[i]["element"], Json(to_std(ELEMENTS[int(i)])));
        QCOMPARE(rows[i]["content_type"], Json("article"));
        QCOMPARE(rows[i]["template"], Json(to_std(_session->current_template())));
        QVERIFY(!_session->current_template().isEmpty());
    }
    // Apart from the model and the prompt, every call is sent the same.
    const auto options_of = [](Json body) {
        body.erase("model");
        body.erase("messages");
        return body;
    };
    // 321 must appear somewhere in the options; the field it is sent under is not pinned here.
    QVERIFY(options_of(bodies[0]).dump().find("321") != std::string::npos);
    QCOMPARE(options_of(bodies[1]), options_of(bodies[0]));
    QCOMPARE(options_of(bodies[2]), options_of(bodies[0]));
    Json restored = before;
    restored["openaikey"] = "sk-test-run";
    create_file(QStringLiteral("settings.json"), restored);
}

namespace {
// The quotes around the text are part of what the service sends.
const std::string LONG_TEXT =
    "\"Lighthouses stand where the land gives way to the sea, and their keepers once "
    "lived by the rhythm of the lamp and the weather.\"";

// The long text, one word an event, each event after delay.
FakeOpenAiServer::Reply slow_stream(std::chrono::milliseconds delay, int events_before_cut = -1) {
    FakeOpenAiServer::Reply reply = FakeOpenAiServer::completion_reply(LONG_TEXT);
    reply.event_delay = delay;
    reply.events_before_cut = events_before_cut;
    return reply;
}

// The text as the step finally stores it: the same words without the quotes.
QString cleaned_long_text() {
    return QString::fromStdString(LONG_TEXT).remove(QLatin1Char('"'));
}
} // namespace

// The title's text shows while the service writes it, and the step's whole,
// cleaned text replaces what came in pieces.
void TestGenerationRun::text_streams_in_and_the_whole_text_replaces_it() {
    // A 5 ms gap between word events, so several partial states are seen.
    script([](int) { return slow_stream(std::chrono::milliseconds(5)); });
    QStringList seen; // the title as each change left it
    // Records the title after each whole write and after each streamed extension.
    const auto follow = [this, &seen](const QString& element) {
        if (element == QLatin1String("title"))
            seen << _session->value_text(element);
    };
    connect(_session.get(), &ContentSession::element_written, this, follow);
    connect(_session.get(), &ContentSession::element_extended, this, follow);
    QSignalSpy extended(_session.get(), &ContentSession::element_extended);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start({QStringLiteral("title")}, Json::object(), false);
    QVERIFY(wait_finished(finished));
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Completed);

    QVERIFY2(seen.size() >= 3, qPrintable(seen.join(u'|')));
    QVERIFY(extended.size() > 0);
    // Every state while streaming is a beginning of the text as the service wrote it.
    for (int i = 0; i + 1 < seen.size(); ++i)
        QVERIFY2(QString::fromStdString(LONG_TEXT).startsWith(seen[i]), qPrintable(seen[i]));
    // The last state is the whole text, cleaned of quotes, which is also what is saved.
    QCOMPARE(seen.last(), cleaned_long_text());
    QCOMPARE(_content->_read()["title"], Json(to_std(cleaned_long_text())));
    const Json sent = _server->last_request().json();
    // The request asks for a stream and for usage in it.
    QCOMPARE(sent["stream"], Json(true));
    QCOMPARE(sent["stream_options"]["include_usage"], Json(true));
}

// Cancel ends the element in flight at once; what the service wrote stays in
// the session (unsaved), and the stored document keeps its former value.
void TestGenerationRun::cancel_keeps_the_text_written_so_far() {
    // 150 ms per word, slow enough for cancel to land mid-stream.
    script([](int) { return slow_stream(std::chrono::milliseconds(150)); });
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start({QStringLiteral("body")}, Json::object(), false);
    // Waits until more than 20 characters have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(_session->value_text(QStringLiteral("body")).size() > 20, RUN_TIMEOUT_MS);
    QElapsedTimer clock;
    clock.start();
    _run->cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(), GenerationRun::Outcome::Cancelled);
    _run.reset();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("cancel took %1 ms").arg(clock.elapsed())));
    const QString kept = _session->value_text(QStringLiteral("body"));
    QVERIFY(kept.size() > 20);
    QVERIFY(QString::fromStdString(LONG_TEXT).startsWith(kept));
    // Shorter than the full text, so the stream really was cut off by cancel.
    QVERIFY(kept.size() < static_cast<int>(LONG_TEXT.size()));
    QVERIFY(_session->has_unsaved_changes());
    // The partial text is not saved.
    QVERIFY(_content->_read()["body"].is_null());
}

void TestGenerationRun::ends_of_a_stream_data() {
    QTest::addColumn<bool>("streaming");        // whether the server streams
    QTest::addColumn<int>("events_before_cut"); // the connection closes after so many events
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("title"); // the session's title at the end
    // A non-streaming server yields the same cleaned text as a complete stream.
    QTest::newRow("a server that does not stream")
        << false << -1 << int(GenerationRun::Outcome::Completed) << cleaned_long_text();
    // Cut after 4 events, the title keeps its raw start, leading quote included, uncleaned.
    QTest::newRow("a stream cut before its end")
        << true << 4 << int(GenerationRun::Outcome::Failed) << QStringLiteral("\"Lighthouses stand where ");
}

// A server that answers in one piece is read as a plain answer; a stream
// that stops before its end fails the step once (no second, paid, try) and
// keeps what came.
void TestGenerationRun::ends_of_a_stream() {
    QFETCH(bool, streaming);
    QFETCH(int, events_before_cut);
    QFETCH(int, outcome);
    QFETCH(QString, title);
    _server->set_streaming(streaming);
    script([events_before_cut](int) { return slow_stream(std::chrono::milliseconds(0), events_before_cut); });
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    QSignalSpy failed(_run.get(), &GenerationRun::failed);
    _run->start({QStringLiteral("title")}, Json::object(), false);
    QVERIFY(wait_finished(finished));
    QCOMPARE(int(finished.first().first().value<GenerationRun::Outcome>()), outcome);
    QCOMPARE(_session->value_text(QStringLiteral("title")), title);
    // One request only: the cut stream is not retried.
    QCOMPARE(prompts().size(), 1);
    if (outcome == int(GenerationRun::Outcome::Failed))
        QVERIFY(!failed.first().first().toString().isEmpty());
}

// However fast pieces come, they go on in few hand-overs, in order, all of them.
void TestGenerationRun::pacer_gathers_pieces_and_loses_none() {
    // 500 pieces are added synchronously.
    StreamPacer pacer;
    QStringList handed;
    connect(&pacer, &StreamPacer::paced, this, [&handed](const QString& text) { handed << text; });
    QString all;
    for (int i = 0; i < 500; ++i) {
        const QString piece = QString::number(i) + QLatin1Char(' ');
        all += piece;
        pacer.add(piece);
    }
    // The first piece goes at once; the rest waits for the interval.
    QCOMPARE(handed.size(), 1);
    // The other 499 pieces come out together in a single second hand-over after the interval.
    QTRY_COMPARE(handed.size(), 2);
    // Joined in order, the hand-overs equal everything added.
    QCOMPARE(handed.join(QString()), all);

    // discard drops the pending "dropped", so three intervals later nothing more has been handed
    // over.
    pacer.add(QStringLiteral("dropped"));
    pacer.discard();
    QTest::qWait(3 * StreamPacer::INTERVAL_MS);
    QCOMPARE(handed.size(), 2);
    pacer.add(QStringLiteral("kept"));
    // flush hands over the pending "kept" at once.
    pacer.flush();
    QCOMPARE(handed.last(), QStringLiteral("kept"));
}

void TestGenerationRun::a_costly_run_is_quoted_before_anything_is_sent_data() {
    QTest::addColumn<QString>("quote_below");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("go_on");
    // A quote threshold of "0" shows the quote; with "100" the run starts without one.
    QTest::newRow("shown, then go on") << "0" << true << true;
    QTest::newRow("shown, then cancel") << "0" << true << false;
    QTest::newRow("below the amount: not shown") << "100" << false << true;
}

// Nothing is sent while the quote waits for the user; its lines are the run's elements.
void TestGenerationRun::a_costly_run_is_quoted_before_anything_is_sent() {
    QFETCH(QString, quote_below);
    QFETCH(bool, asked);
    QFETCH(bool, go_on);
    Json settings = Json::object();
    settings["quote below"] = to_std(quote_below);
    set_settings(settings);
    QSignalSpy quoted(_run.get(), &GenerationRun::quote_ready);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    const QStringList elements{QStringLiteral("title"), QStringLiteral("body")};
    _run->start(elements, Json::object(), false);
    if (asked) {
        QVERIFY(quoted.wait(RUN_TIMEOUT_MS));
        const auto quote = quoted.first().first().value<CostQuote>();
        QCOMPARE(quote.lines().size(), std::size_t(2));
        QCOMPARE(quote.lines()[1].element, QStringLiteral("body"));
        // Each line names its element, and the model the current settings map to.
        QCOMPARE(quote.lines()[1].model, CompletionModels::current(Settings::load().text(Settings::MODEL)));
        QVERIFY(quote.worst() > 0.0);
        // The worst case is positive and never below the expected cost.
        QVERIFY(quote.worst() >= quote.expected());
        QTest::qWait(100);
        // No request goes out while the quote waits.
        QCOMPARE(*_requests, 0);
        QVERIFY(_run->is_waiting_for_quote());
        if (go_on)
            _run->go_on();
        else
            _run->cancel();
    }
    QVERIFY(wait_finished(finished));
    QCOMPARE(quoted.size(), asked ? 1 : 0);
    // Going on sends both elements; cancelling sends none.
    QCOMPARE(*_requests, go_on ? 2 : 0);
    QCOMPARE(finished.first().first().value<GenerationRun::Outcome>(),
             go_on ? GenerationRun::Outcome::Completed : GenerationRun::Outcome::Cancelled);
    // Puts back settings holding only the key.
    set_settings(Json::object());
}

void TestGenerationRun::a_step_over_the_cap_is_not_sent_until_the_user_says_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("requests");
    // Stop sends nothing; going on once or raising the cap sends both steps.
    QTest::newRow("stop") << "stop" << 0;
    QTest::newRow("go on once") << "once" << 2;
    QTest::newRow("raise the cap") << "raise" << 2;
}

// Spent 0.0015 of a cap of 0.002 this month: a step that may cost 0.0015 is
// not sent; the run waits for the user's answer.
void TestGenerationRun::a_step_over_the_cap_is_not_sent_until_the_user_says() {
    QFETCH(QString, answer);
    QFETCH(int, requests);
    usage_fixture::clear_usages();
    // 0.0015 spent this month against a 0.002 cap leaves too little for the title step.
    QVERIFY(usage_fixture::insert_usage(10, 0.0015, to_std(OrloDB::usage_timestamp())));
    Json settings = Json::object();
    settings["monthly budget"] = "0.002";
    // A high quote threshold keeps the quote out of the way, so only the cap stops the run.
    settings["quote below"] = "100";
    set_settings(settings);
    QSignalSpy over(_run.get(), &GenerationRun::budget_exceeded);
    QSignalSpy finished(_run.get(), &GenerationRun::finished);
    _run->start({QStringLiteral("title"), QStringLiteral("body")}, Json::object(), false);
    // The cap is checked before the first request, so nothing has been sent.
    QVERIFY(over.wait(RUN_TIMEOUT_MS));
    QCOMPARE(*_requests, 0);
    const QString text = over.first().at(0).toString();
    QVERIFY2(text.contains(QStringLiteral("monthly budget of ") + SpendingCap::dollars(0.002)),
             qPrintable(text));
    QVERIFY2(text.contains(SpendingCap::dollars(0.0015) + QStringLiteral(" spent this month")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("may cost up to $")), qPrintable(text));
    // The second argument names the cap, the same text raise_cap takes.
    QCOMPARE(over.first().at(1).toString(), QStringLiteral("monthly budget"));
    QVERIFY(_run->is_running());
    QVERIFY(_run->is_waiting_for_budget());
    if (answer == QLatin1String("stop"))
        _run->cancel();
    else if (answer == QLatin1String("once"))
        _run->go_on_once();
    else
        QVERIFY(_run->raise_cap(QStringLiteral("monthly budget"), 20));
    QVERIFY(wait_finished(finished));
    QCOMPARE(*_requests, requests);
    // Going on once covers the whole run: the second step is not stopped again.
    QCOMPARE(over.size(), 1);
    // Raising writes 20 into the settings; the other answers leave 0.002.
    if (answer == QLatin1String("raise"))
        QCOMPARE(Settings::load().budget(Settings::MONTHLY_BUDGET), std::optional<double>(20.0));
    else
        QCOMPARE(Settings::load().budget(Settings::MONTHLY_BUDGET), std::optional<double>(0.002));
    set_settings(Json::object());
}

// QTEST_GUILESS_MAIN: the run and the session need no widgets.
QTEST_GUILESS_MAIN(TestGenerationRun)
#include "test_generation_run.moc"
