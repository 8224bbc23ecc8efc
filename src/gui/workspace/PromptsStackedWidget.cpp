#include "gui/workspace/PromptsStackedWidget.h"

#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "gui/common/WidgetBinding.h"
#include "gui/common/WindowServices.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "storage/TemplateManager.h"
#include "workspace/ContentSession.h"

#include <QPlainTextEdit>

PromptsStackedWidget::PromptsStackedWidget(QWidget* parent, std::shared_ptr<ContentTypeConfig> type,
                                           const ContentSession* session,
                                           std::function<std::pair<Json, Json>()> placeholders)
    : QStackedWidget(parent), _parent(parent), content_type(std::move(type)), _session(session),
      _placeholders(std::move(placeholders)) {
    setObjectName(QStringLiteral("prompts_stacked"));
    _add_widgets();
    _set_current_widget();
}

QString PromptsStackedWidget::registered_name(const QString& template_name) const {
    const QString type_name = content_type ? content_type->name : QString();
    return type_name + QLatin1Char('_') + template_name + QStringLiteral("_widget");
}

void PromptsStackedWidget::register_editor(const QString& template_name, PromptWidget* editor) {
    editors.insert(registered_name(template_name), editor);
    editor->placeholder_source = _placeholders;
    connect(editor, &PromptWidget::generate_requested, this, &PromptsStackedWidget::generate_requested);
    connect(editor, &PromptWidget::prompt_warning, this, &PromptsStackedWidget::prompt_warning);
    connect(editor, &PromptWidget::topic_edited, this, [this, editor](const QString& topic) {
        if (editor == currentWidget())
            Q_EMIT topic_edited(topic);
    });
    addWidget(editor);
}

void PromptsStackedWidget::_add_widgets() {
    if (!content_type)
        return;
    for (const auto& document : content_type->_templates()) {
        const QString name = document->filename;
        PromptWidget* existing = prompt_widget(name);
        if (existing && !existing->template_missing)
            continue;
        auto* editor = new PromptWidget(_parent, document, content_type);
        if (existing) {
            // The template exists now: its real editor replaces the empty stand-in
            // and keeps the topic typed there.
            editor->topic->setPlainText(existing->topic->toPlainText());
            const bool was_current = currentWidget() == existing;
            removeWidget(existing);
            existing->deleteLater();
            register_editor(name, editor);
            if (was_current)
                setCurrentWidget(editor);
            continue;
        }
        register_editor(name, editor);
    }
}

PromptWidget* PromptsStackedWidget::prompt_widget(const QString& template_name) const {
    return editors.value(registered_name(template_name));
}

QString PromptsStackedWidget::current_template() const {
    return _session ? _session->current_template() : QStringLiteral("default");
}

// A content may name a template that was deleted or renamed since: it opens
// with empty prompts instead of failing.
PromptWidget* PromptsStackedWidget::stand_in_for_missing(const QString& template_name) {
    logger().warning(QStringLiteral("template %1 of content type %2 does not exist, its prompts are empty")
                         .arg(template_name, content_type ? content_type->name : QString()));
    auto* editor = new PromptWidget(_parent, nullptr, content_type);
    register_editor(template_name, editor);
    return editor;
}

void PromptsStackedWidget::_set_current_widget() {
    _add_widgets();
    const QString template_name = current_template();
    PromptWidget* editor = prompt_widget(template_name);
    if (!editor)
        editor = stand_in_for_missing(template_name);
    if (WindowServices* services = WindowServices::of(this))
        hydrate_widget(editor->template_data, services->window_prompt_configurator());
    setCurrentWidget(editor);
}

PromptWidget* PromptsStackedWidget::current_prompt_widget() const {
    return qobject_cast<PromptWidget*>(currentWidget());
}
