// The first-run wizard against the fake OpenAI service: entering, trying and
// storing the key, failed trials, going back, cancelling, and the start-up
// choice of the wizard when no key is stored.
#include "window/WindowFixture.h"

#include "app/Startup.h"
#include "core/Json.h"
#include "core/Provider.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/window/MainWindow.h"
#include "gui/wizard/EnterApiKeyPage.h"
#include "gui/wizard/TestApiKeyPage.h"
#include "gui/wizard/WizardWindow.h"
#include "net/HttpClient.h"
#include "support/TestEnvironment.h"
#include "workers/WizardCompletionWorker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace window_fixture;

Q_DECLARE_METATYPE(FakeOpenAiServer::Reply)

namespace {

QString stored_key() {
    const Json settings = read_json_file(QStringLiteral("settings"));
    return settings.contains("openaikey") ? json_qstring(settings["openaikey"]) : QString();
}

// Holds a page on screen for a while when a screenshot is being taken by hand
// (QUILLORY_SCREENSHOT_PAUSE=ms under a real display); a no-op otherwise.
void pause_for_screenshot() {
    const int ms = qEnvironmentVariableIntValue("QUILLORY_SCREENSHOT_PAUSE");
    if (ms > 0)
        QTest::qWait(ms);
}

void forget_settings() {
    create_file(QStringLiteral("settings.json"), Json::object());
    // Saving keeps what it does not write, such as a provider: the file starts empty.
    write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"), Json::object());
}

} // namespace

class TestWizard : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pages_and_window();
    void good_key_is_tried_stored_trimmed_and_opens_main_window();
    void failed_trial_keeps_next_unavailable_data();
    void failed_trial_keeps_next_unavailable();
    void unreachable_service_is_not_blamed_on_the_key();
    void blank_key_is_refused();
    void trial_error_box_holds_no_event_loop();
    void going_back_starts_over();
    void cancel_data();
    void cancel();
    void start_up_without_key_opens_wizard();
    void first_start_creates_data_folder_and_opens_wizard();
    void provider_rows_follow_the_choice();
    void compatible_server_is_tried_and_stored_data();
    void compatible_server_is_tried_and_stored();
    void key_for_a_remote_plain_http_server_is_not_sent();
    void server_without_models_asks_for_one();

  private:
    bool next(WizardWindow& wizard);
    void enter_key(WizardWindow& wizard, const QString& key);

    std::unique_ptr<Resources> resources;
    std::unique_ptr<FakeOpenAiServer> server;
    std::unique_ptr<FakeOpenAiServer> local;
};

void TestWizard::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
    server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(server->is_running(), server->error().c_str());
    local = std::make_unique<FakeOpenAiServer>(FakeOpenAiServer::Mode::Compatible);
    QVERIFY2(local->is_running(), local->error().c_str());
}

void TestWizard::init() {
    server->reset();
    local->reset();
    forget_settings();
}

void TestWizard::cleanup() {
    ContentMessageBox::clear_test_answers();
    forget_settings();
}

