#pragma once
#include <QWidget>
#include <memory>
#include <vector>

class ContentGeneratorWidget;
class ContentManager;
class QStackedLayout;
class QStackedWidget;

// The workspace area: the workspace of the content shown, and a few more of
// the contents shown last, kept built so that going back to them is instant.
// The current workspace is the one the tool bar, the menus and the dialogs act on.
//
// A workspace is built when its content is first shown. Beyond capacity(), the
// least recently shown workspace is released, after its edits are saved; one
// whose run is in flight, or whose edits could not be saved, is kept until it
// can go. A released content is built again from its document when shown.
class ContentTypeStackedWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int DEFAULT_CAPACITY = 8;

    explicit ContentTypeStackedWidget(QWidget* parent = nullptr);

    // Shows the content's workspace, building it when needed.
    ContentGeneratorWidget* show_content(const std::shared_ptr<ContentManager>& content);
    // Shows no workspace (a content type whose list is empty).
    void show_empty();
    // Drops the content's workspace, if built (its document was deleted).
    void remove_content(const ContentManager* content);

    // The shown workspace; null while no workspace is shown.
    ContentGeneratorWidget* current_workspace() const;
    // The content's workspace when it is built; null otherwise.
    ContentGeneratorWidget* workspace_of(const ContentManager* content) const;
    // The built workspaces, the most recently shown first.
    std::vector<ContentGeneratorWidget*> built_workspaces() const;
    int built_count() const;

    int capacity() const { return _capacity; }
    void set_capacity(int workspaces);

    QStackedWidget* stacked_content_generator;

  Q_SIGNALS:
    // A workspace's content is now on its site.
    void published(const ContentManager* content);

  private:
    ContentGeneratorWidget* build(const std::shared_ptr<ContentManager>& content);
    // Moves the workspace to the front of the recently shown.
    void touch(ContentGeneratorWidget* workspace);
    // Releases the least recently shown workspaces beyond capacity that can go.
    void release_beyond_capacity();
    // Saves what would be lost; false when the workspace must stay.
    static bool can_release(ContentGeneratorWidget* workspace);
    void release(ContentGeneratorWidget* workspace);

    QStackedLayout* _pages;
    QWidget* _empty_page;
    int _capacity = DEFAULT_CAPACITY;
    std::vector<ContentGeneratorWidget*> _recent; // the most recently shown first
};
