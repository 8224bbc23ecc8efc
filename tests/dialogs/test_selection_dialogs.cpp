// The template and target selection dialogs on the current workspace: preview
// and save on every choice, what Cancel gives back, a type without targets,
// and the menu actions that open them.
#include "DialogsFixture.h"

#include "gui/configuration/AddConfDialog.h"
#include "gui/configuration/ListTargetDialog.h"
#include "gui/configuration/ListTemplateDialog.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/usage/UsageWidget.h"
#include "gui/window/MainWindow.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PromptsStackedWidget.h"
#include "storage/FileManagerSignals.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"
#include "workspace/ContentSession.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace dialogs_fixture;

class TestSelectionDialogs : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void template_preview_saves_each_choice_and_cancel_restores();
    void template_ok_keeps_the_choice();
    void template_list_and_unlisted_current();
    void target_opening_and_cancel();
    void target_choices_are_saved();
    void type_without_targets();
    void target_without_configurations_stores_empty_text();
    void menu_without_content_tells_the_user_data();
    void menu_without_content_tells_the_user();
    void menu_opens_selection_and_rebuilds_status_bar_data();
    void menu_opens_selection_and_rebuilds_status_bar();
    void usage_menu_shows_the_report_with_ok();

  private:
    ContentGeneratorWidget* open_window_on(const QString& type);

    std::unique_ptr<Resources> resources;
    std::unique_ptr<MainWindow> window;
};

void TestSelectionDialogs::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
}

void TestSelectionDialogs::init() {
    remove_documents();
    write_user_template(QStringLiteral("article"), QStringLiteral("alpha"), "Humorous");
    write_user_template(QStringLiteral("article"), QStringLiteral("beta"), "Serious");
    write_user_template(QStringLiteral("article"), QStringLiteral("gamma"), "Serious");
    write_target_conf(QStringLiteral("wordpress"), QStringLiteral("site_one"));
    write_target_conf(QStringLiteral("wordpress"), QStringLiteral("site_two"));
    write_target_conf(QStringLiteral("ghost"), QStringLiteral("ghost_site"));
}

void TestSelectionDialogs::cleanup() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window whose current workspace is the content "a" of type.
ContentGeneratorWidget* TestSelectionDialogs::open_window_on(const QString& type) {
    Json extra = Json::object();
    extra["current_template"] = "default";
    extra["target_name"] = "former";
    extra["target_conf"] = "former_conf";
    extra["topic"] = "green tea";
    write_content(type, QStringLiteral("a"), extra);
    window = std::make_unique<MainWindow>();
    window->show();
    if (type == QLatin1String("memo"))
        window->content_manager->content_list_widget->contentsCombo->setCurrentIndex(1);
    return window->current_workspace();
}

void TestSelectionDialogs::template_preview_saves_each_choice_and_cancel_restores() {
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("article"));
    QVERIFY(workspace);
    PromptWidget* opening_editor = workspace->current_prompt_widget();
    QSignalSpy saves(workspace->content->signals, &FileManagerSignals::save);
    ListTemplateDialog dialog(window.get(), QStringLiteral("Template selection"), workspace->session());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Template selection"));
    QCOMPARE(dialog.qlabel->text(), QStringLiteral("Select template"));
    QCOMPARE(dialog.template_, QStringLiteral("default"));
    QCOMPARE(dialog.targets_combo->currentText(), QStringLiteral("default"));
    QVERIFY(!window->isEnabled());

    for (const QString& name : {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}) {
        dialog.targets_combo->setCurrentText(name);
        QCOMPARE(workspace->session()->document().value("current_template", Json()), Json(to_std(name)));
        QCOMPARE(workspace->current_prompt_widget(), workspace->prompt_stacked_widgets->prompt_widget(name));
        // The window's options follow the template previewed.
        QCOMPARE(window->prompt_configurator_widget->style->currentText(),
                 name == QLatin1String("alpha") ? QStringLiteral("Humorous") : QStringLiteral("Serious"));
    }
    QCOMPARE(saves.size(), 3);
    const Json stored = read_content(QStringLiteral("article"), QStringLiteral("a"));
    QCOMPARE(stored["current_template"], Json("gamma"));
    // The content keeps its topic through the previews.
    QCOMPARE(stored["topic"], Json("green tea"));

    dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(window->isEnabled());
    QCOMPARE(workspace->session()->document().value("current_template", Json()), Json("default"));
    QCOMPARE(workspace->current_prompt_widget(), opening_editor);
    QCOMPARE(opening_editor->topic->toPlainText(), QStringLiteral("green tea"));
    // Cancel does not save: the document names the last template previewed.
    QCOMPARE(saves.size(), 3);
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("a"))["current_template"], Json("gamma"));
}

