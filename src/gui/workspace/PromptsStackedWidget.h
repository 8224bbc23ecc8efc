#pragma once
#include <QHash>
#include <QStackedWidget>
#include <memory>

class ContentTypeConfig;
class PromptWidget;

// One prompt editor per template of a content type, the current template's
// shown. Editors are built once: a template edited later keeps its editor,
// a template created later gets one the next time _set_current_widget runs.
class PromptsStackedWidget : public QStackedWidget {
    Q_OBJECT
  public:
    // parent: the workspace, whose data names the current template.
    PromptsStackedWidget(QWidget* parent, std::shared_ptr<ContentTypeConfig> content_type);

    // Adds editors for the templates that have none yet.
    void _add_widgets();
    // Fills the stack, shows the editor of the workspace's current template and
    // fills the window's prompt options from that template.
    void _set_current_widget();

    // The editor shown; null only while the stack is empty.
    PromptWidget* current_prompt_widget() const;
    // The editor registered for a template name, or null.
    PromptWidget* prompt_widget(const QString& template_name) const;
    // "{type name}_{template name}_widget"
    QString registered_name(const QString& template_name) const;

    QWidget* _parent;
    std::shared_ptr<ContentTypeConfig> content_type;

  private:
    QString current_template() const;
    PromptWidget* stand_in_for_missing(const QString& template_name);
    void register_editor(const QString& template_name, PromptWidget* editor);

    QHash<QString, PromptWidget*> editors;
};
