#include "gui/contents/ContentManagerWidget.h"

#include "config/ContentConfig.h"
#include "core/Logger.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/WidgetBinding.h"
#include "gui/common/WindowServices.h"
#include "gui/contents/CommonListSignals.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "storage/ContentManager.h"
#include "storage/DocumentName.h"
#include "storage/TemplateManager.h"
#include "workspace/ContentListModel.h"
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
        ContentListModel* contents = content_list_widget->list(i)->contents();
        contents->mark_published(contents->row_of(content));
    }
}

void ContentManagerWidget::_init_list_widget() {
    const ContentConfig config;
    content_stacked_widgets = new ContentTypeStackedWidget(this);
    content_list_widget = new ContentListWidget(config.types, content_stacked_widgets, this);
    for (int i = 0; i < content_list_widget->list_count(); ++i)
        connect_list(content_list_widget->list(i));

    CommonListWidget* first = content_list_widget->list(0);
    if (first && first->count() == 0) {
        add_content(); // the window always opens with a content
    } else {
        select_entry(first, first ? first->currentRow() : -1);
        apply_last_listed_template();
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
    connect(list, &CommonListWidget::currentRowChanged, this, [this, list](int row) {
        if (list == content_list_widget->current_list())
            select_entry(list, row);
    });
    connect(list, &CommonListWidget::rename_requested, this,
            [this, list](int row, const QString& name) { edit_content(list, row, name); });
    connect(list->signals, &CommonListSignals::deleted, this, &ContentManagerWidget::content_deleted);
}

void ContentManagerWidget::content_selected_action(int row) {
    select_entry(content_list_widget->current_list(), row);
}

void ContentManagerWidget::select_entry(CommonListWidget* list, int row) {
    const std::shared_ptr<ContentManager> content = list ? list->content(row) : nullptr;
    if (!content) {
        content_stacked_widgets->show_empty();
    } else if (ContentGeneratorWidget* workspace = content_stacked_widgets->show_content(content)) {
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

void ContentManagerWidget::apply_last_listed_template() {
    // The tool bar's options have always shown the template of the last listed
    // content (the last workspace built when all were built at start-up); its
    // document alone is read for that.
    for (int i = content_list_widget->list_count() - 1; i >= 0; --i) {
        CommonListWidget* list = content_list_widget->list(i);
        if (list->count() == 0)
            continue;
        const std::shared_ptr<ContentManager> last = list->content(list->count() - 1);
        if (last && !content_stacked_widgets->workspace_of(last.get()))
            apply_template(last->data);
        return;
    }
}

void ContentManagerWidget::edit_content(CommonListWidget* list, int row, const QString& wanted) {
    const std::shared_ptr<ContentManager> content = list ? list->content(row) : nullptr;
    if (!content || wanted == content->filename)
        return;
    const bool renamed = content->edit_filename(wanted);
    // Either way the row shows the document's name now.
    list->contents()->refresh_name(row);
    if (renamed)
        return;

    // Refused: the document stays as it was.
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
    list->contents()->append(content);
    content_stacked_widgets->show_content(content);
    // The entry of a list's first content becomes current, so the list shows
    // what the workspace area shows; otherwise the current entry stays.
    if (list_was_empty)
        list->setCurrentRow(0);
    if (_main_window)
        _main_window->_add_status_bar_widget();
}

void ContentManagerWidget::content_deleted(const ContentManager* content) {
    content_stacked_widgets->remove_content(content);
}

ContentGeneratorWidget* ContentManagerWidget::current_workspace() {
    return content_stacked_widgets->current_workspace();
}