bool TestWizard::next(WizardWindow& wizard) {
    QAbstractButton* button = wizard.button(QWizard::NextButton);
    if (!button->isVisible() || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void TestWizard::enter_key(WizardWindow& wizard, const QString& key) {
    wizard.api_key_edit->setFocus();
    QTest::keyClicks(wizard.api_key_edit, key);
}

void TestWizard::pages_and_window() {
    WizardWindow wizard;
    wizard.show();
    QCOMPARE(wizard.windowTitle(), QStringLiteral("Quillory"));
    QCOMPARE(wizard.maximumHeight(), 420);
    QCOMPARE(wizard.minimumWidth(), 700);
    QCOMPARE(wizard.wizardStyle(), QWizard::ModernStyle);
    QVERIFY(!wizard.pixmap(QWizard::WatermarkPixmap).isNull());
    QCOMPARE(wizard.pageIds(), (QList<int>{0, 1, 2}));
    QCOMPARE(wizard.currentId(), 0);
    QCOMPARE(wizard.page(0)->title(), QStringLiteral("Configuration"));
    QCOMPARE(wizard.page(1)->title(), QStringLiteral("Test api Key"));
    QCOMPARE(wizard.page(2)->title(), QStringLiteral("Finish"));
    QCOMPARE(wizard.page(0)->objectName(), QStringLiteral("wizard"));
    QCOMPARE(wizard.page(1)->objectName(), QStringLiteral("wizard"));
    QCOMPARE(wizard.api_key_edit->echoMode(), QLineEdit::Password);
    QCOMPARE(wizard.text->height(), 200);
    QVERIFY(!wizard.text->isVisibleTo(&wizard));
    QCOMPARE(wizard.try_button->text(), QStringLiteral("Try it out!"));
    // The key field is mandatory: Next waits for text.
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
}

void TestWizard::good_key_is_tried_stored_trimmed_and_opens_main_window() {
    server->set_reply(FakeOpenAiServer::completion_reply("\n\n  Words bloom from the void  \n"));
    WizardWindow wizard;
    wizard.show();
    enter_key(wizard, QStringLiteral("  sk-good-key \t"));
    pause_for_screenshot();
    QVERIFY(next(wizard));
    QCOMPARE(wizard.currentId(), 1);
    QCOMPARE(wizard.test_api_key->api_key, QStringLiteral("sk-good-key"));
    pause_for_screenshot();
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());

    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard.text->toPlainText(), QStringLiteral("Words bloom from the void"), 10000);
    QVERIFY(wizard.text->isVisible());
    QVERIFY(!wizard.try_button->isVisibleTo(&wizard));
    QVERIFY(wizard.button(QWizard::NextButton)->isEnabled());
    QTRY_VERIFY(!wizard.test_api_key->completion_progress_dialog);
    pause_for_screenshot();

    // The entered key was tried, not whatever the settings held, with the trial prompt.
    QCOMPARE(server->request_count(), std::size_t(1));
    const FakeOpenAiServer::Request request = server->last_request();
    QCOMPARE(request.header("Authorization"), std::string("Bearer sk-good-key"));
    QVERIFY2(request.prompt().find("please write a haiku about the process of generating content.") !=
                 std::string::npos,
             request.prompt().c_str());
    // The default model: the service knows it (a retired one answers 404).
    QCOMPARE(request.json()["model"], Json("gpt-4o-mini"));
    QVERIFY(stored_key().isEmpty());

    // Reaching the last page stores the key, trimmed, out of the file's text.
    QVERIFY(next(wizard));
    QCOMPARE(wizard.currentId(), 2);
    pause_for_screenshot();
    QCOMPARE(stored_key(), QStringLiteral("sk-good-key"));
    QVERIFY(Startup::has_openai_key());
    QFile file(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("sk-good-key"));
    QFile log(USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!log.readAll().contains("sk-good-key"));
    QVERIFY(!wizard.button(QWizard::BackButton)->isVisible());
    QVERIFY(!wizard.button(QWizard::NextButton)->isVisible() ||
            !wizard.button(QWizard::NextButton)->isEnabled());

    wizard.button(QWizard::FinishButton)->click();
    QVERIFY(!wizard.isVisible());
    QVERIFY(wizard.main_window());
    QVERIFY(wizard.main_window()->isVisible());
    // The next start goes straight to the main window.
    std::unique_ptr<QWidget> first = Startup::create_first_window(Startup::has_openai_key());
    QVERIFY(qobject_cast<MainWindow*>(first.get()));
}

void TestWizard::failed_trial_keeps_next_unavailable_data() {
    QTest::addColumn<FakeOpenAiServer::Reply>("reply");
    QTest::addColumn<int>("requests"); // a server error is tried three times
    QTest::newRow("refused key") << FakeOpenAiServer::error_reply(401, "Incorrect API key provided",
                                                                  "invalid_api_key")
                                 << 1;
    QTest::newRow("server error") << FakeOpenAiServer::error_reply(500, "The server had an error",
                                                                   "server_error")
                                  << 3;
    QTest::newRow("not JSON") << FakeOpenAiServer::garbage_reply() << 1;
    QTest::newRow("blank answer") << FakeOpenAiServer::completion_reply("  \n\n  ") << 1;
}

