// The main window's Add Template and Add target menus: what a saved dialog
// writes, the overwrite questions, the site check before a target is saved,
// refused names and cancelling.
#include "window/WindowFixture.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "core/Json.h"
#include "core/Utils.h"
#include "fakes/FakeWordpressServer.h"
#include "gui/common/WidgetBinding.h"
#include "gui/configuration/AddConfDialog.h"
#include "gui/configuration/TargetWidget.h"
#include "gui/configuration/TemplateWidget.h"
#include "gui/window/MainWindow.h"
#include "storage/TargetManager.h"
#include "storage/TemplateManager.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>

using namespace window_fixture;

namespace {
// article can be published to wordpress.
const QByteArray MENUS_YAML = "types:\n"
                              "  - article:\n"
                              "      - widgets:\n"
                              "          - Main:\n"
                              "              - title: input\n"
                              "              - body: textarea\n"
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
                              "              - title: input\n";

// Collects the keys in the order the Json iterates them, so the QCOMPAREs on its result check key
// order as well as which keys are present.
QStringList keys_of(const Json& data) {
    QStringList keys;
    for (auto it = data.begin(); it != data.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Maps a path relative to the scratch home to its JSON file, e.g. "article/templates/default"
// becomes "<home>/article/templates/default.json"; the name must be given without the extension.
QString user_file(const QString& relative) {
    return USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + relative + QStringLiteral(".json");
}

// Types placeholder text into the article title and body fields, then the name, which decides the
// file the dialog saves to.
void fill_template(TemplateWidget* editor, const QString& name) {
    qobject_cast<QPlainTextEdit*>(editor->template_field(QStringLiteral("article"), QStringLiteral("title")))
        ->setPlainText(QStringLiteral("A title about {TOPIC}"));
    qobject_cast<QPlainTextEdit*>(editor->template_field(QStringLiteral("article"), QStringLiteral("body")))
        ->setPlainText(QStringLiteral("A body for {TITLE}"));
    editor->name_field()->setText(name);
}

// The site the saved targets point at: saving checks it.
FakeWordpressServer* site = nullptr;

// Reads the host from the fake server's target, so site must already be set by initTestCase.
QString site_host() {
    return QString::fromStdString(site->target()["host"].get<std::string>());
}

// Fills every wordpress api field from the running fake site; an empty password means the site's
// own one, while any other value is typed instead, which is how a test makes the site refuse the
// target.
void fill_target(TargetWidget* editor, const QString& name, const QString& password = QString()) {
    const auto set = [editor](const char* key, const QString& value) {
        qobject_cast<QLineEdit*>(editor->target_field(QStringLiteral("wordpress"), QString::fromLatin1(key)))
            ->setText(value);
    };
    // Taken once so user and password come from the same target object.
    const Json target = site->target();
    set("host", site_host());
    set("user", QString::fromStdString(target["user"].get<std::string>()));
    set("password",
        password.isEmpty() ? QString::fromStdString(target["password"].get<std::string>()) : password);
    set("post_type", QStringLiteral("posts"));
    set("post_status", QStringLiteral("draft"));
    // The name is set last; it becomes the file name under article/targets/wordpress.
    editor->name_field()->setText(name);
}
} // namespace

// Each test gets a fresh shown MainWindow from init, and cleanup deletes the article templates and
// targets the test may have saved, so no test sees another's documents.
class TestConfigurationMenus : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The fake site, the resource folder with MENUS_YAML and settings.json are set up once for all
    // tests.
    void initTestCase();
    void init();
    void cleanup();

    void template_under_a_shipped_name_is_written_without_question();
    void target_is_written_with_its_password_in_the_credential_store();
    // Each *_data slot supplies the rows for the slot of the same name without the suffix.
    void target_the_site_refuses_is_saved_only_when_asked_data();
    void target_the_site_refuses_is_saved_only_when_asked();
    void overwrite_question_data();
    void overwrite_question();
    void refused_name_keeps_the_dialog_and_its_input();
    void cancel_writes_nothing_data();
    void cancel_writes_nothing();

  private:
    // Runs the menu action; act gets the add dialog once it is shown.
    void run_dialog(QAction* action, std::function<void(AddConfDialog*)> act);

    // Owns the fake site; the file-level pointer site only borrows it for the fill helpers.
    std::unique_ptr<Resources> _resources;
    std::unique_ptr<MainWindow> _window;
    std::unique_ptr<FakeWordpressServer> _site;
};

// Order matters: the scratch home must be in place before anything is written, the server must run
// before site is pointed at it, and content.yaml is replaced after Resources built the root with
// CONTENT_YAML, so only article gains the wordpress target.
void TestConfigurationMenus::initTestCase() {
    TestEnvironment::require_scratch_home();
    _site = std::make_unique<FakeWordpressServer>();
    // Stops the whole run with the server's error text if it did not start, since every target
    // test needs it.
    QVERIFY2(_site->is_running(), _site->error().c_str());
    site = _site.get();
    _resources = std::make_unique<Resources>();
    // Overwrites the content.yaml the root was created with, so article gets the wordpress target
    // fields.
    _resources->root().write_config(QStringLiteral("content.yaml"), MENUS_YAML);
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-menus";
    // Written with an openaikey value before any window is built.
    create_file(QStringLiteral("settings.json"), settings);
}

void TestConfigurationMenus::init() {
    // A new window per test keeps dialog and menu state from leaking between tests.
    _window = std::make_unique<MainWindow>();
    _window->show();
}

// The window is destroyed before its files are removed; memo documents and the shipped templates
// in the resource root are left as they are.
void TestConfigurationMenus::cleanup() {
    _window.reset();
    delete_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/templates"));
    delete_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/targets"));
}

// The handler is registered before the action fires because the dialog is modal and trigger() only
// returns once it has closed.
void TestConfigurationMenus::run_dialog(QAction* action, std::function<void(AddConfDialog*)> act) {
    bool shown = false;
    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        // Other modals, such as message boxes, are ignored so only the add dialog reaches act.
        if (!dialog)
            return;
        shown = true;
        act(dialog);
    });
    action->trigger();
    // Fails the test if the menu never opened an add dialog, and then checks the window is usable
    // again afterwards.
    QVERIFY(shown);
    QVERIFY(_window->isEnabled());
}

