#include "gui/configuration/TemplateTabsWidget.h"

#include "gui/configuration/PlaceholderCheck.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Low enough that a type with four elements in a tab fits the editor's 700 pixels.
constexpr int PROMPT_FIELD_MIN_HEIGHT = 48;
} // namespace

TemplateTabsWidget::TemplateTabsWidget(QWidget* parent, std::shared_ptr<ContentTypeConfig> content_type,
                                       const QStringList& placeholder_list)
    : ContentBlueprintWidget(parent, QStringLiteral("template_tabs_widget"), std::move(content_type)),
      placeholders(placeholder_list) {
    main_layout->setContentsMargins(0, 0, 0, 0);
    for (const ContentTypeWidgetComponentConfig& component : components)
        tab_widget->addTab(build_tab(component), component._name);
    main_layout->addWidget(tab_widget);
}

QWidget* TemplateTabsWidget::build_tab(const ContentTypeWidgetComponentConfig& component) {
    auto* tab = new QWidget(tab_widget);
    tab->setObjectName(component._name + QStringLiteral("_tab"));
    component_tabs.insert(component._name + QStringLiteral("_tab"), tab);
    auto* layout = new QVBoxLayout(tab);
    for (const QString& label : editable_elements(component)) {
        const QString caption = element_caption(label) + QStringLiteral(":");
        auto* caption_label = new QLabel(caption, tab);
        auto* field = new QPlainTextEdit(tab);
        field->setObjectName(label);
        field->setAccessibleName(element_caption(label));
        field->setTabChangesFocus(true);
        field->setMinimumHeight(PROMPT_FIELD_MIN_HEIGHT);
        caption_label->setBuddy(field);
        layout->addWidget(caption_label);
        layout->addWidget(field, 1);
        prompt_fields.insert(label, field);
        _element_labels << label;
        connect(field, &QPlainTextEdit::textChanged, this, [this, field]() { _check_placeholders(field); });
    }
    return tab;
}

QPlainTextEdit* TemplateTabsWidget::prompt_field(const QString& label) const {
    return prompt_fields.value(label);
}

QWidget* TemplateTabsWidget::member(const QString& member_name) const {
    if (member_name == QStringLiteral("name"))
        return name;
    if (QPlainTextEdit* field = prompt_fields.value(member_name))
        return field;
    return component_tabs.value(member_name);
}

// Reports the wrong names of the field's text and removes them one name at a
// time, each time from the text as it was read. Every replacement is a text
// change that runs this check again, so the messages follow the names still
// present, and the field ends without any wrong placeholder.
void TemplateTabsWidget::_check_placeholders(QPlainTextEdit* field) {
    const QString text = field->toPlainText();
    const QStringList wrong = PlaceholderCheck::wrong_names(text, placeholders);
    if (wrong.isEmpty())
        return;
    Q_EMIT placeholder_error(PlaceholderCheck::message(wrong));
    for (const QString& wrong_name : wrong)
        field->setPlainText(PlaceholderCheck::without(text, wrong_name));
    field->setFocus();
}
