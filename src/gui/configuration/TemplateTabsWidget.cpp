#include "gui/configuration/TemplateTabsWidget.h"

#include "generation/ModelShutdowns.h"
#include "gui/configuration/PlaceholderCheck.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Low enough that a type with four elements in a tab fits the editor's 700 pixels.
constexpr int PROMPT_FIELD_MIN_HEIGHT = 48;
} // namespace

const QString TemplateTabsWidget::SETTINGS_MODEL = QStringLiteral("Settings' model");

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
        // The model choice shares the caption's line, so the prompts keep their height.
        auto* head = new QHBoxLayout();
        head->addWidget(caption_label);
        head->addStretch(1);
        auto* model_label = new QLabel(QStringLiteral("Model:"), tab);
        QComboBox* choice = add_model_choice(tab, label);
        model_label->setBuddy(choice);
        head->addWidget(model_label);
        head->addWidget(choice);
        layout->addLayout(head);
        layout->addWidget(field, 1);
        auto* warning = new QLabel(tab);
        warning->setObjectName(label + QStringLiteral("_model_warning"));
        warning->setWordWrap(true);
        warning->hide();
        model_warnings.insert(label, warning);
        layout->addWidget(warning);
        prompt_fields.insert(label, field);
        _element_labels << label;
        connect(field, &QPlainTextEdit::textChanged, this, [this, field]() { _check_placeholders(field); });
    }
    return tab;
}

QComboBox* TemplateTabsWidget::add_model_choice(QWidget* tab, const QString& label) {
    auto* choice = new QComboBox(tab);
    choice->setObjectName(label + QStringLiteral("_model"));
    choice->setAccessibleName(QStringLiteral("Model for ") + element_caption(label));
    choice->setToolTip(QStringLiteral("The model this element is generated with"));
    // Any model the server has may be typed in.
    choice->setEditable(true);
    choice->setInsertPolicy(QComboBox::NoInsert);
    choice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choice->addItem(SETTINGS_MODEL);
    model_choices.insert(label, choice);
    connect(choice, &QComboBox::currentTextChanged, this, [this, label] { update_model_warning(label); });
    return choice;
}

QComboBox* TemplateTabsWidget::model_choice(const QString& label) const {
    return model_choices.value(label);
}

QLabel* TemplateTabsWidget::model_warning(const QString& label) const {
    return model_warnings.value(label);
}

void TemplateTabsWidget::offer_models(const QStringList& models, const QHash<QString, QDate>& shutdowns,
                                      const QDate& today) {
    _shutdowns = shutdowns;
    _today = today;
    for (auto it = model_choices.begin(); it != model_choices.end(); ++it) {
        QComboBox* choice = it.value();
        const QString chosen = choice->currentText();
        {
            const QSignalBlocker quiet(choice);
            choice->clear();
            choice->addItem(SETTINGS_MODEL);
            choice->addItems(models);
        }
        choose_model(choice, chosen == SETTINGS_MODEL ? QString() : chosen);
        update_model_warning(it.key());
    }
}

QMap<QString, QString> TemplateTabsWidget::element_models() const {
    QMap<QString, QString> models;
    for (auto it = model_choices.begin(); it != model_choices.end(); ++it) {
        const QString model = it.value()->currentText().trimmed();
        if (!model.isEmpty() && model != SETTINGS_MODEL)
            models.insert(it.key(), model);
    }
    return models;
}

void TemplateTabsWidget::show_element_models(const QMap<QString, QString>& models) {
    for (auto it = model_choices.begin(); it != model_choices.end(); ++it)
        choose_model(it.value(), models.value(it.key()));
}

void TemplateTabsWidget::choose_model(QComboBox* choice, const QString& model) {
    const QString id = model.trimmed();
    if (id.isEmpty()) {
        choice->setCurrentIndex(0);
        choice->setEditText(SETTINGS_MODEL);
        return;
    }
    const int index = choice->findText(id);
    if (index >= 0)
        choice->setCurrentIndex(index);
    choice->setEditText(id);
}

void TemplateTabsWidget::update_model_warning(const QString& label) {
    QLabel* warning = model_warnings.value(label);
    const QComboBox* choice = model_choices.value(label);
    if (!warning || !choice)
        return;
    const QString model = choice->currentText().trimmed();
    const QString text =
        model == SETTINGS_MODEL
            ? QString()
            : ModelShutdowns::warning(model, ModelShutdowns::date_of(model, _shutdowns), _today);
    warning->setText(text);
    warning->setVisible(!text.isEmpty());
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
