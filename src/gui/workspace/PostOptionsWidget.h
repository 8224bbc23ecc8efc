#pragma once
#include "publishing/PostOptions.h"

#include <QWidget>
#include <memory>

class CategoryListing;
class ContentSession;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QThreadPool;

// The "Post" tab of a content: how the content goes to its site. Categories
// are a checkable list, filled from the site on request (the chosen ones are
// listed even when the site is not reached), with a line to add new ones;
// "When" follows the target, publishes now, saves a draft or schedules at a
// date and time shown in the user's local time (stored in UTC); the slug,
// empty for the one the title gives. Every change goes to the session, which
// keeps it with the next save.
class PostOptionsWidget : public QWidget {
    Q_OBJECT
  public:
    PostOptionsWidget(ContentSession* session, QWidget* parent = nullptr);
    // A listing in flight ends within a second.
    ~PostOptionsWidget() override;

    // The slug the title gives, shown while the slug line is empty.
    void show_title(const QString& title);
    // Reads the site's categories through the content's target, in the background.
    void load_categories();
    // Adds the name typed in the new-category line, checked.
    void add_category();
    // The options the controls show.
    PostOptions options() const;

    QListWidget* categories;
    QPushButton* load_button;
    QLineEdit* new_category;
    QPushButton* add_button;
    QLabel* categories_state;
    QComboBox* when;
    QDateTimeEdit* date;
    QLineEdit* slug;

  private:
    void build();
    void show_options(const PostOptions& options);
    // Adds a category to the list, or checks the one listed under that name (any letter case).
    void list_category(const QString& name, bool checked);
    void show_listed(const QStringList& names);
    void show_when();
    // Hands the controls' options to the session, unless they are being filled from it.
    void store();

    ContentSession* _session;
    QThreadPool* _pool;
    std::shared_ptr<CategoryListing> _listing;
    bool _filling = false;
};
