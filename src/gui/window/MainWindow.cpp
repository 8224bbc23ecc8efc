/*
 * The application's main window: the constructor lays out the tool bar, the content manager and
 * the status strip, then the actions and the menus that open the settings, template, target, usage
 * and bulk dialogs. The status strip is a replaceable widget that _add_status_bar_widget swaps
 * after a change of settings, template or target, while a body keystroke may only refresh it.
 * Closing asks up to two questions, first about a running bulk run and then about unsaved
 * contents; each accepted answer sets a flag and closes again through a queued call, and
 * _close_question holds the open box so a repeated close only raises it.
 */
#include "gui/window/MainWindow.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "core/RecoveryNotices.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "gui/bulk/BulkRunControls.h"
#include "gui/bulk/BulkWindow.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/WidgetBinding.h"
#include "gui/configuration/AddConfDialog.h"
#include "gui/configuration/ConfigurationStore.h"
#include "gui/configuration/ListTargetDialog.h"
#include "gui/configuration/ListTemplateDialog.h"
#include "gui/configuration/TargetSaveCheck.h"
#include "gui/configuration/TargetWidget.h"
#include "gui/configuration/TemplateWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/settings/SettingsEditor.h"
#include "gui/settings/SettingsWidget.h"
#include "gui/usage/UsageWidget.h"
#include "gui/window/StatusBarWidget.h"
#include "gui/window/ToolBarWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "storage/ContentManager.h"
#include "storage/DocumentName.h"
#include "storage/FileManagerSignals.h"
#include "storage/TargetManager.h"
#include "storage/TemplateManager.h"
#include "workspace/BulkChoicesReader.h"
#include "workspace/BulkQueueRunner.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

MainWindow::MainWindow() {
    setObjectName(QStringLiteral("main_window"));
    setMinimumWidth(1200);
    // _actions_tool_bar is not made yet, so this first placement uses only the minimum width of
    // 1200 and centers the window.
    place_on_screen();

    create_status_bar();
    setWindowTitle(QStringLiteral("Quillory"));
    // Called again after the settings are saved, so the window follows the new values.
    read_window_settings();
    watch_recovery_notices();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* grid = new QGridLayout(central);

    // The options must exist before the first workspace is built: it fills them.
    create_tool_bars();
    content_manager = new ContentManagerWidget(this);
    // The first strip is added once content_manager exists; later changes replace it through the
    // same call.
    _add_status_bar_widget();
    grid->addWidget(content_manager, 0, 0);

    // Actions come before menus: create_menus adds the action pointers filled here.
    create_actions();
    create_menus();
    setCentralWidget(central);
    // Now that the tool bar is filled, widen the window to show all of it.
    place_on_screen();
}

void MainWindow::place_on_screen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the window keeps its size and position.
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    int width = minimumWidth();
    if (_actions_tool_bar) {
        // Its size with the style sheet's fonts and paddings, so that the
        // options do not fall into the overflow menu when the screen has room.
        _actions_tool_bar->ensurePolished();
        // Example: minimum 1200, tool bar hint 1500 and 1920 available gives max(1200, min(1524,
        // 1920)) = 1524; with 1366 available the cap gives 1366; a hint of 1176 or less leaves
        // 1200.
        width = qMax(width, qMin(_actions_tool_bar->sizeHint().width() + 24, available.width()));
    }
    // The height is 90 % of the available height, capped at 860: 1040 available gives 936 and then
    // 860, while 800 available gives 720.
    resize(width, qMin(860, available.height() * 9 / 10));
    // Centers on the full screen geometry, not the available area, using the size just set.
    move(screen->geometry().center() - rect().center());
}

void MainWindow::read_window_settings() {
    _text_analyzer_shown = Settings::load().text_analyzer();
    _model_shutdown_notice = StatusBarWidget::read_model_shutdown_notice();
}

const QString MainWindow::KEYRING_WAIT_TEXT =
    QStringLiteral("Waiting for the keyring to answer: the OpenAI key is read as soon as it does.");

