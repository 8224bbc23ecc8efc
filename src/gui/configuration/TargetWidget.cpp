#include "gui/configuration/TargetWidget.h"

#include "config/ContentConfig.h"
#include "core/Logger.h"
#include "gui/common/SuggestionList.h"
#include "gui/common/WidgetBinding.h"
#include "gui/workspace/ContentImage.h"
#include "publishing/BlockMarkup.h"
#include "publishing/ConnectionCheck.h"
#include "workers/Jobs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
constexpr int MIN_WIDTH = 500;
const QString PASSWORD_FIELD = QStringLiteral("password");
const QString POST_TYPE_FIELD = QStringLiteral("post_type");
const QString POST_STATUS_FIELD = QStringLiteral("post_status");

// What a new target starts with, and the lists offered before the site was asked.
QString default_of(const QString& field) {
    if (field == POST_TYPE_FIELD)
        return QStringLiteral("posts");
    if (field == POST_STATUS_FIELD)
        return QStringLiteral("draft");
    return {};
}

QStringList first_suggestions(const QString& field) {
    if (field == POST_TYPE_FIELD)
        return {QStringLiteral("posts"), QStringLiteral("pages")};
    return {QStringLiteral("draft"), QStringLiteral("publish"), QStringLiteral("pending"),
            QStringLiteral("private")};
}

// The site's own lists, once a connection test read them.
void offer_site_lists(QWidget* page, const ConnectionCheck::Result& checked) {
    const auto offer = [page](const QString& field, const QStringList& values) {
        auto* list = page->findChild<SuggestionList*>(field + QStringLiteral("_suggestions"));
        if (list && !values.isEmpty())
            list->set_suggestions(values);
    };
    offer(POST_TYPE_FIELD, checked.post_types);
    offer(POST_STATUS_FIELD, checked.post_statuses);
}
} // namespace

TargetWidget::TargetWidget(QWidget* parent) : ConfEditorWidget(parent) {
    setObjectName(QStringLiteral("target_widget"));
    setMinimumWidth(MIN_WIDTH);
    content_types = ContentConfig().types;

    auto* layout = new QVBoxLayout(this);
    contents_list = new QComboBox(this);
    contents_list->setObjectName(QStringLiteral("contents_list"));
    contents_list->setAccessibleName(QStringLiteral("Content type"));
    for (const auto& content_type : content_types)
        contents_list->addItem(content_type->name);
    targets_list = new QComboBox(this);
    targets_list->setObjectName(QStringLiteral("targets_list"));
    targets_list->setAccessibleName(QStringLiteral("Target"));
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(contents_list);
    layout->addWidget(targets_list);
    layout->addWidget(stackedWidget);
    layout->addStretch(1);

    connect(targets_list, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TargetWidget::selectionChanged);
    connect(contents_list, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TargetWidget::show_content_type);
    show_content_type(contents_list->currentIndex());
}

// Rebuilds the target list and one page per target for the type at index.
void TargetWidget::show_content_type(int index) {
    const QSignalBlocker blocker(targets_list);
    clear_pages();
    targets_list->clear();
    if (index >= 0 && index < int(content_types.size())) {
        for (const auto& target : content_types[std::size_t(index)]->targets) {
            targets_list->addItem(target->_name);
            QWidget* page = build_page(*target);
            stackedWidget->addWidget(page);
            // A later target of the same name wins, as in the type's own lookup.
            members.insert(page->objectName(), page);
        }
    }
    const bool has_targets = targets_list->count() > 0;
    targets_list->setEnabled(has_targets);
    targets_list->setPlaceholderText(has_targets ? QString() : QStringLiteral("No target"));
    if (!has_targets)
        stackedWidget->addWidget(build_empty_page());
    targets_list->setCurrentIndex(has_targets ? 0 : -1);
    selectionChanged(0);
}

void TargetWidget::clear_pages() {
    name = nullptr;
    members.clear();
    // Deleted at once, so a look-up by name never finds a page of the former type.
    while (QWidget* page = stackedWidget->widget(0)) {
        stackedWidget->removeWidget(page);
        delete page;
    }
}

