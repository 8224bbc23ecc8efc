#pragma once
#include "gui/configuration/ConfEditorWidget.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <vector>

class ContentTypeConfig;
class ModelList;
class PromptConfiguratorWidget;
class QComboBox;
class QErrorMessage;
class QPushButton;
class QStackedWidget;
class TemplateTabsWidget;

// The template editor: pick a content type, optionally load one of its
// templates as a starting point, write one prompt per element and set the
// options and the name. It stores nothing; the dialog's owner does after Save.
//
// Reading after Save: the type is contents_list->currentText(); for it,
// template_field(type, key) gives the editor of each key of a template
// document (element labels and "name" from the tabs, "style", "language",
// "seo", "html" from the options); read each with drain_widget, and the
// element models with template_tabs(type)->element_models(). The members
// themselves are member("{type}_widget") (TemplateTabsWidget) and
// member("{type}_widget_conf") (PromptConfiguratorWidget), also reachable
// through template_tabs(type) and template_options(type).
class TemplateWidget : public ConfEditorWidget {
    Q_OBJECT
  public:
    explicit TemplateWidget(QWidget* parent = nullptr);

    QLineEdit* name_field() const override { return name; }

    // Shows the page and head of content type index and refills templates_list.
    void selectionChanged(int index);
    // Fills the selected type's options, prompts and name from the template
    // the selected entry of templates_list stands for.
    void _load_template();

    // A per-type member by its name ("article_widget", "article_widget_conf"); nullptr when none.
    QWidget* member(const QString& member_name) const;
    TemplateTabsWidget* template_tabs(const QString& type_name) const;
    PromptConfiguratorWidget* template_options(const QString& type_name) const;
    // The editor holding a template document's key for the type; nullptr when none.
    QWidget* template_field(const QString& type_name, const QString& key) const;

    QComboBox* contents_list = nullptr;
    // Present only when the type selected at opening has a template.
    QComboBox* templates_list = nullptr;
    QPushButton* load_template_btn = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    // The help line, options and name field of each type, switched with stackedWidget.
    QStackedWidget* head_stack = nullptr;
    // The name field currently shown.
    QLineEdit* name = nullptr;
    QErrorMessage* error_message = nullptr;
    // Every placeholder message shown, in order (the dialog queues and may
    // suppress repeated texts; this keeps the whole sequence).
    QStringList reported_messages;

  private:
    void build_choice_row();
    void build_type(const std::shared_ptr<ContentTypeConfig>& content_type, const ModelList& models);
    QWidget* build_head(const QString& type_name, const QStringList& placeholders, TemplateTabsWidget* tabs);
    void fill_templates_list(const ContentTypeConfig& content_type);
    void report_placeholder_error(const QString& message);

    std::vector<std::shared_ptr<ContentTypeConfig>> content_types;
    QHash<QString, QWidget*> members;
};