void MainWindow::show_keyring_wait() {
    // The label is made once and kept; later waits only show it again until keyring_answered
    // removes it.
    if (!_keyring_notice) {
        _keyring_notice = new QLabel(KEYRING_WAIT_TEXT, this);
        _keyring_notice->setObjectName(QStringLiteral("keyring_notice"));
        _keyring_notice->setAccessibleName(KEYRING_WAIT_TEXT);
        statusBar()->addPermanentWidget(_keyring_notice);
    }
    _keyring_notice->show();
}

void MainWindow::keyring_answered(bool key_found) {
    // Removed, scheduled for deletion and the pointer cleared, so a later wait builds a new label.
    if (_keyring_notice) {
        statusBar()->removeWidget(_keyring_notice);
        _keyring_notice->deleteLater();
        _keyring_notice = nullptr;
    }
    // The outcome stays in the status bar for 5000 ms.
    statusBar()->showMessage(key_found
                                 ? QStringLiteral("The keyring answered: the OpenAI key is ready.")
                                 : QStringLiteral("The keyring holds no OpenAI key: enter one in the setup."),
                             5000);
}

void MainWindow::watch_recovery_notices() {
    // Queued: a notice reported while a document is read is shown once the reading is over.
    connect(&RecoveryNotices::instance(), &RecoveryNotices::noticed, this, &MainWindow::show_recovery_notices,
            Qt::QueuedConnection);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Those of the start, reported before there was a window to show them over.
    QTimer::singleShot(0, this, &MainWindow::show_recovery_notices);
}

void MainWindow::show_recovery_notices() {
    // While the window is hidden the notices stay pending; showEvent's deferred call picks them
    // up.
    if (!isVisible() || !RecoveryNotices::instance().has_pending())
        return;
    const QString text = RecoveryNotices::text(RecoveryNotices::instance().take_pending());
    // An open notice box grows instead of a second one appearing: the new text is appended after a
    // blank line and the accessible name follows it.
    if (_recovery_box) {
        _recovery_box->setText(_recovery_box->text() + QStringLiteral("\n\n") + text);
        _recovery_box->setAccessibleName(_recovery_box->text());
        return;
    }
    _recovery_box = ContentMessageBox::notice_without_waiting(this, text, QMessageBox::Warning);
}

ContentGeneratorWidget* MainWindow::current_workspace() {
    return content_manager ? content_manager->current_workspace() : nullptr;
}

ContentSession* MainWindow::current_session() {
    // Null when there is no workspace, so callers check it before use.
    ContentGeneratorWidget* workspace = current_workspace();
    return workspace ? workspace->session() : nullptr;
}

void MainWindow::create_status_bar() {
    statusBar()->setObjectName(QStringLiteral("status_bar_frame"));
}

QWidget* MainWindow::create_status_bar_widget() {
    return new StatusBarWidget(this);
}

void MainWindow::_show_body_in_status_bar() {
    // A keystroke in the body changes only the figures: the strip shows them in place.
    if (auto* strip = qobject_cast<StatusBarWidget*>(status_bar_widget); strip && strip->refresh())
        return;
    // Reached when the strip is not a StatusBarWidget or its refresh() returns false; a whole new
    // strip then replaces it.
    _add_status_bar_widget();
}

void MainWindow::_add_status_bar_widget() {
    // The next strip is built before the old one is taken out, and it is added with a stretch
    // factor of 100.
    QWidget* next = create_status_bar_widget();
    if (status_bar_widget) {
        statusBar()->removeWidget(status_bar_widget);
        // It may be rebuilt from a handler of one of its own children.
        status_bar_widget->deleteLater();
    }
    statusBar()->addWidget(next, 100);
    next->show();
    status_bar_widget = next;
}

