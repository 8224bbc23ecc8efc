#include "gui/workspace/ContentWidget.h"

#include "core/Logger.h"
#include "gui/common/WidgetBinding.h"
#include "gui/common/WindowServices.h"
#include "gui/window/StatusBarWidget.h"
#include "gui/workspace/ContentImage.h"
#include "gui/workspace/ImageWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
const QString BODY = QStringLiteral("body");
const QString INPUT = QStringLiteral("input");
const QString TEXTAREA = QStringLiteral("textarea");
const QString SELECT = QStringLiteral("select");
const QString IMAGE = QStringLiteral("image");
} // namespace

ContentWidget::ContentWidget(QWidget* parent, std::shared_ptr<ContentTypeConfig> content_type,
                             const QString& template_name_)
    : ContentBlueprintWidget(parent, QStringLiteral("content_widget"), std::move(content_type)),
      template_name(template_name_) {
    _status_bar_timer.setSingleShot(true);
    _status_bar_timer.setInterval(STATUS_BAR_PAUSE_MS);
    connect(&_status_bar_timer, &QTimer::timeout, this, &ContentWidget::rebuild_status_bar);
    _add_tabs();
    main_layout->addWidget(tab_widget);
}

void ContentWidget::_add_tabs() {
    for (const ContentTypeWidgetComponentConfig& component : components) {
        QWidget* tab = build_tab(component);
        tab_widget->addTab(tab, component._name);
    }
}

QWidget* ContentWidget::build_tab(const ContentTypeWidgetComponentConfig& component) {
    auto* tab = new QWidget(tab_widget);
    tab->setObjectName(component._name + QStringLiteral("_tab"));
    auto* layout = new QVBoxLayout(tab);
    bool any_grows = false;
    for (const QString& element : editable_elements(component)) {
        QWidget* element_editor = create_editor(component, element, tab);
        if (!element_editor) {
            logger().warning(QStringLiteral("element %1 has no known kind, it gets no editor").arg(element));
            continue;
        }
        const QString caption = element_caption(element) + QStringLiteral(": ");
        auto* label = new QLabel(caption, tab);
        layout->addWidget(label);
        // Multi-line editors share the room the tab has, the body most of it;
        // single lines keep their height.
        const bool grows =
            !qobject_cast<QLineEdit*>(element_editor) && !qobject_cast<QComboBox*>(element_editor);
        layout->addWidget(element_editor, !grows ? 0 : element == BODY ? 3 : 1);
        any_grows = any_grows || grows;

        auto* image = qobject_cast<ContentImage*>(element_editor);
        QWidget* focus_target = image ? image->image_text : element_editor;
        label->setBuddy(focus_target);
        focus_target->setAccessibleName(element_caption(element));

        element_editor->setObjectName(element);
        editors.insert(element, element_editor);
        _placeholders[to_std(element)] = nullptr;
        track(element_editor, element);
    }
    if (!any_grows)
        layout->addStretch(1);
    return tab;
}