void TestConfigurationMenus::template_under_a_shipped_name_is_written_without_question() {
    QStringList seen;
    run_dialog(_window->add_template_action, [&](AddConfDialog* dialog) {
        fill_template(qobject_cast<TemplateWidget*>(dialog->conf_widget), QStringLiteral("default"));
        // A No is queued and seen records any message shown; since "default" exists only as a
        // shipped template, seen staying empty proves no overwrite question was asked.
        ModalDriver::answer_messages({QMessageBox::No}, &seen);
        dialog->accept_button()->click();
    });
    // Gives any late message box time to appear before seen is checked.
    QTest::qWait(200);
    QVERIFY(seen.isEmpty());
    const Json stored = read_json_path(user_file(QStringLiteral("article/templates/default")));
    QCOMPARE(keys_of(stored), (QStringList{"title", "body", "language", "style", "html", "seo", "name"}));
    QCOMPARE(stored["title"], Json("A title about {TOPIC}"));
    QCOMPARE(stored["name"], Json("default"));
    QVERIFY(stored["seo"].is_boolean());
    // The user's template now hides the shipped one.
    const auto templates = ContentConfig()._get_type(QStringLiteral("article"))->_templates();
    QCOMPARE(templates.size(), std::size_t(1));
    QCOMPARE(templates[0]->get_path(), user_file(QStringLiteral("article/templates/default")));
}

void TestConfigurationMenus::target_is_written_with_its_password_in_the_credential_store() {
    run_dialog(_window->add_target_action, [&](AddConfDialog* dialog) {
        fill_target(qobject_cast<TargetWidget*>(dialog->conf_widget), QStringLiteral("My Site"));
        dialog->accept_button()->click();
    });
    const QString relative = QStringLiteral("article/targets/wordpress/My Site");
    QFile file(user_file(relative));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes are searched so the password is shown to be absent from the file in any form,
    // not just under its key.
    const QByteArray bytes = file.readAll();
    const QByteArray password = QByteArray::fromStdString(_site->target()["password"].get<std::string>());
    QVERIFY(!bytes.contains(password));
    QCOMPARE(keys_of(Json::parse(bytes.toStdString())),
             (QStringList{"host", "post_status", "post_type", "user", "name"}));
    // Reading through TargetManager gives the password back although the file lacks it, so it
    // comes from outside the file.
    TargetManager document(relative);
    const Json target = document._read();
    QCOMPARE(target["password"], Json(password.toStdString()));
    QCOMPARE(target["host"], Json(site_host().toStdString()));
    QCOMPARE(target["name"], Json("My Site"));
}