void MainWindow::create_tool_bars() {
    toolbar_widget = new ToolBarWidget(this);
    // Made without a parent: the tool bar's addWidget takes it.
    prompt_configurator_widget = new PromptConfiguratorWidget(false);
    prompt_configurator_widget->setObjectName(QStringLiteral("prompt_configurator_widget"));
    _actions_tool_bar = addToolBar(QStringLiteral("actions"));
    _actions_tool_bar->setObjectName(QStringLiteral("actions"));
    _actions_tool_bar->addWidget(toolbar_widget);
    _actions_tool_bar->addWidget(prompt_configurator_widget);
}

QAction* MainWindow::create_action(const QString& text, const QString& status_tip,
                                   std::function<void()> handler) {
    // The window owns each action, and the handler is connected with the window as context, so the
    // connection goes with the window.
    auto* action = new QAction(text, this);
    action->setStatusTip(status_tip);
    connect(action, &QAction::triggered, this, std::move(handler));
    return action;
}

void MainWindow::create_actions() {
    settings_action = create_action(QStringLiteral("&Edit settings"), QStringLiteral("Edit settings"),
                                    [this]() { settings(); });
    add_template_action = create_action(QStringLiteral("&Add Template"), QStringLiteral("create template"),
                                        [this]() { add_conf(QStringLiteral("template")); });
    select_template_action =
        create_action(QStringLiteral("&Select Template"), QStringLiteral("Select template"),
                      [this]() { _template_select(); });
    add_target_action = create_action(QStringLiteral("&Add target"), QStringLiteral("Add target"),
                                      [this]() { add_conf(QStringLiteral("target")); });
    select_target_action = create_action(QStringLiteral("&Select target"), QStringLiteral("Select target"),
                                         [this]() { _target_select(); });
    about_action = create_action(QStringLiteral("&Purpose"), QStringLiteral("Quillory purpose"),
                                 [this]() { _about_box(); });
    usage_action = create_action(QStringLiteral("&Usage"), QStringLiteral("OpenAI usage"),
                                 [this]() { _init_usage_widget(); });
    bulk_action =
        create_action(QStringLiteral("&Bulk run…"), QStringLiteral("Write many topics in the background"),
                      [this]() { open_bulk_window(); });
}

void MainWindow::create_menus() {
    // Menu order in the bar: Settings, Templates, Targets, Bulk, Help, with separators after
    // Templates, Targets and Bulk.
    settings_menu = menuBar()->addMenu(QStringLiteral("&Settings"));
    settings_menu->addAction(settings_action);

    templates_menu = menuBar()->addMenu(QStringLiteral("&Templates"));
    templates_menu->addAction(add_template_action);
    templates_menu->addSeparator();
    templates_menu->addAction(select_template_action);
    menuBar()->addSeparator();

    targets_menu = menuBar()->addMenu(QStringLiteral("&Targets"));
    targets_menu->addAction(add_target_action);
    targets_menu->addSeparator();
    targets_menu->addAction(select_target_action);
    menuBar()->addSeparator();

    bulk_menu = menuBar()->addMenu(QStringLiteral("&Bulk"));
    bulk_menu->addAction(bulk_action);
    menuBar()->addSeparator();

    help_menu = menuBar()->addMenu(QStringLiteral("&Help"));
    help_menu->addAction(about_action);
    help_menu->addSeparator();
    help_menu->addAction(usage_action);
}

QString MainWindow::about_text() {
    // The text starts and ends with a newline followed by eight spaces, and its three paragraphs
    // are parted by blank lines.
    const QString indent = QStringLiteral("\n        ");
    return indent +
           QStringLiteral(
               "Quillory is a free content generation software that utilizes ChatGPT to produce coherent and "
               "publishable content. Quillory comes equipped with a set of tools to make your life easier, "
               "including "
               "a template system to help you better organize your prompts, a text analysis system to ensure "
               "that "
               "your content is readable, and the ability to select the style of content you want to "
               "generate. "
               "Additionally, you can choose from several languages to reach a wider audience and optimize "
               "your SEO "
               "during the content generation process.") +
           QStringLiteral("\n\n") +
           QStringLiteral("Quillory also features a publishing system that currently supports WordPress, but "
                          "is designed to "
                          "allow for easy addition of new publishing targets. By using Quillory, you can "
                          "save time and optimize "
                          "your content creation process. Finally, Quillory allows you to customize the "
                          "content generation "
                          "engine to suit your personal preferences.") +
           QStringLiteral("\n\n") +
           QStringLiteral("In summary, Quillory is an exceptional content generation tool that can help you "
                          "streamline your content creation process and create high-quality content that is "
                          "optimized for publication.") +
           indent;
}

