#pragma once
#include "core/Json.h"

#include <QWidget>

class CommonListWidget;
class ContentManager;
class ContentGeneratorWidget;
class ContentListWidget;
class ContentTypeStackedWidget;
class WindowServices;

// The main window's central area: the content list column on the left and the
// workspace of the selected content on the right. Every type's list is live:
// selecting, renaming and deleting work in each, and the workspace area shows
// the workspace of the entry selected in the list on screen.
class ContentManagerWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ContentManagerWidget(QWidget* parent = nullptr);

    // Shows the workspace of the entry at row of the list on screen and applies its template.
    void content_selected_action(int row);
    // Renames the document of the list's row; a refused name is explained and the row keeps its name.
    void edit_content(CommonListWidget* list, int row, const QString& wanted);
    // Creates a new content of the chosen type and shows its workspace.
    void add_content();

    // The workspace shown; null while the chosen type has no content.
    ContentGeneratorWidget* current_workspace();

    WindowServices* _main_window;
    ContentListWidget* content_list_widget;
    ContentTypeStackedWidget* content_stacked_widgets;

  private:
    void _init_list_widget();
    // The entry of the document shows it is on its site.
    void mark_published(const ContentManager* content);
    void connect_list(CommonListWidget* list);
    void select_entry(CommonListWidget* list, int row);
    void type_changed();
    void content_deleted(const ContentManager* content);
    // Fills the window's generation options from the template a content names.
    void apply_template(const Json& document_data);
    void apply_last_listed_template();
};
