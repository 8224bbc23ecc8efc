#pragma once
#include "core/Json.h"

#include <QHash>
#include <QStackedWidget>
#include <functional>
#include <memory>
#include <utility>

class ContentSession;
class ContentTypeConfig;
class PromptWidget;

// One prompt editor per template of a content type, the current template's
// shown. Editors are built once: a template edited later keeps its editor,
// a template created later gets one the next time _set_current_widget runs.
class PromptsStackedWidget : public QStackedWidget {
    Q_OBJECT
  public:
    // session: names the current template (none: "default"); placeholders: what
    // the editors check prompts against.
    PromptsStackedWidget(QWidget* parent, std::shared_ptr<ContentTypeConfig> content_type,
                         const ContentSession* session = nullptr,
                         std::function<std::pair<Json, Json>()> placeholders = nullptr);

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

  Q_SIGNALS:
    // Relayed from the editors; topic_edited only from the editor shown.
    void generate_requested(const QString& element);
    void prompt_warning(const QString& text);
    void topic_edited(const QString& topic);

  private:
    QString current_template() const;
    PromptWidget* stand_in_for_missing(const QString& template_name);
    void register_editor(const QString& template_name, PromptWidget* editor);

    QHash<QString, PromptWidget*> editors;
    const ContentSession* _session;
    std::function<std::pair<Json, Json>()> _placeholders;
};