void MainWindow::_about_box() {
    auto* box = new ContentMessageBox(this, QStringLiteral("About"), about_text(), QMessageBox::Information);
    box->setStandardButtons(QMessageBox::Ok);
    ContentMessageBox::open_box(box);
}

void MainWindow::settings() {
    // The editor is made without a parent and handed to the dialog.
    auto* editor = new SettingsWidget();
    AddConfDialog dialog(this, QString(), editor);
    // Cancelling leaves the settings, the window flags and the strip as they were.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Editor by editor, in tab order; a later key replaces an earlier one.
    Json settings_data = Json::object();
    // Each stored member is saved under settings_key(member) with the value drain_widget reads
    // from its control.
    for (const auto& [tab, settings_editor] : editor->widgets) {
        for (const auto& [member, control] : settings_editor->stored_members())
            settings_data[to_std(SettingsEditor::settings_key(member))] = drain_widget(control);
    }
    // The OpenAI key goes to the credential store only.
    const WriteResult written = Settings::save(settings_data);
    // A failed write shows its error; either way the window then rereads the settings and rebuilds
    // the strip.
    if (!written.ok())
        ContentMessageBox::show_notice(
            this,
            QStringLiteral("The settings could not be saved: %1. Check that the disk is not full and that "
                           "the data folder can be written, then save them again.")
                .arg(written.error),
            QMessageBox::Warning);
    else
        logger().info(QStringLiteral("settings saved"));
    read_window_settings();
    _add_status_bar_widget();
}

void MainWindow::add_conf(const QString& kind) {
    // The kind "template" gives a TemplateWidget; any other kind gives a TargetWidget.
    ConfEditorWidget* editor = kind == QLatin1String("template")
                                   ? static_cast<ConfEditorWidget*>(new TemplateWidget())
                                   : new TargetWidget();
    AddConfDialog dialog(this, QString(), editor);
    // A refused name keeps the dialog and its input: the user corrects the name.
    while (dialog.exec() == QDialog::Accepted) {
        // Each accepted pass checks the name first; a problem is shown and the dialog runs again
        // with the same input.
        const QString problem = DocumentName::new_name_problem(editor->name_field()->text());
        if (problem.isEmpty()) {
            // A template ends the loop after template_dial, even when its content type is missing
            // and nothing was stored.
            if (auto* template_editor = qobject_cast<TemplateWidget*>(editor)) {
                template_dial(*template_editor, &dialog);
                return;
            }
            // A target its site refuses goes back to the editor unless the user saves it anyway.
            if (target_dial(*static_cast<TargetWidget*>(editor), &dialog))
                return;
        } else {
            ContentMessageBox::notice(
                this, QStringLiteral("The %1 cannot be saved under this name: %2").arg(kind, problem),
                QMessageBox::Warning);
        }
        // Reached after a refused name or a declined target; the loop then reruns the dialog, and
        // rejecting it ends without saving.
        dialog.disable_parent();
    }
}

std::shared_ptr<ContentTypeConfig> MainWindow::chosen_type(const QComboBox* contents_list) {
    const QString type_name = contents_list->currentText();
    // A fresh ContentConfig is read at each call; an unknown name logs an error, tells the user
    // and returns null, which both callers treat as the end.
    auto content_type = ContentConfig()._get_type(type_name);
    if (!content_type) {
        logger().error(
            QStringLiteral("the content type %1 is not configured: nothing is saved").arg(type_name));
        ContentMessageBox::show_notice(
            this, QStringLiteral("The content type %1 is not configured: nothing was saved.").arg(type_name),
            QMessageBox::Warning);
    }
    return content_type;
}

