#pragma once
#include "gui/configuration/ConfEditorWidget.h"

#include <QHash>
#include <memory>
#include <vector>

class ContentTypeConfig;
class ContentTypeTargetConfig;
class QComboBox;
class QStackedWidget;

// The target editor: one configuration of a publishing target (for
// WordPress: host, password, post_status, post_type, user) and its name.
// The target list and the pages always belong to the content type shown:
// changing the type rebuilds both, so what is saved matches the type.
//
// Reading after Save: the type is contents_list->currentText(), the target
// targets_list->currentText(); target_page(target) is the member
// "{target}_widget" (also member("{target}_widget")), whose editors carry
// the api field names and "name" as objectName: read each with
// drain_widget(registered_editor(page, key)), or use target_field(target, key).
class TargetWidget : public ConfEditorWidget {
    Q_OBJECT
  public:
    explicit TargetWidget(QWidget* parent = nullptr);

    QLineEdit* name_field() const override { return name; }

    // Shows page index of the stack; runs when the target choice changes.
    void selectionChanged(int index);

    // A page by its member name ("wordpress_widget"); nullptr when none.
    QWidget* member(const QString& member_name) const;
    QWidget* target_page(const QString& target_name) const;
    // The editor of an api field, or of "name", on the target's page; nullptr when none.
    QWidget* target_field(const QString& target_name, const QString& key) const;

    QComboBox* contents_list = nullptr;
    QComboBox* targets_list = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    // The name field of the page shown.
    QLineEdit* name = nullptr;

  private:
    void show_content_type(int index);
    void clear_pages();
    QWidget* build_page(const ContentTypeTargetConfig& target);
    QWidget* build_empty_page();
    QLineEdit* add_name_field(QWidget* page);
    QWidget* add_field(QWidget* page, const QString& field, const QString& widget_class);
    // A button that checks the site with the page's values, and the sentence it gives.
    void add_connection_test(QWidget* page, const ContentTypeTargetConfig& target);

    std::vector<std::shared_ptr<ContentTypeConfig>> content_types;
    QHash<QString, QWidget*> members;
};
