#include "gui/common/WidgetBinding.h"

#include "core/Logger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <cstring>

namespace {
bool is_class(const QObject* object, const char* name) {
    return std::strcmp(object->metaObject()->className(), name) == 0;
}

void set_plain_text(QWidget* editor, const QString& text) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(editor))
        rich->setPlainText(text);
}

void fill(QWidget* editor, const Json& value) {
    const QString text = json_qstring(value);
    if (is_class(editor, "QComboBox")) {
        auto* combo = static_cast<QComboBox*>(editor);
        const int index = combo->findText(text);
        if (index >= 0)
            combo->setCurrentIndex(index);
    } else if (is_class(editor, "QCheckBox")) {
        const bool checked = value.is_boolean() ? value.get<bool>() : !text.isEmpty();
        static_cast<QCheckBox*>(editor)->setChecked(checked);
    } else if (is_class(editor, "QPlainTextEdit") || is_class(editor, "QTextEdit")) {
        set_plain_text(editor, text);
    } else if (is_class(editor, "ContentImage")) {
        set_plain_text(editor->findChild<QWidget*>(QStringLiteral("image_text")), text);
    } else if (is_class(editor, "QLineEdit")) {
        static_cast<QLineEdit*>(editor)->setText(text);
    }
}
} // namespace

QWidget* registered_editor(QWidget* widget, const QString& name) {
    if (!widget)
        return nullptr;
    return widget->findChild<QWidget*>(name);
}

void hydrate_widget(const Json& data, QWidget* widget) {
    if (!data.is_object())
        return;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const QString key = to_qstring(it.key());
        QWidget* editor = registered_editor(widget, key);
        if (!editor) {
            logger().warning(QStringLiteral("Attribute %1 does not exist").arg(key));
            continue;
        }
        fill(editor, it.value());
    }
}

Json drain_widget(const QWidget* widget) {
    if (!widget)
        return nullptr;
    if (is_class(widget, "QComboBox"))
        return to_std(static_cast<const QComboBox*>(widget)->currentText());
    if (is_class(widget, "QCheckBox"))
        return static_cast<const QCheckBox*>(widget)->checkState() == Qt::Checked;
    if (is_class(widget, "QPlainTextEdit"))
        return to_std(static_cast<const QPlainTextEdit*>(widget)->toPlainText());
    if (is_class(widget, "QTextEdit"))
        return to_std(static_cast<const QTextEdit*>(widget)->toPlainText());
    if (is_class(widget, "QLineEdit"))
        return to_std(static_cast<const QLineEdit*>(widget)->text());
    return nullptr;
}