void MainWindow::template_dial(const TemplateWidget& editor, QWidget* dialog) {
    const auto content_type = chosen_type(editor.contents_list);
    if (!content_type)
        return;
    const Json document_data = ConfigurationStore::template_data(editor, *content_type);
    // Stored as "<type>/templates/<name>": type blog and name intro give blog/templates/intro.
    TemplateManager document(content_type->name + QStringLiteral("/templates/") +
                             editor.name_field()->text());
    connect(document.signals, &FileManagerSignals::save, this, &MainWindow::toogle_target);
    ConfigurationStore::store(document, document_data, QStringLiteral("template"), dialog);
}

bool MainWindow::target_dial(const TargetWidget& editor, QWidget* dialog) {
    const auto content_type = chosen_type(editor.contents_list);
    // True here means the dialog is done: add_conf stops even though nothing was saved.
    if (!content_type)
        return true;
    const QString target_name = editor.targets_list->currentText();
    const auto target = content_type->_get_target(target_name);
    if (!target) {
        ContentMessageBox::show_notice(
            this,
            QStringLiteral("The content type %1 has no target %2: nothing was saved.")
                .arg(content_type->name, target_name),
            QMessageBox::Warning);
        return true;
    }
    const Json document_data = ConfigurationStore::target_data(editor, *target);
    // False only here, when TargetSaveCheck is declined; add_conf then shows the editor again with
    // its input.
    if (!TargetSaveCheck::confirm(dialog, document_data))
        return false;
    // Path "<type>/targets/<target>/<name>": type news, target wp and name main give
    // news/targets/wp/main.
    TargetManager document(QStringLiteral("%1/targets/%2/%3")
                               .arg(content_type->name, target->_name, editor.name_field()->text()));
    connect(document.signals, &FileManagerSignals::save, this, &MainWindow::toogle_target);
    ConfigurationStore::store(document, document_data, QStringLiteral("target"), dialog);
    return true;
}

void MainWindow::toogle_target(const QString& path) {
    Q_UNUSED(path)
}

bool MainWindow::require_workspace() {
    // Template and target choices act on the shown workspace's session, so without one the user is
    // told and nothing opens.
    if (current_workspace())
        return true;
    ContentMessageBox::show_notice(
        this, QStringLiteral("Select or create a content first: the choice applies to the "
                             "content shown."));
    return false;
}

void MainWindow::_template_select() {
    if (!require_workspace())
        return;
    ListTemplateDialog dialog(this, QStringLiteral("Template selection"), current_session());
    // The strip is rebuilt only on acceptance, to show the new choice.
    if (dialog.exec() == QDialog::Accepted)
        _add_status_bar_widget();
}

void MainWindow::_target_select() {
    if (!require_workspace())
        return;
    ListTargetDialog dialog(this, QStringLiteral("Target selection"), current_session());
    if (dialog.exec() == QDialog::Accepted)
        _add_status_bar_widget();
}

void MainWindow::_init_usage_widget() {
    // Each opening builds a new UsageWidget inside a modal AddConfDialog.
    AddConfDialog dialog(this, QString(), new UsageWidget());
    dialog.exec();
}

// ---- closing -----------------------------------------------------------------

