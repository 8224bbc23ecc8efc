#include "gui/configuration/TemplateWidget.h"

#include "config/ContentConfig.h"
#include "core/Logger.h"
#include "generation/ModelList.h"
#include "gui/common/ContentBlueprintWidget.h"
#include "gui/common/WidgetBinding.h"
#include "gui/configuration/PlaceholderCheck.h"
#include "gui/configuration/TemplateTabsWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "storage/TemplateManager.h"

#include <QComboBox>
#include <QErrorMessage>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
constexpr int MAX_HEIGHT = 700;

// The template keys that the head (options and name) holds rather than the tabs.
const QStringList& head_keys() {
    static const QStringList keys{QStringLiteral("style"), QStringLiteral("language"), QStringLiteral("seo"),
                                  QStringLiteral("html"), QStringLiteral("name")};
    return keys;
}
} // namespace

TemplateWidget::TemplateWidget(QWidget* parent) : ConfEditorWidget(parent) {
    setObjectName(QStringLiteral("template_widget"));
    setMaximumHeight(MAX_HEIGHT);
    error_message = new QErrorMessage(this);
    content_types = ContentConfig().types;

    auto* layout = new QVBoxLayout(this);
    build_choice_row();
    head_stack = new QStackedWidget(this);
    head_stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(head_stack);
    layout->addWidget(stackedWidget, 1);

    // Read once: the choices offer the models of the kept list, with their shutdown dates.
    const ModelList kept = ModelList::load();
    for (const auto& content_type : content_types)
        build_type(content_type, kept);
    if (content_types.empty()) {
        // No type to name a template of: a field that stays empty keeps Save off.
        name = new QLineEdit(this);
        name->setEnabled(false);
        name->setAccessibleName(QStringLiteral("Name"));
        name->hide();
    }
    connect(contents_list, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TemplateWidget::selectionChanged);
    selectionChanged(contents_list->currentIndex());
}