QWidget* TargetWidget::build_page(const ContentTypeTargetConfig& target) {
    auto* page = new QWidget(stackedWidget);
    page->setObjectName(target._name + QStringLiteral("_widget"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    add_name_field(page);
    for (const QString& field : target._api._labels) {
        const QString widget_class = target._api.widget_class(field);
        if (widget_class.isEmpty()) {
            logger().warning(
                QStringLiteral("Field %1 of target %2 has no editor kind").arg(field, target._name));
            continue;
        }
        add_field(page, field, widget_class);
    }
    if (target._api._labels.contains(QStringLiteral("host")))
        add_connection_test(page, target);
    return page;
}

// Checks the site with what the page holds now, saved or not, on a worker:
// the check may wait for a slow site.
void TargetWidget::add_connection_test(QWidget* page, const ContentTypeTargetConfig& target) {
    auto* button = new QPushButton(QStringLiteral("Test connection"), page);
    button->setObjectName(QStringLiteral("test_connection"));
    button->setAccessibleName(QStringLiteral("Test connection"));
    auto* result = new QLabel(page);
    result->setObjectName(QStringLiteral("connection_result"));
    result->setAccessibleName(QStringLiteral("Connection test result"));
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page->layout()->addWidget(button);
    page->layout()->addWidget(result);
    const QStringList fields = target._api._labels;
    connect(button, &QPushButton::clicked, this, [page = QPointer<QWidget>(page), button, result, fields] {
        Json document = Json::object();
        for (const QString& field : fields)
            if (const QWidget* editor = page->findChild<QWidget*>(field))
                document[field.toStdString()] = drain_widget(editor);
        button->setEnabled(false);
        result->setText(QStringLiteral("Testing the connection…"));
        // The button and the label belong to the page: they live as long as it does.
        Jobs::run_for(
            page, [document] { return ConnectionCheck::run(document); },
            [page, button, result](const ConnectionCheck::Result& checked) {
                button->setEnabled(true);
                result->setText(checked.text);
                offer_site_lists(page, checked);
            });
    });
}

// Shown for a type without targets: nothing can be configured, and the name
// field stays empty and disabled, so Save stays off.
QWidget* TargetWidget::build_empty_page() {
    auto* page = new QWidget(stackedWidget);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    add_name_field(page)->setEnabled(false);
    layout->addWidget(new QLabel(QStringLiteral("This content type has no publishing target."), page));
    return page;
}

QLineEdit* TargetWidget::add_name_field(QWidget* page) {
    auto* caption = new QLabel(QStringLiteral("Name:"), page);
    auto* field = new QLineEdit(page);
    field->setObjectName(QStringLiteral("name"));
    field->setPlaceholderText(QStringLiteral("Enter target name here"));
    field->setAccessibleName(QStringLiteral("Name"));
    caption->setBuddy(field);
    page->layout()->addWidget(caption);
    page->layout()->addWidget(field);
    return field;
}

QWidget* TargetWidget::add_field(QWidget* page, const QString& field, const QString& widget_class) {
    auto* caption = new QLabel(field, page);
    QWidget* editor = nullptr;
    if (widget_class == QStringLiteral("QLineEdit")) {
        auto* line = new QLineEdit(page);
        if (field == PASSWORD_FIELD)
            line->setEchoMode(QLineEdit::Password);
        // A bare host name still works; the full address also says the scheme and the folder.
        if (field == QLatin1String("host"))
            line->setPlaceholderText(QStringLiteral("example.com or https://example.com/blog"));
        line->setObjectName(field);
        if (field == POST_TYPE_FIELD || field == POST_STATUS_FIELD) {
            // Chosen from the site's lists once a connection test read them.
            new SuggestionList(line, first_suggestions(field));
            line->setText(default_of(field));
        }
        editor = line;
    } else if (widget_class == QStringLiteral("QTextEdit")) {
        editor = new QTextEdit(page);
    } else if (widget_class == QStringLiteral("QComboBox")) {
        auto* combo = new QComboBox(page);
        // "No" first: a target saved before the switch existed loads as it publishes.
        if (field == QLatin1String(BlockMarkup::OPTION))
            combo->addItems(BlockMarkup::CHOICES);
        editor = combo;
    } else {
        editor = new ContentImage(page);
    }
    editor->setObjectName(field);
    editor->setAccessibleName(field);
    caption->setBuddy(editor);
    page->layout()->addWidget(caption);
    page->layout()->addWidget(editor);
    return editor;
}

void TargetWidget::selectionChanged(int index) {
    if (index < 0 || index >= stackedWidget->count())
        return;
    stackedWidget->setCurrentIndex(index);
    name = stackedWidget->widget(index)->findChild<QLineEdit*>(QStringLiteral("name"));
    Q_EMIT name_field_switched(name);
}

QWidget* TargetWidget::member(const QString& member_name) const {
    return members.value(member_name);
}

QWidget* TargetWidget::target_page(const QString& target_name) const {
    return member(target_name + QStringLiteral("_widget"));
}

QWidget* TargetWidget::target_field(const QString& target_name, const QString& key) const {
    QWidget* page = target_page(target_name);
    return page ? registered_editor(page, key) : nullptr;
}