void TestSelectionDialogs::template_ok_keeps_the_choice() {
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("article"));
    ListTemplateDialog dialog(window.get(), QStringLiteral("Template selection"), workspace->session());
    dialog.targets_combo->setCurrentText(QStringLiteral("beta"));
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(window->isEnabled());
    QCOMPARE(workspace->session()->document().value("current_template", Json()), Json("beta"));
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("a"))["current_template"], Json("beta"));
}

void TestSelectionDialogs::template_list_and_unlisted_current() {
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("article"));
    // The user's templates first, then the shipped one.
    {
        ListTemplateDialog dialog(window.get(), QString(), workspace->session());
        QStringList names;
        for (int i = 0; i < dialog.targets_combo->count(); ++i)
            names << dialog.targets_combo->itemText(i);
        QCOMPARE(names.size(), 4);
        QCOMPARE(names.last(), QStringLiteral("default"));
        QVERIFY(names.contains(QStringLiteral("alpha")) && names.contains(QStringLiteral("gamma")));
        QVERIFY2(unnamed_controls(&dialog).isEmpty(), qPrintable(unnamed_controls(&dialog).join(", ")));
        dialog.reject();
    }
    // A template deleted since is not shown as chosen; choosing the first entry then applies it.
    workspace->session()->choose_template("gone");
    ListTemplateDialog dialog(window.get(), QString(), workspace->session());
    QCOMPARE(dialog.targets_combo->currentIndex(), -1);
    dialog.targets_combo->setCurrentIndex(0);
    QCOMPARE(workspace->session()->document().value("current_template", Json()),
             Json(to_std(dialog.targets_combo->itemText(0))));
    dialog.reject();
    QCOMPARE(workspace->session()->document().value("current_template", Json()), Json("gone"));
}

void TestSelectionDialogs::target_opening_and_cancel() {
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("article"));
    const Json before = read_content(QStringLiteral("article"), QStringLiteral("a"));
    QSignalSpy saves(workspace->content->signals, &FileManagerSignals::save);
    QPointer<QWidget> strip = window->status_bar_widget;
    ListTargetDialog dialog(window.get(), QStringLiteral("Target selection"), workspace->session());
    QCOMPARE(dialog.qlabel->text(), QStringLiteral("Select target"));
    QCOMPARE(dialog.conf_label->text(), QStringLiteral("Select target conf"));
    QCOMPARE(dialog.current_target, QStringLiteral("former"));
    QCOMPARE(dialog.targets_combo->count(), 2);
    QCOMPARE(dialog.targets_combo->itemText(0), QStringLiteral("wordpress"));
    QCOMPARE(dialog.targets_combo->itemText(1), QStringLiteral("ghost"));
    QCOMPARE(dialog.target_files->count(), 2);
    // Opening puts the workspace on the first target and its first configuration.
    QCOMPARE(workspace->session()->document().value("target_name", Json()), Json("wordpress"));
    QCOMPARE(workspace->session()->document().value("target_conf", Json()),
             Json(to_std(dialog.target_files->itemText(0))));
    QVERIFY(window->status_bar_widget != strip.data());
    QVERIFY2(unnamed_controls(&dialog).isEmpty(), qPrintable(unnamed_controls(&dialog).join(", ")));

    const Json first_conf = workspace->session()->document().value("target_conf", Json());
    dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(window->isEnabled());
    QCOMPARE(workspace->session()->document().value("target_name", Json()), Json("former"));
    // The configuration chosen before the dialog comes back with its target.
    QCOMPARE(workspace->session()->document().value("target_conf", Json()), Json("former_conf"));
    QCOMPARE(saves.size(), 0);
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("a")), before);
}

void TestSelectionDialogs::target_choices_are_saved() {
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("article"));
    QSignalSpy saves(workspace->content->signals, &FileManagerSignals::save);
    ListTargetDialog dialog(window.get(), QStringLiteral("Target selection"), workspace->session());
    dialog.target_files->setCurrentIndex(1);
    const Json second_conf = Json(to_std(dialog.target_files->itemText(1)));
    QCOMPARE(saves.size(), 1);
    Json stored = read_content(QStringLiteral("article"), QStringLiteral("a"));
    QCOMPARE(stored["target_name"], Json("wordpress"));
    QCOMPARE(stored["target_conf"], second_conf);

    // Another target lists its own configurations, never those of the former target.
    dialog.targets_combo->setCurrentIndex(1);
    QCOMPARE(saves.size(), 2);
    QCOMPARE(dialog.target_files->count(), 1);
    QCOMPARE(dialog.target_files->itemText(0), QStringLiteral("ghost_site"));
    stored = read_content(QStringLiteral("article"), QStringLiteral("a"));
    QCOMPARE(stored["target_name"], Json("ghost"));
    QCOMPARE(stored["target_conf"], Json("ghost_site"));
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(workspace->session()->document().value("target_name", Json()), Json("ghost"));
}