void TemplateWidget::build_choice_row() {
    auto* row = new QGridLayout();
    auto* caption = new QLabel(QStringLiteral("Select Content"), this);
    contents_list = new QComboBox(this);
    contents_list->setObjectName(QStringLiteral("contents_list"));
    contents_list->setAccessibleName(QStringLiteral("Select Content"));
    for (const auto& content_type : content_types)
        contents_list->addItem(content_type->name);
    caption->setBuddy(contents_list);
    row->addWidget(caption, 0, 0);
    row->addWidget(contents_list, 0, 1);

    // The list exists only when the type shown at opening has something to load.
    if (!content_types.empty() && !content_types.front()->_templates().empty()) {
        templates_list = new QComboBox(this);
        templates_list->setObjectName(QStringLiteral("templates_list"));
        templates_list->setAccessibleName(QStringLiteral("Template"));
        templates_list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        load_template_btn = new QPushButton(QStringLiteral("Load Template"), this);
        load_template_btn->setObjectName(QStringLiteral("load_template_btn"));
        load_template_btn->setAccessibleName(QStringLiteral("Load Template"));
        connect(load_template_btn, &QPushButton::clicked, this, &TemplateWidget::_load_template);
        row->addWidget(templates_list, 0, 2);
        row->addWidget(load_template_btn, 0, 3); // filled by selectionChanged
    }
    row->setColumnStretch(4, 1);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void TemplateWidget::build_type(const std::shared_ptr<ContentTypeConfig>& content_type,
                                const ModelList& models) {
    const QStringList placeholders = PlaceholderCheck::placeholder_list(*content_type);
    auto* tabs = new TemplateTabsWidget(this, content_type, placeholders);
    tabs->offer_models(models.models, models.shutdowns);
    connect(tabs, &TemplateTabsWidget::placeholder_error, this, &TemplateWidget::report_placeholder_error);
    head_stack->addWidget(build_head(content_type->name, placeholders, tabs));
    stackedWidget->addWidget(tabs);
    // A later type of the same name wins, as in the configuration's own lookup.
    members.insert(content_type->name + QStringLiteral("_widget"), tabs);
}

QWidget* TemplateWidget::build_head(const QString& type_name, const QStringList& placeholders,
                                    TemplateTabsWidget* tabs) {
    auto* head = new QWidget(head_stack);
    auto* layout = new QVBoxLayout(head);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* help = new QLabel(
        QStringLiteral(" Available placeholders : ") + placeholders.join(QStringLiteral(", ")), head);
    help->setWordWrap(true);
    help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(help);

    auto* options = new PromptConfiguratorWidget(false, head);
    options->setObjectName(type_name + QStringLiteral("_widget_conf"));
    options->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(options);
    members.insert(type_name + QStringLiteral("_widget_conf"), options);

    auto* name_row = new QHBoxLayout();
    auto* caption = new QLabel(QStringLiteral("Name: "), head);
    auto* name_field = new QLineEdit(head);
    name_field->setObjectName(QStringLiteral("name"));
    name_field->setPlaceholderText(QStringLiteral("Enter template name here"));
    name_field->setAccessibleName(QStringLiteral("Name"));
    caption->setBuddy(name_field);
    name_row->addWidget(caption);
    name_row->addWidget(name_field, 1);
    layout->addLayout(name_row);
    tabs->name = name_field;
    return head;
}

void TemplateWidget::fill_templates_list(const ContentTypeConfig& content_type) {
    templates_list->clear();
    // Each entry stands for its file; the shown text is only a caption.
    for (const auto& document : content_type._templates())
        templates_list->addItem(ContentBlueprintWidget::element_caption(document->filename),
                                document->filename);
}

void TemplateWidget::selectionChanged(int index) {
    if (index < 0 || index >= stackedWidget->count())
        return;
    stackedWidget->setCurrentIndex(index);
    head_stack->setCurrentIndex(index);
    if (templates_list)
        fill_templates_list(*content_types[std::size_t(index)]);
    name = static_cast<TemplateTabsWidget*>(stackedWidget->widget(index))->name;
    Q_EMIT name_field_switched(name);
}

void TemplateWidget::_load_template() {
    const int index = contents_list->currentIndex();
    if (!templates_list || index < 0 || index >= stackedWidget->count())
        return;
    const QString file = templates_list->currentData().toString();
    if (file.isEmpty())
        return;
    const auto& content_type = content_types[std::size_t(index)];
    const auto document = content_type->get_template(file);
    if (!document) {
        logger().warning(QStringLiteral("Template %1 of %2 no longer exists").arg(file, content_type->name));
        return;
    }
    auto* tabs = static_cast<TemplateTabsWidget*>(stackedWidget->widget(index));
    Json head_data = Json::object();
    Json prompt_data = Json::object();
    for (auto it = document->data.begin(); it != document->data.end(); ++it) {
        const QString key = to_qstring(it.key());
        if (head_keys().contains(key))
            head_data[it.key()] = it.value();
        else if (key == QLatin1String(TemplateManager::ELEMENT_MODELS_KEY))
            continue; // shown by the model choices below
        else if (it.value().is_string())
            prompt_data[it.key()] =
                to_std(PlaceholderCheck::upper_cased_known(json_qstring(it.value()), tabs->placeholders));
        else
            prompt_data[it.key()] = it.value();
    }
    hydrate_widget(head_data, head_stack->widget(index));
    hydrate_widget(prompt_data, tabs);
    tabs->show_element_models(TemplateManager::element_models(document->data));
}

QWidget* TemplateWidget::member(const QString& member_name) const {
    return members.value(member_name);
}

TemplateTabsWidget* TemplateWidget::template_tabs(const QString& type_name) const {
    return static_cast<TemplateTabsWidget*>(member(type_name + QStringLiteral("_widget")));
}

PromptConfiguratorWidget* TemplateWidget::template_options(const QString& type_name) const {
    return static_cast<PromptConfiguratorWidget*>(member(type_name + QStringLiteral("_widget_conf")));
}

QWidget* TemplateWidget::template_field(const QString& type_name, const QString& key) const {
    TemplateTabsWidget* tabs = template_tabs(type_name);
    if (!tabs)
        return nullptr;
    if (QWidget* field = tabs->member(key))
        return field;
    PromptConfiguratorWidget* options = template_options(type_name);
    return head_keys().contains(key) ? registered_editor(options, key) : nullptr;
}

void TemplateWidget::report_placeholder_error(const QString& message) {
    reported_messages << message;
    error_message->showMessage(message);
}
