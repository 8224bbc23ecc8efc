#pragma once
#include "core/Json.h"
#include "gui/common/ContentBlueprintWidget.h"

#include <QHash>
#include <functional>
#include <utility>

class QErrorMessage;
class QPlainTextEdit;
class TemplateManager;

// The prompts of one template: a topic field and, one tab per component, one
// prompt field per element. Every edit of a prompt is checked against the
// placeholders that exist; typing "##" into a prompt generates that element.
// Prompt edits are used for generation only; templates are never written here.
class PromptWidget : public ContentBlueprintWidget {
    Q_OBJECT
  public:
    // template_document null: the template no longer exists; its prompts are empty.
    PromptWidget(QWidget* parent, const std::shared_ptr<TemplateManager>& template_document,
                 std::shared_ptr<ContentTypeConfig> content);

    // The current text of an element's prompt field; empty when it has none.
    QString prompt_text(const QString& element) const;
    QPlainTextEdit* prompt_field(const QString& element) const;

    // The placeholder values and generation options a prompt is checked
    // against; set by the workspace. Without it prompts are not checked.
    std::function<std::pair<Json, Json>()> placeholder_source;
    // Shows a warning once while the same one is still shown: a warning
    // repeated at each keystroke would have to be dismissed once per key.
    static void show_warning(QErrorMessage* dialog, const QString& warning);

    // The template document's map: element prompts, name, style, language, seo, html.
    Json template_data = Json::object();
    // One key, "topic": the topic text, null until the topic field first changes.
    Json _placeholders = Json::object();
    QPlainTextEdit* topic = nullptr;
    // Whether this editor stands in for a template that did not exist when it was built.
    bool template_missing = false;

  Q_SIGNALS:
    // "##" was typed into the element's prompt, which has nothing wrong.
    void generate_requested(const QString& element);
    // The prompt names a placeholder that is unknown or has no value yet.
    void prompt_warning(const QString& text);
    void topic_edited(const QString& topic);

  private:
    void _compose();
    void _add_topic();
    void _add_tabs();
    QWidget* build_tab(const ContentTypeWidgetComponentConfig& component);
    void _check_prompt(const QString& element);

    // Element prompt fields by element name. Kept apart from the topic field
    // so that an element named "topic" never shadows it.
    QHash<QString, QPlainTextEdit*> prompt_fields;
};