void TestWizard::failed_trial_keeps_next_unavailable() {
    QFETCH(FakeOpenAiServer::Reply, reply);
    QFETCH(int, requests);
    server->set_reply(reply);
    WizardWindow wizard;
    wizard.show();
    enter_key(wizard, QStringLiteral("sk-refused"));
    QVERIFY(next(wizard));

    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(server->request_count(), std::size_t(requests), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.test_api_key->completion_progress_dialog, 10000);
    QCOMPARE(server->request_count(), std::size_t(requests));
    QTRY_COMPARE_WITH_TIMEOUT(ContentMessageBox::test_shown_count(), 1, 10000);
    const ContentMessageBox::Shown seen = ContentMessageBox::take_test_shown().front();
    QCOMPARE(seen.title, QString());
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.text, QStringLiteral("Sorry, we are unable to test you open api key. \n"
                                       "        Please double-check your API key and try again.\n"
                                       "        If you continue to experience issues, please contact our "
                                       "support team for assistance"));
    QCOMPARE(wizard.currentId(), 1);
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
    QVERIFY(wizard.try_button->isVisible());
    QVERIFY(stored_key().isEmpty());

    // A new trial may follow the failed one.
    server->set_reply(FakeOpenAiServer::completion_reply("Second try works"));
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard.text->toPlainText(), QStringLiteral("Second try works"), 10000);
    QVERIFY(wizard.button(QWizard::NextButton)->isEnabled());
}

// Offline, the key was never tried: the box says the service could not be
// reached instead of asking the user to check the key.
void TestWizard::unreachable_service_is_not_blamed_on_the_key() {
    // A bound port with no listener refuses the connection.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    QCOMPARE(::bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    HttpClient::set_openai_base_url("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1");
    WizardWindow wizard;
    wizard.show();
    enter_key(wizard, QStringLiteral("sk-offline"));
    QVERIFY(next(wizard));

    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(ContentMessageBox::test_shown_count(), 1, 10000);
    const ContentMessageBox::Shown seen = ContentMessageBox::take_test_shown().front();
    HttpClient::set_openai_base_url(server->base_url());
    ::close(socket);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.text, TestApiKeyPage::UNREACHABLE_TEXT);
    QVERIFY(seen.text.contains(QStringLiteral("could not be reached")));
    QVERIFY(!seen.text.contains(QStringLiteral("double-check your API key")));
    QCOMPARE(wizard.currentId(), 1);
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
    QVERIFY(wizard.try_button->isVisible());
}

// The failed trial's box opens without a nested event loop: the handler that
// shows it returns at once, and the trial's later signals are handled while the
// box waits for the user.
void TestWizard::trial_error_box_holds_no_event_loop() {
    server->set_reply(FakeOpenAiServer::error_reply(401, "Incorrect API key provided", "invalid_api_key"));
    WizardWindow wizard;
    wizard.show();
    enter_key(wizard, QStringLiteral("sk-refused"));
    QVERIFY(next(wizard));
    // Should the box run its own loop, this answers it from inside that loop
    // and notes the depth (so the test fails instead of hanging).
    int loop_level_at_answer = -1;
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            loop_level_at_answer = QThread::currentThread()->loopLevel();
            box->button(QMessageBox::Ok)->click();
        }
    });
    fallback.start(8000);
    wizard.try_button->click();
    ContentMessageBox* box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((box = wizard.test_api_key->findChild<ContentMessageBox*>()) && box->isVisible(),
                             10000);
    QCOMPARE(loop_level_at_answer, -1); // this test body runs while the box is open
    QCOMPARE(box->icon(), QMessageBox::Critical);
    // The trial ended meanwhile: its progress dialog is closed behind the open box.
    QTRY_VERIFY_WITH_TIMEOUT(!wizard.test_api_key->completion_progress_dialog, 10000);
    QVERIFY(box->isVisible());
    fallback.stop();
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!wizard.test_api_key->findChild<ContentMessageBox*>());
    QCOMPARE(wizard.currentId(), 1);
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
}

