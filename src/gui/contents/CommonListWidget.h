#pragma once
#include <QListWidget>

class CommonListItemWidget;
class CommonListSignals;
class ContentTypeStackedWidget;
class QLineEdit;
class QMenu;

// The list of one content type's contents: an inline rename editor on double
// click, and a context menu that repeats the workspace actions of the tool bar.
class CommonListWidget : public QListWidget {
    Q_OBJECT
  public:
    CommonListWidget(const QString& content_type, ContentTypeStackedWidget* workspaces,
                     QWidget* parent = nullptr);

    // The first free name derived from item: item, item2, item3, ...
    QString item_uniqueness(const QString& item) const;
    // Deletes the entry's document, then removes the entry; a refused deletion
    // is shown and keeps both (false).
    bool takeItem(int row);
    CommonListItemWidget* entry(int row) const;

    // The right-click menu for an entry; the caller owns it.
    QMenu* create_context_menu(CommonListItemWidget* item);
    void show_context_menu(const QPoint& pos);
    void open_editor(QListWidgetItem* item);

    QString content_type() const { return _content_type; }

    QLineEdit* line_edit = nullptr;
    CommonListSignals* signals;

    static const QString DELETE_QUESTION;
    static const QString CLEAR_QUESTION;
    static const QString NO_TARGET_NOTICE;
    static const QString EMPTY_NAME_WARNING;

  private:
    // Deletes the entry's document; false (and the user told why) when it is refused.
    bool delete_document(CommonListItemWidget* item);
    // Whether the entry is still in the list (a question may outlive it).
    bool holds(const QListWidgetItem* candidate) const;
    void finish_editing();
    void delete_entry(CommonListItemWidget* item);
    void clear_current();
    void save_current();
    void export_current();
    void publish_current();

    QString _content_type;
    ContentTypeStackedWidget* _workspaces;
};
