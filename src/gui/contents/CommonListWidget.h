#pragma once
#include <QListView>
#include <memory>

class CommonListSignals;
class ContentListModel;
class ContentManager;
class ContentTypeStackedWidget;
class QLineEdit;
class QMenu;

// The list of one content type's contents, shown from a ContentListModel: an
// inline rename editor on double click, and a context menu that repeats the
// workspace actions of the tool bar.
class CommonListWidget : public QListView {
    Q_OBJECT
  public:
    // Lists the type's documents (names only; nothing is parsed).
    CommonListWidget(const QString& content_type, ContentTypeStackedWidget* workspaces,
                     QWidget* parent = nullptr);

    // The first free name derived from item: item, item2, item3, ...
    QString item_uniqueness(const QString& item) const;
    // Deletes the row's document, then removes the row; a refused deletion
    // is shown and keeps both (false).
    bool takeItem(int row);

    int count() const;
    int currentRow() const;
    void setCurrentRow(int row);
    // The name the row shows; empty when out of range.
    QString text(int row) const;
    // The row showing that name; -1 when none.
    int row_named(const QString& name) const;
    // The row's document, shared with its workspace.
    std::shared_ptr<ContentManager> content(int row) const;
    QIcon icon(int row) const;
    QRect row_rect(int row) const;
    ContentListModel* contents() const { return _model; }

    // The right-click menu for a row; the caller owns it.
    QMenu* create_context_menu(int row);
    void show_context_menu(const QPoint& pos);
    void open_editor(const QModelIndex& index);

    QString content_type() const { return _content_type; }

    QLineEdit* line_edit = nullptr;
    CommonListSignals* signals;

    static const QString DELETE_QUESTION;
    static const QString CLEAR_QUESTION;
    static const QString NO_TARGET_NOTICE;
    static const QString EMPTY_NAME_WARNING;

  Q_SIGNALS:
    void currentRowChanged(int row);
    // The user typed a new name for the row (the same name included).
    void rename_requested(int row, const QString& name);

  private:
    // Deletes the row's document; false (and the user told why) when it is refused.
    bool delete_document(int row);
    void finish_editing();
    void delete_entry(const QPersistentModelIndex& entry);
    void clear_current();
    void save_current();
    void export_current();
    void publish_current();

    QString _content_type;
    ContentTypeStackedWidget* _workspaces;
    ContentListModel* _model;
};