void TestConfigurationMenus::target_the_site_refuses_is_saved_only_when_asked_data() {
    QTest::addColumn<bool>("save_anyway");
    QTest::newRow("no: back to the editor, nothing saved") << false;
    QTest::newRow("yes: saved as typed") << true;
}

// The wrong password makes the site's check fail; the queued answer then decides whether the
// target is saved anyway or the dialog comes back.
void TestConfigurationMenus::target_the_site_refuses_is_saved_only_when_asked() {
    QFETCH(bool, save_anyway);
    const QString wrong = QStringLiteral("my account password");
    QStringList seen;
    int shown = 0;
    ModalDriver::on_next_modal([&](QWidget* first) {
        auto* dialog = qobject_cast<AddConfDialog*>(first);
        QVERIFY(dialog);
        ++shown;
        fill_target(qobject_cast<TargetWidget*>(dialog->conf_widget), QStringLiteral("refused"), wrong);
        ModalDriver::answer_messages({save_anyway ? QMessageBox::Yes : QMessageBox::No}, &seen);
        dialog->accept_button()->click();
        // With Yes the dialog closes after saving, so no second handler is needed.
        if (save_anyway)
            return;
        // Registered inside the first handler so it catches the same dialog when it is shown
        // again; it waits up to 15 seconds because the site check goes over the network to the
        // fake server.
        ModalDriver::on_next_modal(
            [&](QWidget* again) {
                auto* same = qobject_cast<AddConfDialog*>(again);
                if (!same)
                    return;
                ++shown;
                auto* editor = qobject_cast<TargetWidget*>(same->conf_widget);
                // The reopened editor must still hold the password the user typed, not the site's
                // one.
                QCOMPARE(drain_widget(
                             editor->target_field(QStringLiteral("wordpress"), QStringLiteral("password"))),
                         Json(wrong.toStdString()));
                same->reject();
            },
            15000);
    });
    _window->add_target_action->trigger();
    // Waits until exactly one message has been seen, since it follows the slower site check.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 15000);
    QCOMPARE(shown, save_anyway ? 1 : 2);
    QVERIFY2(
        seen.first().startsWith(QStringLiteral("The site does not accept this target yet: The site refused "
                                               "the application password")),
        qPrintable(seen.first()));
    QCOMPARE(QFile::exists(user_file(QStringLiteral("article/targets/wordpress/refused"))), save_anyway);
    // Checking or saving a target must never create a post on the site.
    QVERIFY(_site->posts().empty());
}

void TestConfigurationMenus::overwrite_question_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replace");
    QTest::newRow("template, yes replaces the whole document") << QStringLiteral("template") << true;
    QTest::newRow("template, no keeps it") << QStringLiteral("template") << false;
    QTest::newRow("target, yes replaces the whole document") << QStringLiteral("target") << true;
    QTest::newRow("target, no keeps it") << QStringLiteral("target") << false;
}