std::vector<ContentGeneratorWidget*> MainWindow::unsaved_workspaces() {
    // Only workspaces the stacked widget has built are asked; without a content manager or stack
    // the list is empty and the close goes ahead.
    std::vector<ContentGeneratorWidget*> unsaved;
    ContentTypeStackedWidget* pages = content_manager ? content_manager->content_stacked_widgets : nullptr;
    if (!pages)
        return unsaved;
    for (ContentGeneratorWidget* workspace : pages->built_workspaces()) {
        if (workspace->has_unsaved_changes())
            unsaved.push_back(workspace);
    }
    return unsaved;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Set only by close_answered after Save succeeded or Discard was chosen; the close then
    // proceeds with no question.
    if (_close_confirmed) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The bulk question comes first; while it is open or refused, the close is ignored.
    if (!bulk_run_may_stop(event))
        return;
    const std::vector<ContentGeneratorWidget*> unsaved = unsaved_workspaces();
    if (unsaved.empty()) {
        QMainWindow::closeEvent(event);
        return;
    }
    // Ignored while the question is open: a second close raises the box already shown instead of
    // opening another.
    event->ignore();
    if (_close_question)
        _close_question->raise();
    else
        ask_before_closing(unsaved);
}

bool MainWindow::bulk_run_may_stop(QCloseEvent* event) {
    // A run counts only when the bulk window exists, has a run and that run reports running; a
    // confirmed stop is not asked again.
    const bool running = _bulk_window && _bulk_window->run_controls()->run() &&
                         _bulk_window->run_controls()->run()->is_running();
    if (!running || _bulk_stop_confirmed)
        return true;
    event->ignore();
    if (_close_question) {
        _close_question->raise();
        return false;
    }
    auto* box = new ContentMessageBox(
        this, QString(),
        QStringLiteral("A bulk run is still writing its topics. Quit anyway? It stops where it is and is "
                       "offered again at the next start: nothing already written is paid for twice."),
        QMessageBox::Question);
    // No is both default and escape, so Enter or Escape keep the window and the run.
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    _close_question = box;
    ContentMessageBox::open_box(box, [this](QMessageBox::StandardButton answer) {
        if (answer != QMessageBox::Yes)
            return;
        // After Yes, the queued close re-enters closeEvent, which skips this question and moves on
        // to the unsaved contents.
        _bulk_stop_confirmed = true;
        // After the box has gone: the unsaved contents are asked about next.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    });
    return false;
}

void MainWindow::ask_before_closing(const std::vector<ContentGeneratorWidget*>& unsaved) {
    QStringList names;
    // Names are quoted and joined with ", ": two contents a and b give "a", "b" in the plural
    // sentence.
    for (const ContentGeneratorWidget* workspace : unsaved)
        names << QStringLiteral("\"%1\"").arg(workspace->content->filename);
    const QString text =
        names.size() == 1
            ? QStringLiteral("The content %1 has changes that are not saved. Save them before closing?")
                  .arg(names.front())
            : QStringLiteral("The contents %1 have changes that are not saved. Save them before closing?")
                  .arg(names.join(QStringLiteral(", ")));
    auto* box = new ContentMessageBox(this, QString(), text, QMessageBox::Warning);
    // Save is the default and Cancel answers Escape; the reply reaches close_answered.
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    _close_question = box;
    ContentMessageBox::open_box(box, [this](QMessageBox::StandardButton answer) { close_answered(answer); });
}

void MainWindow::close_answered(QMessageBox::StandardButton answer) {
    if (answer == QMessageBox::Save) {
        // Each workspace tells the user itself why a save failed; the window then stays.
        for (ContentGeneratorWidget* workspace : unsaved_workspaces()) {
            if (!workspace->_save_content())
                return;
        }
    } else if (answer != QMessageBox::Discard) {
        return;
    }
    // The queued close then takes the first branch of closeEvent and skips both questions.
    _close_confirmed = true;
    // After the box has gone, so the close does not happen inside its own signal.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

BulkWindow* MainWindow::bulk_window() {
    // Not modal: the main window stays in use while a run goes on.
    if (!_bulk_window)
        _bulk_window = new BulkWindow(this);
    return _bulk_window;
}

void MainWindow::open_bulk_window() {
    BulkWindow* window = bulk_window();
    // The choices are read again at each opening, then the window is brought to the front.
    window->set_choices(BulkChoicesReader::read());
    window->show();
    window->raise();
    window->activateWindow();
}