QWidget* ContentWidget::create_editor(const ContentTypeWidgetComponentConfig& component,
                                      const QString& element, QWidget* tab) {
    const QString kind = component.kind(element);
    if (kind == INPUT)
        return new QLineEdit(tab);
    if (kind == TEXTAREA) {
        auto* text = new QTextEdit(tab);
        text->setAcceptRichText(false);
        text->setTabChangesFocus(true);
        return text;
    }
    if (kind == SELECT) {
        // Its value is its current text; editable, so a generated or typed text can be kept.
        auto* combo = new QComboBox(tab);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    if (kind == IMAGE)
        return new ContentImage(tab);
    return nullptr;
}

void ContentWidget::track(QWidget* element_editor, const QString& element) {
    if (auto* line = qobject_cast<QLineEdit*>(element_editor)) {
        connect(line, &QLineEdit::textChanged, this,
                [this, element](const QString& text) { store(element, text); });
    } else if (auto* text = qobject_cast<QTextEdit*>(element_editor)) {
        connect(text, &QTextEdit::textChanged, this, [this, element, text]() {
            if (!_extending || !take_piece(element, *_extending))
                store(element, text->toPlainText());
            if (element == BODY && _status_bar_updates)
                body_changed(text->document()->characterCount());
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(element_editor)) {
        connect(combo, &QComboBox::currentTextChanged, this,
                [this, element](const QString& value) { store(element, value); });
    } else if (auto* image = qobject_cast<ContentImage*>(element_editor)) {
        QTextEdit* description = image->image_text;
        connect(description, &QTextEdit::textChanged, this, [this, element, description]() {
            if (!_extending || !take_piece(element, *_extending))
                store(element, description->toPlainText());
        });
    }
}

void ContentWidget::body_changed(int length) {
    if (_streaming) {
        if (!_status_bar_timer.isActive())
            _status_bar_timer.start();
        return;
    }
    if (length <= StatusBarWidget::LARGE_BODY) {
        _status_bar_timer.stop();
        rebuild_status_bar();
        return;
    }
    // A large body is measured again only once typing pauses.
    _status_bar_timer.start();
}

void ContentWidget::rebuild_status_bar() {
    if (WindowServices* services = WindowServices::of(this))
        services->_show_body_in_status_bar();
}

void ContentWidget::store(const QString& element, const QString& value) {
    _cleared.remove(element);
    _placeholders[to_std(element)] = to_std(value);
    Q_EMIT value_changed(element, _placeholders[to_std(element)], false);
}

bool ContentWidget::take_piece(const QString& element, const QString& piece) {
    // The session already holds the piece (it sent it): only the placeholders follow.
    const auto found = _placeholders.find(to_std(element));
    if (found == _placeholders.end() || !found->is_string())
        return false;
    _cleared.remove(element);
    found->get_ref<std::string&>() += to_std(piece);
    return true;
}

QStringList ContentWidget::element_names() const {
    QStringList names;
    for (auto it = _placeholders.begin(); it != _placeholders.end(); ++it)
        names << to_qstring(it.key());
    return names;
}

QWidget* ContentWidget::editor(const QString& element) const {
    return editors.value(element);
}

QString ContentWidget::editor_kind(const QString& element) const {
    const QWidget* element_editor = editor(element);
    return element_editor ? QString::fromLatin1(element_editor->metaObject()->className()).toLower()
                          : QString();
}

void ContentWidget::set_element_text(const QString& element, const QString& text) {
    _streaming = false;
    QWidget* element_editor = editor(element);
    if (auto* line = qobject_cast<QLineEdit*>(element_editor)) {
        line->setText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(element_editor)) {
        rich->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(element_editor)) {
        if (!text.isEmpty() && combo->findText(text) < 0)
            combo->addItem(text);
        combo->setCurrentText(text);
    } else if (auto* image = qobject_cast<ContentImage*>(element_editor)) {
        image->image_text->setPlainText(text);
    } else {
        return;
    }
    store(element, text);
}

void ContentWidget::extend_element_text(const QString& element, const QString& piece) {
    QWidget* element_editor = editor(element);
    auto* text = qobject_cast<QTextEdit*>(element_editor);
    if (auto* image = qobject_cast<ContentImage*>(element_editor))
        text = image->image_text;
    if (text) {
        _streaming = true;
        QScrollBar* bar = text->verticalScrollBar();
        const bool showed_end = bar->value() == bar->maximum();
        QTextCursor end(text->document());
        end.movePosition(QTextCursor::End);
        // The editor's change is this piece: kept without reading the whole text back.
        _extending = &piece;
        end.insertText(piece);
        _extending = nullptr;
        if (showed_end)
            bar->setValue(bar->maximum());
    } else if (auto* line = qobject_cast<QLineEdit*>(element_editor)) {
        line->setText(line->text() + piece);
    } else if (auto* combo = qobject_cast<QComboBox*>(element_editor)) {
        combo->setCurrentText(combo->currentText() + piece);
    }
}

void ContentWidget::clear_element(const QString& element) {
    if (!editors.contains(element))
        return;
    set_element_text(element, QString());
    _placeholders[to_std(element)] = nullptr;
    _cleared.insert(element);
    Q_EMIT value_changed(element, Json(), true);
}

void ContentWidget::add_select_values(const Json& document) {
    for (auto it = editors.constBegin(); it != editors.constEnd(); ++it) {
        auto* combo = qobject_cast<QComboBox*>(it.value());
        const std::string key = to_std(it.key());
        if (!combo || !document.contains(key) || !document[key].is_string())
            continue;
        const QString value = json_qstring(document[key]);
        if (!value.isEmpty() && combo->findText(value) < 0)
            combo->addItem(value);
    }
}

void ContentWidget::show_document(const Json& document) {
    add_select_values(document);
    set_status_bar_updates(false);
    hydrate_widget(document, this);
    set_status_bar_updates(true);
}

void ContentWidget::show_images(const Json& images) {
    auto* image = qobject_cast<ContentImage*>(editor(QStringLiteral("image")));
    if (!image || !images.is_array() || images.empty())
        return;
    image->add_image_widget(images);
    connect(&image->image_widget->signals, &ImageSignals::selected, this,
            [this](const QVariant& path) { Q_EMIT image_chosen(path.toString()); });
}
