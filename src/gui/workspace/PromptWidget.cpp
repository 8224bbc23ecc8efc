#include "gui/workspace/PromptWidget.h"

#include "core/Exceptions.h"
#include "generation/TextQuery.h"
#include "gui/common/WholeLinesHeight.h"
#include "storage/TemplateManager.h"

#include <QErrorMessage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
constexpr int PROMPT_FIELD_MAX_HEIGHT = 90;
const QString GENERATE_MARKER = QStringLiteral("##");

QPlainTextEdit* new_prompt_field(QWidget* parent, const QString& caption) {
    auto* field = new QPlainTextEdit(parent);
    field->setMaximumHeight(PROMPT_FIELD_MAX_HEIGHT);
    WholeLinesHeight::apply(field);
    field->setTabChangesFocus(true);
    // The caption ends with ": "; the accessible name is the caption's words.
    field->setAccessibleName(caption.trimmed().chopped(1));
    return field;
}
} // namespace

void PromptWidget::show_warning(QErrorMessage* dialog, const QString& warning) {
    const auto* shown = dialog->findChild<QTextEdit*>();
    if (dialog->isVisible() && shown && shown->toPlainText() == warning)
        return;
    dialog->showMessage(warning);
}

PromptWidget::PromptWidget(QWidget* parent, const std::shared_ptr<TemplateManager>& template_document,
                           std::shared_ptr<ContentTypeConfig> content_type)
    : ContentBlueprintWidget(parent, QStringLiteral("prompt_widget"), std::move(content_type)) {
    if (template_document && template_document->data.is_object())
        template_data = template_document->data;
    template_missing = !template_document;
    _compose();
}

void PromptWidget::_compose() {
    _add_topic();
    _add_tabs();
    main_layout->addWidget(tab_widget, 1);
}

void PromptWidget::_add_topic() {
    const QString caption = QStringLiteral("Topic prompt: ");
    auto* label = new QLabel(caption, this);
    topic = new_prompt_field(this, caption);
    topic->setObjectName(QStringLiteral("topic"));
    topic->setPlaceholderText(QStringLiteral("Enter the topic prompt text here "));
    label->setBuddy(topic);
    main_layout->addWidget(label);
    main_layout->addWidget(topic);
    _placeholders["topic"] = nullptr;
    connect(topic, &QPlainTextEdit::textChanged, this, [this]() {
        _placeholders["topic"] = to_std(topic->toPlainText());
        Q_EMIT topic_edited(topic->toPlainText());
    });
}

void PromptWidget::_add_tabs() {
    for (const ContentTypeWidgetComponentConfig& component : components)
        tab_widget->addTab(build_tab(component), component._name);
}

QWidget* PromptWidget::build_tab(const ContentTypeWidgetComponentConfig& component) {
    auto* tab = new QWidget(tab_widget);
    tab->setObjectName(component._name + QStringLiteral("_tab"));
    auto* layout = new QVBoxLayout(tab);
    for (const QString& element : editable_elements(component)) {
        const QString caption = element_caption(element) + QStringLiteral(" prompt: ");
        auto* label = new QLabel(caption, tab);
        auto* field = new_prompt_field(tab, caption);
        field->setObjectName(element);
        const std::string key = to_std(element);
        if (template_data.contains(key))
            field->setPlainText(json_qstring(template_data[key]));
        field->document()->setModified(false);
        label->setBuddy(field);
        layout->addWidget(label);
        layout->addWidget(field);
        prompt_fields.insert(element, field);
        connect(field, &QPlainTextEdit::textChanged, this, [this, element]() { _check_prompt(element); });
    }
    layout->addStretch(1);
    return tab;
}

QPlainTextEdit* PromptWidget::prompt_field(const QString& element) const {
    return prompt_fields.value(element);
}

QString PromptWidget::prompt_text(const QString& element) const {
    const QPlainTextEdit* field = prompt_field(element);
    return field ? field->toPlainText() : QString();
}

// Runs on every change of an element's prompt: warns about placeholders that
// are unknown or have no value yet, and generates the element at once when the
// prompt holds the "##" marker and nothing is wrong with it.
void PromptWidget::_check_prompt(const QString& element) {
    QPlainTextEdit* field = prompt_field(element);
    if (!field || !placeholder_source)
        return;
    const QString text = field->toPlainText();
    const bool balanced = text.count(QLatin1Char('{')) == text.count(QLatin1Char('}'));
    const bool has_marker = text.contains(GENERATE_MARKER);
    const Json placeholders = placeholder_source().first;

    if (balanced) {
        QString warning;
        try {
            warning = TextQuery::check_prompt(text, placeholders);
        } catch (const PromptTemplateError& error) {
            // Balanced braces that still do not pair up, such as "}{".
            warning = QStringLiteral("This prompt cannot be read: %1").arg(error.text());
        }
        if (!warning.isEmpty()) {
            Q_EMIT prompt_warning(warning);
            return;
        }
    }
    if (has_marker) {
        QString cleaned = text;
        cleaned.remove(GENERATE_MARKER);
        field->setPlainText(cleaned); // checked again, now without the marker
        field->moveCursor(QTextCursor::End);
        Q_EMIT generate_requested(element);
    }
    field->setFocus();
}