void TestWizard::blank_key_is_refused() {
    WizardWindow wizard;
    wizard.show();
    enter_key(wizard, QStringLiteral("   "));
    // The field is not empty, so Next is offered; the box refuses the key.
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    QVERIFY(next(wizard));
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].title, QStringLiteral("Error"));
    QCOMPARE(shown[0].text, QStringLiteral("Please enter your Open API key"));
    QCOMPARE(shown[0].icon, QMessageBox::Critical);
    QCOMPARE(wizard.currentId(), 0);
    QCOMPARE(server->request_count(), std::size_t(0));
}

void TestWizard::going_back_starts_over() {
    server->set_reply(FakeOpenAiServer::completion_reply("A haiku"));
    WizardWindow wizard;
    wizard.show();
    enter_key(wizard, QStringLiteral("sk-first"));
    QVERIFY(next(wizard));
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard.text->toPlainText(), QStringLiteral("A haiku"), 10000);

    wizard.button(QWizard::BackButton)->click();
    QCOMPARE(wizard.currentId(), 0);
    QCOMPARE(wizard.api_key_edit->text(), QString());
    QCOMPARE(wizard.text->toPlainText(), QString());
    // Page 1 itself is hidden now: ask for the widgets' own state.
    QVERIFY(wizard.text->isHidden());
    QVERIFY(!wizard.try_button->isHidden());
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());

    // A second key is the one tried next.
    enter_key(wizard, QStringLiteral("sk-second"));
    QVERIFY(next(wizard));
    QCOMPARE(wizard.test_api_key->api_key, QStringLiteral("sk-second"));
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard.text->toPlainText(), QStringLiteral("A haiku"), 10000);
    QCOMPARE(server->last_request().header("Authorization"), std::string("Bearer sk-second"));
}

void TestWizard::cancel_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("kept_key");
    QTest::newRow("key page") << 0 << QString();
    QTest::newRow("trial page") << 1 << QString();
    QTest::newRow("last page") << 2 << QStringLiteral("sk-kept");
}

void TestWizard::cancel() {
    QFETCH(int, page);
    QFETCH(QString, kept_key);
    server->set_reply(FakeOpenAiServer::completion_reply("A haiku"));
    WizardWindow wizard;
    wizard.show();
    enter_key(wizard, QStringLiteral("sk-kept"));
    if (page >= 1)
        QVERIFY(next(wizard));
    if (page >= 2) {
        wizard.try_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(wizard.text->toPlainText(), QStringLiteral("A haiku"), 10000);
        QVERIFY(next(wizard));
    }
    QCOMPARE(wizard.currentId(), page);
    wizard.button(QWizard::CancelButton)->click();
    QVERIFY(!wizard.isVisible());
    QVERIFY(!wizard.main_window());
    QCOMPARE(stored_key(), kept_key);
}

void TestWizard::start_up_without_key_opens_wizard() {
    QVERIFY(!Startup::has_openai_key());
    QVERIFY(QFile::exists(USER_HOME_APP_DIRECTORY() + QStringLiteral("/kesto.log")));
    std::unique_ptr<QWidget> first = Startup::create_first_window(Startup::has_openai_key());
    auto* wizard = qobject_cast<WizardWindow*>(first.get());
    QVERIFY(wizard);
    QCOMPARE(wizard->windowTitle(), QStringLiteral("Quillory"));
}

