#pragma once
#include <QWidget>
#include <memory>

class ContentGeneratorWidget;
class ContentManager;
class QStackedLayout;
class QStackedWidget;

// The workspaces of all listed contents, one page per content document: the
// contents of every type at start-up, type after type, then those added later.
// The current page is the current workspace that the tool bar, the menus and
// the dialogs act on.
//
// A workspace is built when its page is first shown; until then the page is an
// empty stand-in, so opening a window with many contents stays quick. Reach
// workspaces through current_workspace() and workspace(), which build them.
class ContentTypeStackedWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ContentTypeStackedWidget(QWidget* parent = nullptr);

    // Adds a page for a content; its workspace is built when it is first shown.
    void append_content(std::shared_ptr<ContentManager> content);
    // Builds a workspace for the document, appends it and makes it current.
    ContentGeneratorWidget* add_content(std::shared_ptr<ContentManager> content);
    // Removes the workspace at position id.
    void delete_content(int id);

    // Shows the workspace at this position, building it first when needed.
    void set_current(int index);
    // Shows no workspace (a content type whose list is empty).
    void show_empty();

    // The shown workspace; null while no workspace is shown.
    ContentGeneratorWidget* current_workspace();
    // The workspace at this position, built when needed; null when out of range.
    ContentGeneratorWidget* workspace(int index);
    bool is_built(int index) const;
    int index_of(const ContentManager* content) const;
    // The document of the page at this position; null when out of range.
    std::shared_ptr<ContentManager> content(int index) const;
    int count() const;

    QStackedWidget* stacked_content_generator;

  Q_SIGNALS:
    // A workspace's content is now on its site.
    void published(const ContentManager* content);

  private:
    void build(int index);

    QStackedLayout* _pages;
    QWidget* _empty_page;
    std::vector<std::shared_ptr<ContentManager>> _contents; // by position in the stack
};