void TestSelectionDialogs::type_without_targets() {
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("memo"));
    QVERIFY(workspace);
    QCOMPARE(workspace->session()->document().value("content_type", Json()), Json("memo"));
    ListTargetDialog dialog(window.get(), QStringLiteral("Target selection"), workspace->session());
    QVERIFY(!dialog.targets_combo->isEnabled());
    QCOMPARE(dialog.targets_combo->count(), 0);
    QCOMPARE(dialog.targets_combo->placeholderText(), QStringLiteral("No target"));
    QCOMPARE(dialog.target_files->count(), 0);
    QCOMPARE(workspace->session()->document().value("target_name", Json()), Json("former"));
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(workspace->session()->document().value("target_name", Json()), Json("former"));
    QCOMPARE(workspace->session()->document().value("target_conf", Json()), Json("former_conf"));
}

// Stored documents hold the configuration's name as text, "" when there is none.
void TestSelectionDialogs::target_without_configurations_stores_empty_text() {
    delete_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/targets/ghost"));
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("article"));
    ListTargetDialog dialog(window.get(), QStringLiteral("Target selection"), workspace->session());
    dialog.targets_combo->setCurrentIndex(1);
    QCOMPARE(dialog.target_files->count(), 0);
    const Json stored = read_content(QStringLiteral("article"), QStringLiteral("a"));
    QCOMPARE(stored["target_name"], Json("ghost"));
    QCOMPARE(stored["target_conf"], Json(""));
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    QVERIFY(workspace->_save_content());
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("a"))["target_conf"], Json(""));
}

void TestSelectionDialogs::menu_without_content_tells_the_user_data() {
    QTest::addColumn<bool>("template_menu");
    QTest::newRow("Select Template") << true;
    QTest::newRow("Select target") << false;
}

void TestSelectionDialogs::menu_without_content_tells_the_user() {
    QFETCH(bool, template_menu);
    window = std::make_unique<MainWindow>();
    window->show();
    // The window opens on a content; memo has none.
    window->content_manager->content_list_widget->contentsCombo->setCurrentIndex(1);
    QVERIFY(!window->current_workspace());
    QString seen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool only_ok = false;
    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        seen = box->text();
        icon = box->icon();
        only_ok = box->standardButtons() == QMessageBox::Ok;
        box->button(QMessageBox::Ok)->click();
    });
    (template_menu ? window->select_template_action : window->select_target_action)->trigger();
    QVERIFY(seen.contains(QStringLiteral("content")));
    QCOMPARE(icon, QMessageBox::Information);
    QVERIFY(only_ok);
    QVERIFY(window->isEnabled());
}

void TestSelectionDialogs::menu_opens_selection_and_rebuilds_status_bar_data() {
    QTest::addColumn<bool>("template_menu");
    QTest::addColumn<bool>("ok");
    QTest::newRow("template, Ok") << true << true;
    QTest::newRow("template, Cancel") << true << false;
    QTest::newRow("target, Ok") << false << true;
}

void TestSelectionDialogs::menu_opens_selection_and_rebuilds_status_bar() {
    QFETCH(bool, template_menu);
    QFETCH(bool, ok);
    ContentGeneratorWidget* workspace = open_window_on(QStringLiteral("article"));
    QPointer<QWidget> strip = window->status_bar_widget;
    QString title;
    QPointer<QWidget> strip_while_open;
    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        strip_while_open = window->status_bar_widget;
        if (auto* templates = qobject_cast<ListTemplateDialog*>(dialog))
            templates->targets_combo->setCurrentText(QStringLiteral("alpha"));
        dialog->findChild<QDialogButtonBox*>()
            ->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
            ->click();
    });
    (template_menu ? window->select_template_action : window->select_target_action)->trigger();
    QCOMPARE(title,
             template_menu ? QStringLiteral("Template selection") : QStringLiteral("Target selection"));
    QVERIFY(window->isEnabled());
    if (template_menu) {
        QCOMPARE(workspace->session()->document().value("current_template", Json()),
                 Json(ok ? "alpha" : "default"));
        // Accepting rebuilds the strip; cancelling a template choice leaves it.
        QCOMPARE(window->status_bar_widget != strip.data(), ok);
    } else {
        QCOMPARE(workspace->session()->document().value("target_name", Json()), Json("wordpress"));
        QVERIFY(window->status_bar_widget != strip_while_open.data());
    }
}

void TestSelectionDialogs::usage_menu_shows_the_report_with_ok() {
    open_window_on(QStringLiteral("article"));
    bool report = false;
    QDialogButtonBox::StandardButtons buttons;
    ModalDriver::on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<AddConfDialog*>(modal);
        QVERIFY(dialog);
        report = qobject_cast<UsageWidget*>(dialog->conf_widget) != nullptr;
        buttons = dialog->buttonBox->standardButtons();
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
    });
    window->usage_action->trigger();
    QVERIFY(report);
    QCOMPARE(buttons, QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));
    QVERIFY(window->isEnabled());
}

QTEST_MAIN(TestSelectionDialogs)
#include "test_selection_dialogs.moc"