// The application itself, started in a home of its own that has never seen it.
void TestWizard::first_start_creates_data_folder_and_opens_wizard() {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/quillory");
    if (!QFile::exists(program))
        QSKIP("the application is not built next to the tests");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(name), home.path() + QStringLiteral("/xdg"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.start(program, {});
    QVERIFY2(app.waitForStarted(10000), qPrintable(app.errorString()));

    const QString data_dir = home.path() + QStringLiteral("/.quillory");
    const auto log_text = [&] {
        QFile log(data_dir + QStringLiteral("/kesto.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    const bool opened = QTest::qWaitFor(
        [&] { return log_text().contains(QStringLiteral(" - INFO - opening the setup wizard")); }, 30000);
    app.kill();
    app.waitForFinished(5000);
    QVERIFY2(opened, qPrintable(log_text() + QString::fromUtf8(app.readAllStandardError())));
    QVERIFY(QFileInfo(data_dir).isDir());
    QVERIFY(!log_text().contains(QStringLiteral("opening the main window")));
}

namespace {
// Chooses a compatible server at url on the first page, with model and key typed.
void choose_server(WizardWindow& wizard, const QString& url, const QString& model, const QString& key) {
    EnterApiKeyPage* page = wizard.enter_api_key_page;
    page->provider_choice->setCurrentText(QLatin1String(Provider::COMPATIBLE));
    page->preset_choice->setCurrentText(QStringLiteral("Other address"));
    page->base_url_edit->setText(url);
    page->model_edit->setText(model);
    page->api_key_edit->setText(key);
}

Json stored_settings() {
    return read_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json"));
}
} // namespace

// The server's rows show for a compatible server only; Next waits for a key
// for the OpenAI service, for an address for a server; every control is named.
void TestWizard::provider_rows_follow_the_choice() {
    WizardWindow wizard;
    wizard.show();
    EnterApiKeyPage* page = wizard.enter_api_key_page;
    QCOMPARE(page->provider_choice->currentText(), QStringLiteral("OpenAI"));
    QVERIFY(!page->base_url_edit->isVisible());
    QVERIFY(!page->preset_choice->isVisible());
    QVERIFY(!page->model_edit->isVisible());
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());

    page->provider_choice->setCurrentText(QStringLiteral("OpenAI-compatible server"));
    QVERIFY(page->base_url_edit->isVisible());
    QVERIFY(page->preset_choice->isVisible());
    QVERIFY(page->api_key_edit->placeholderText().contains(QStringLiteral("Optional")));
    // The first preset fills the address: Next needs no key.
    QCOMPARE(page->base_url_edit->text(), QStringLiteral("http://localhost:11434/v1"));
    QVERIFY(wizard.button(QWizard::NextButton)->isEnabled());
    page->preset_choice->setCurrentIndex(2);
    Q_EMIT page->preset_choice->activated(2);
    QCOMPARE(page->base_url_edit->text(), QStringLiteral("http://127.0.0.1:8080/v1"));
    page->base_url_edit->clear();
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());

    // An address that is no web address is refused with a box.
    page->base_url_edit->setText(QStringLiteral("localhost:11434"));
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    QVERIFY(next(wizard));
    QTRY_COMPARE(ContentMessageBox::test_shown_count(), 1);
    QVERIFY(ContentMessageBox::take_test_shown().front().text.contains(QStringLiteral("http://")));
    QCOMPARE(wizard.currentId(), 0);

    for (QWidget* control :
         std::initializer_list<QWidget*>{page->provider_choice, page->preset_choice, page->base_url_edit,
                                         page->model_edit, page->api_key_edit})
        QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
}

void TestWizard::compatible_server_is_tried_and_stored_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("sent_model");
    QTest::addColumn<QString>("listed"); // the models the server lists; empty: no list (404)
    QTest::newRow("no key, typed model")
        << QString() << QStringLiteral("llama3.1:8b") << QStringLiteral("llama3.1:8b") << QString();
    QTest::newRow("key over loopback http")
        << QStringLiteral("sk-local") << QStringLiteral("qwen2.5") << QStringLiteral("qwen2.5") << QString();
    QTest::newRow("no model typed: the first listed")
        << QString() << QString() << QStringLiteral("mistral") << QStringLiteral("phi3,mistral");
}

