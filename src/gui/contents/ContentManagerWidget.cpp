#include "gui/contents/ContentManagerWidget.h"

#include "config/ContentConfig.h"
#include "core/Logger.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/WidgetBinding.h"
#include "gui/common/WindowServices.h"
#include "gui/contents/CommonListItemWidget.h"
#include "gui/contents/CommonListSignals.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "storage/ContentManager.h"
#include "storage/DocumentName.h"
#include "storage/TemplateManager.h"
#include "workspace/ContentSession.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalBlocker>

namespace {
QString text_of(const Json& data, const char* key) {
    return data.is_object() && data.contains(key) ? json_qstring(data[key]) : QString();
}

void warn(QWidget* parent, const QString& text) {
    auto* box = new ContentMessageBox(parent, QStringLiteral("Error"), text, QMessageBox::Warning);
    box->setStandardButtons(QMessageBox::Ok);
    ContentMessageBox::open_box(box);
}
} // namespace

ContentManagerWidget::ContentManagerWidget(QWidget* parent)
    : QWidget(parent), _main_window(dynamic_cast<WindowServices*>(parent)) {
    setObjectName(QStringLiteral("content_manager"));
    _init_list_widget();
}

void ContentManagerWidget::mark_published(const ContentManager* content) {
    for (int i = 0; i < content_list_widget->list_count(); ++i) {
        CommonListWidget* list = content_list_widget->list(i);
        for (int row = 0; row < list->count(); ++row)
            if (list->entry(row)->additional_data.content.get() == content)
                list->entry(row)->mark_published();
    }
}

void ContentManagerWidget::_init_list_widget() {
    const ContentConfig config;
    content_stacked_widgets = new ContentTypeStackedWidget(this);
    content_list_widget = new ContentListWidget(config.types, content_stacked_widgets, this);

    // Every type's contents go into the one stack, type after type in list order.
    for (int i = 0; i < content_list_widget->list_count(); ++i) {
        CommonListWidget* list = content_list_widget->list(i);
        for (int row = 0; row < list->count(); ++row)
            content_stacked_widgets->append_content(list->entry(row)->additional_data.content);
        connect_list(list);
    }

    CommonListWidget* first = content_list_widget->list(0);
    if (first && first->count() == 0) {
        add_content(); // the window always opens with a content
    } else {
        select_entry(first, first ? first->currentRow() : -1);
        apply_last_built_template();
    }

    connect(content_stacked_widgets, &ContentTypeStackedWidget::published, this,
            &ContentManagerWidget::mark_published);
    connect(content_list_widget->plus_push_button, &QPushButton::clicked, this,
            &ContentManagerWidget::add_content);
    connect(content_list_widget->contentsCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ContentManagerWidget::type_changed);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_list_widget, 0, 0);
    layout->addWidget(content_stacked_widgets, 0, 1);
}

void ContentManagerWidget::connect_list(CommonListWidget* list) {
    connect(list, &QListWidget::currentRowChanged, this, [this, list](int row) {
        if (list == content_list_widget->current_list())
            select_entry(list, row);
    });
    connect(list, &QListWidget::itemChanged, this, &ContentManagerWidget::edit_content);
    connect(list->signals, &CommonListSignals::deleted, this, &ContentManagerWidget::content_deleted);
}

void ContentManagerWidget::content_selected_action(int row) {
    select_entry(content_list_widget->current_list(), row);
}

void ContentManagerWidget::select_entry(CommonListWidget* list, int row) {
    CommonListItemWidget* entry = list ? list->entry(row) : nullptr;
    if (!entry) {
        content_stacked_widgets->show_empty();
    } else {
        content_stacked_widgets->set_current(
            content_stacked_widgets->index_of(entry->additional_data.content.get()));
        if (ContentGeneratorWidget* workspace = content_stacked_widgets->current_workspace())
            apply_template(workspace->session()->document());
    }
    if (_main_window)
        _main_window->_add_status_bar_widget();
}

void ContentManagerWidget::type_changed() {
    CommonListWidget* list = content_list_widget->current_list();
    select_entry(list, list ? list->currentRow() : -1);
}

void ContentManagerWidget::apply_template(const Json& document_data) {
    if (!_main_window)
        return;
    const QString template_name = text_of(document_data, "current_template");
    if (template_name.isEmpty())
        return;
    const auto type = ContentConfig()._get_type(text_of(document_data, "content_type"));
    const auto document = type ? type->get_template(template_name) : nullptr;
    if (document)
        hydrate_widget(document->data, _main_window->window_prompt_configurator());
}

void ContentManagerWidget::apply_last_built_template() {
    // Each workspace fills the tool bar's options from its template when it is
    // built. Built all at once, the last one in the stack would leave its
    // template's options there; here workspaces are built when first shown, so
    // that template is applied to show the same options.
    const int last = content_stacked_widgets->count() - 1;
    if (last >= 0 && !content_stacked_widgets->is_built(last))
        apply_template(content_stacked_widgets->content(last)->data);
}

void ContentManagerWidget::edit_content(QListWidgetItem* item) {
    auto* entry = static_cast<CommonListItemWidget*>(item);
    const auto& content = entry->additional_data.content;
    const QString wanted = entry->text();
    if (!content || wanted == content->filename)
        return;
    if (content->edit_filename(wanted))
        return;

    // Refused: the entry keeps the document's name, the document stays as it was.
    {
        const QSignalBlocker blocker(entry->listWidget());
        entry->setText(content->filename);
    }
    QString reason = DocumentName::new_name_problem(wanted);
    if (reason.isEmpty() &&
        QFileInfo::exists(content->directory + QLatin1Char('/') + wanted + QStringLiteral(".json")))
        reason = QStringLiteral("A content named %1 already exists.").arg(wanted);
    if (reason.isEmpty())
        reason = content->last_error().isEmpty()
                     ? QStringLiteral("The content could not be renamed.")
                     : QStringLiteral("The content could not be renamed: %1").arg(content->last_error());
    warn(this, reason);
}

void ContentManagerWidget::add_content() {
    CommonListWidget* list = content_list_widget->current_list();
    if (!list)
        return;
    const QString type_name = content_list_widget->contentsCombo->currentText().toLower();
    const auto type = ContentConfig()._get_type(type_name);
    if (!type) {
        logger().error(QStringLiteral("cannot add a content: no content type %1").arg(type_name));
        return;
    }
    const QString name = list->item_uniqueness(QStringLiteral("untitled"));
    auto content = std::make_shared<ContentManager>(type_name + QStringLiteral("/contents/") + name);
    if (!content->_write(Json::object(), type->labels())) {
        warn(
            this,
            content->last_error().isEmpty()
                ? QStringLiteral("The content %1 could not be created.").arg(name)
                : QStringLiteral("The content %1 could not be created: %2").arg(name, content->last_error()));
        return;
    }
    const bool list_was_empty = list->count() == 0;
    list->addItem(new CommonListItemWidget(name, content, type_name));
    content_stacked_widgets->add_content(content);
    // The entry of a list's first content becomes current, so the list shows
    // what the workspace area shows; otherwise the current entry stays.
    if (list_was_empty)
        list->setCurrentRow(0);
    if (_main_window)
        _main_window->_add_status_bar_widget();
}

void ContentManagerWidget::content_deleted(const QVariant& item) {
    auto* entry = item.value<CommonListItemWidget*>();
    if (entry)
        content_stacked_widgets->delete_content(
            content_stacked_widgets->index_of(entry->additional_data.content.get()));
}

ContentGeneratorWidget* ContentManagerWidget::current_workspace() {
    return content_stacked_widgets->current_workspace();
}