void TestConfigurationMenus::overwrite_question() {
    QFETCH(QString, kind);
    QFETCH(bool, replace);
    // Both kinds share the flow; only the stored path, the fill helper and the key proving
    // replacement differ.
    const bool is_template = kind == QLatin1String("template");
    const QString relative = is_template ? QStringLiteral("article/templates/mine")
                                         : QStringLiteral("article/targets/wordpress/mine");
    Json former = Json::object();
    former["name"] = "mine";
    // A key no dialog writes, so its survival shows the old document was kept whole and its
    // absence shows it was replaced, not merged.
    former["kept_only_if_not_replaced"] = "old";
    QVERIFY(write_json_path(user_file(relative), former));

    QStringList seen;
    run_dialog(
        is_template ? _window->add_template_action : _window->add_target_action, [&](AddConfDialog* dialog) {
            if (is_template)
                fill_template(qobject_cast<TemplateWidget*>(dialog->conf_widget), QStringLiteral("mine"));
            else
                fill_target(qobject_cast<TargetWidget*>(dialog->conf_widget), QStringLiteral("mine"));
            ModalDriver::answer_messages({replace ? QMessageBox::Yes : QMessageBox::No}, &seen);
            dialog->accept_button()->click();
        });
    // Exactly one question, with kind put in both places, e.g. "mine template exist. Bear in mind
    // that you are about to override existing template. Do you really want to do it?".
    QCOMPARE(seen,
             QStringList{QStringLiteral("mine %1 exist. Bear in mind that you are about to override existing "
                                        "%1. Do you really want to do it?")
                             .arg(kind)});
    const Json stored = read_json_path(user_file(relative));
    QCOMPARE(stored.contains("kept_only_if_not_replaced"), !replace);
    // After Yes the new document's field (title for a template, host for a target) is present;
    // after No it is not.
    QCOMPARE(stored.contains(is_template ? "title" : "host"), replace);
}

void TestConfigurationMenus::refused_name_keeps_the_dialog_and_its_input() {
    QStringList seen;
    int shown = 0;
    ModalDriver::on_next_modal([&](QWidget* first) {
        auto* dialog = qobject_cast<AddConfDialog*>(first);
        QVERIFY(dialog);
        ++shown;
        // A name with a parent step must be refused before any file is written.
        fill_template(qobject_cast<TemplateWidget*>(dialog->conf_widget), QStringLiteral("../escape"));
        ModalDriver::answer_messages({QMessageBox::Ok}, &seen);
        dialog->accept_button()->click();
        // Shown again after the warning, with what the user typed.
        ModalDriver::on_next_modal(
            [&](QWidget* again) {
                auto* same = qobject_cast<AddConfDialog*>(again);
                if (!same)
                    return;
                ++shown;
                auto* editor = qobject_cast<TemplateWidget*>(same->conf_widget);
                QCOMPARE(editor->name_field()->text(), QStringLiteral("../escape"));
                same->reject();
            },
            10000);
    });
    _window->add_template_action->trigger();
    // trigger() returns only when the reopened dialog has been rejected, so both showings have
    // happened by now.
    QCOMPARE(shown, 2);
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.first().startsWith(QStringLiteral("The template cannot be saved under this name: ")),
             qPrintable(seen.first()));
    // Neither the home folder nor article holds an escape.json, so nothing was written outside the
    // templates folder.
    QVERIFY(!QFile::exists(user_file(QStringLiteral("escape"))));
    QVERIFY(!QFile::exists(user_file(QStringLiteral("article/escape"))));
    // The templates folder may not exist at all, or if it does it must be empty.
    QVERIFY(!QDir(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/templates")).exists() ||
            QDir(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/templates")).isEmpty());
    QVERIFY(_window->isEnabled());
}

void TestConfigurationMenus::cancel_writes_nothing_data() {
    QTest::addColumn<bool>("is_template");
    QTest::newRow("template") << true;
    QTest::newRow("target") << false;
}

// Fields are filled before reject so the check shows typed but unconfirmed input is dropped.
void TestConfigurationMenus::cancel_writes_nothing() {
    QFETCH(bool, is_template);
    run_dialog(
        is_template ? _window->add_template_action : _window->add_target_action, [&](AddConfDialog* dialog) {
            if (is_template)
                fill_template(qobject_cast<TemplateWidget*>(dialog->conf_widget), QStringLiteral("unsaved"));
            else
                fill_target(qobject_cast<TargetWidget*>(dialog->conf_widget), QStringLiteral("unsaved"));
            dialog->reject();
        });
    QVERIFY(!QFile::exists(user_file(QStringLiteral("article/templates/unsaved"))));
    QVERIFY(!QFile::exists(user_file(QStringLiteral("article/targets/wordpress/unsaved"))));
}

// Builds the application object and runs every private slot in declaration order, with init and
// cleanup around each one.
QTEST_MAIN(TestConfigurationMenus)
#include "test_configuration_menus.moc"