// The trial goes to the server with its model, a key only when one was
// typed, and max_tokens; Finish stores the provider, the model and the key
// under the server's own entry, and the next start opens the main window.
void TestWizard::compatible_server_is_tried_and_stored() {
    QFETCH(QString, key);
    QFETCH(QString, model);
    QFETCH(QString, sent_model);
    QFETCH(QString, listed);
    if (!listed.isEmpty()) {
        std::vector<std::string> ids;
        for (const QString& id : listed.split(QLatin1Char(',')))
            ids.push_back(id.toStdString());
        local->on("GET", "/v1/models",
                  [ids](const FakeOpenAiServer::Request&) { return FakeOpenAiServer::models_reply(ids); });
    }
    local->set_reply(FakeOpenAiServer::completion_reply("Local words bloom"));
    const QString url = QString::fromStdString(local->base_url());
    WizardWindow wizard;
    wizard.show();
    choose_server(wizard, url, model, key);
    QVERIFY(next(wizard));
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(wizard.text->toPlainText(), QStringLiteral("Local words bloom"), 10000);
    QCOMPARE(server->request_count(), std::size_t(0)); // the OpenAI service is not asked
    const FakeOpenAiServer::Request request = local->last_request();
    QVERIFY(request.is_completion());
    QCOMPARE(request.header("Authorization"), key.isEmpty() ? std::string() : "Bearer " + key.toStdString());
    QCOMPARE(request.json()["model"], Json(sent_model.toStdString()));
    QVERIFY(request.json().contains("max_tokens"));
    QVERIFY(!request.json().contains("max_completion_tokens"));
    QVERIFY(!QFileInfo::exists(Settings::file_path()) || !stored_settings().contains("provider"));

    QVERIFY(next(wizard));
    QCOMPARE(wizard.currentId(), 2);
    const Json stored = stored_settings();
    QCOMPARE(stored["provider"], Json("OpenAI-compatible server"));
    QCOMPARE(stored["base url"], Json(url.toStdString()));
    QCOMPARE(stored["model"], Json(sent_model.toStdString()));
    QVERIFY(!stored.contains("openaikey"));
    const SecretLookup kept = SecretStore::instance().lookup(Provider::compatible(url).key_name());
    QVERIFY(!kept.is_unknown());
    QCOMPARE(QString::fromStdString(kept.value), key);
    if (!key.isEmpty()) // not under the OpenAI service's entry
        QVERIFY(SecretStore::instance().lookup(QLatin1String(Settings::OPENAI_KEY)).value !=
                key.toStdString());
    QVERIFY(Startup::has_openai_key());
    std::unique_ptr<QWidget> first = Startup::create_first_window(Startup::has_openai_key());
    QVERIFY(qobject_cast<MainWindow*>(first.get()));
    SecretStore::instance().remove(Provider::compatible(url).key_name());
}

// A key is not sent over plain http to another computer: no request is made,
// and the box says to use https.
void TestWizard::key_for_a_remote_plain_http_server_is_not_sent() {
    WizardWindow wizard;
    wizard.show();
    choose_server(wizard, QStringLiteral("http://example.invalid/v1"), QStringLiteral("llama3"),
                  QStringLiteral("sk-secret"));
    QVERIFY(next(wizard));
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(ContentMessageBox::test_shown_count(), 1, 10000);
    const ContentMessageBox::Shown seen = ContentMessageBox::take_test_shown().front();
    QVERIFY2(seen.text.contains(QStringLiteral("https")), qPrintable(seen.text));
    QVERIFY2(seen.text.contains(QStringLiteral("http://example.invalid/v1")), qPrintable(seen.text));
    QVERIFY(!seen.text.contains(QStringLiteral("sk-secret")));
    QCOMPARE(wizard.currentId(), 1);
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
    QCOMPARE(server->request_count() + local->request_count(), std::size_t(0));
}

// No model typed and none listed: the box asks for one, and no completion is sent.
void TestWizard::server_without_models_asks_for_one() {
    WizardWindow wizard;
    wizard.show();
    choose_server(wizard, QString::fromStdString(local->base_url()), QString(), QString());
    QVERIFY(next(wizard));
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    wizard.try_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(ContentMessageBox::test_shown_count(), 1, 10000);
    QCOMPARE(ContentMessageBox::take_test_shown().front().text, WizardCompletionWorker::NO_MODEL);
    QCOMPARE(local->request_count(), std::size_t(1));
    QCOMPARE(local->last_request().path, std::string("/v1/models"));
    QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
    QVERIFY(read_json_path(Settings::file_path()).empty());
}

QTEST_MAIN(TestWizard)
#include "test_wizard.moc"
