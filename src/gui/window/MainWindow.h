#pragma once
#include "gui/common/WindowServices.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class ContentGeneratorWidget;
class ContentSession;
class BulkWindow;
class ContentMessageBox;
class ContentTypeConfig;
class QComboBox;
class QLabel;
class TargetWidget;
class TemplateWidget;
class ContentManagerWidget;
class ToolBarWidget;
class QAction;
class QMenu;
class QToolBar;
class ContentMessageBox;

// The application's main window: the tool bar with the workspace actions and
// the window-wide generation options, the content list and workspaces as the
// central area, the status bar, and the menus.
class MainWindow : public QMainWindow, public WindowServices {
    Q_OBJECT
  public:
    // The bulk window, made on first use; it lives as long as this window.
    BulkWindow* bulk_window();
    // Shows the bulk window in front.
    void open_bulk_window();
    MainWindow();

    PromptConfiguratorWidget* window_prompt_configurator() override { return prompt_configurator_widget; }
    // Replaces the status bar's widget by a new one for the current content.
    void _add_status_bar_widget() override;
    // After a keystroke in the body: the same strip with new figures when it can show them.
    void _show_body_in_status_bar() override;
    // Hears the saves of the templates and targets written here; nothing to do.
    void toogle_target(const QString& path);

    // The workspace the tool bar, menus and dialogs act on; null while none is shown.
    // The session of the content shown; null when none is.
    ContentSession* current_session();
    ContentGeneratorWidget* current_workspace();
    // Whether the status bar shows the readability of the body: the settings'
    // "text analyzer", read at start and after each save of the settings.
    bool text_analyzer_shown() const { return _text_analyzer_shown; }
    // The status bar's warning about the settings' model shutting down, reckoned
    // with the settings and the kept model list at start and after each save.
    QString model_shutdown_notice() const { return _model_shutdown_notice; }

    // Says in the status bar, until keyring_answered(), that the OpenAI key is
    // still being read from a keyring that has not answered yet.
    void show_keyring_wait();
    void keyring_answered(bool key_found);
    static const QString KEYRING_WAIT_TEXT;

    void create_status_bar();
    void create_tool_bars();
    void create_actions();
    void create_menus();
    void _about_box();
    static QString about_text();

    ContentManagerWidget* content_manager = nullptr;
    PromptConfiguratorWidget* prompt_configurator_widget = nullptr;
    ToolBarWidget* toolbar_widget = nullptr;
    QWidget* status_bar_widget = nullptr;

    QAction* settings_action = nullptr;
    QAction* add_template_action = nullptr;
    QAction* select_template_action = nullptr;
    QAction* add_target_action = nullptr;
    QAction* select_target_action = nullptr;
    QAction* about_action = nullptr;
    QAction* usage_action = nullptr;
    QAction* bulk_action = nullptr;

    QMenu* settings_menu = nullptr;
    QMenu* templates_menu = nullptr;
    QMenu* targets_menu = nullptr;
    QMenu* help_menu = nullptr;
    QMenu* bulk_menu = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    // With unsaved edits, asks whether to save them first; the window closes
    // only after Save (when every save succeeded) or Discard.
    void closeEvent(QCloseEvent* event) override;

  private:
    // Tells the user, in one box that blocks nothing, which files could not be
    // read and what was used instead; later ones are added to the open box.
    void watch_recovery_notices();
    void show_recovery_notices();
    // Reads the settings the window keeps (for the status bar): at start and
    // after the settings are saved, never per keystroke.
    void read_window_settings();
    // The workspaces built so far whose edits are not stored yet (one never
    // built shows nothing the user could have changed).
    std::vector<ContentGeneratorWidget*> unsaved_workspaces();
    // A bulk run stops with the window: the user says so first.
    bool bulk_run_may_stop(QCloseEvent* event);
    void ask_before_closing(const std::vector<ContentGeneratorWidget*>& unsaved);
    void close_answered(QMessageBox::StandardButton answer);

    // Sized for the tool bar within the screen, never narrower than the minimum; centred.
    void place_on_screen();
    // The one place that decides which widget the status bar shows.
    QWidget* create_status_bar_widget();
    QAction* create_action(const QString& text, const QString& status_tip, std::function<void()> handler);

    // Menu handlers: each opens its dialog modally and acts only when it is saved.
    // Writes the settings dialog's stored members to settings.json.
    void settings();
    // kind: "template" or "target"
    void add_conf(const QString& kind);
    // Store the document of a saved template or target dialog.
    void template_dial(const TemplateWidget& editor, QWidget* dialog);
    // Saves the target the editor holds; false when the user goes back to the editor.
    bool target_dial(const TargetWidget& editor, QWidget* dialog);
    // The content type chosen in an editor; null (the user told) when it is not configured.
    std::shared_ptr<ContentTypeConfig> chosen_type(const QComboBox* contents_list);
    // The selection dialogs act on the current workspace themselves.
    void _template_select();
    void _target_select();
    void _init_usage_widget();
    // Tells the user that a selection needs a content; true when one is shown.
    bool require_workspace();

    QToolBar* _actions_tool_bar = nullptr;
    QLabel* _keyring_notice = nullptr;
    bool _text_analyzer_shown = true;
    QString _model_shutdown_notice;
    QPointer<ContentMessageBox> _recovery_box;
    // Set once the user chose how to leave unsaved edits: the next close goes through.
    bool _close_confirmed = false;
    bool _bulk_stop_confirmed = false;
    QPointer<ContentMessageBox> _close_question;
    BulkWindow* _bulk_window = nullptr;
};
