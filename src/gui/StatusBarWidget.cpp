#include "gui/StatusBarWidget.h"

#include "core/Utils.h"
#include "gui/AnaLyzerWidget.h"
#include "gui/ContentGeneratorWidget.h"
#include "gui/ContentWidget.h"
#include "gui/MainWindow.h"
#include "gui/PromptConfiguratorWidget.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// The plain text of an editor of any text kind.
QString editor_text(QWidget* editor) {
    if (auto* rich = qobject_cast<QTextEdit*>(editor))
        return rich->toPlainText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        return plain->toPlainText();
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        return line->text();
    return {};
}

// A key's value as text; absent and null give an empty text.
QString value_text(const Json& map, const char* key) {
    const auto found = map.find(key);
    return found == map.end() ? QString() : json_qstring(*found);
}

} // namespace

StatusBarWidget::StatusBarWidget(MainWindow* parent) : QWidget(parent), _parent(parent) {
    setObjectName(QStringLiteral("status_bar"));
    if (!take_workspace_state())
        return;
    if (!body.isEmpty())
        analyzer_widget = new AnaLyzerWidget(this, body, language);
    build_row();
}

bool StatusBarWidget::text_analyzer_enabled() {
    const Json settings = read_json_file(QStringLiteral("settings"));
    const auto found = settings.find("text analyzer");
    if (found == settings.end())
        return true;
    return json_qstring(*found).compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

bool StatusBarWidget::take_workspace_state() {
    ContentGeneratorWidget* workspace = _parent ? _parent->current_workspace() : nullptr;
    if (!workspace || !workspace->content_widget)
        return false;
    QWidget* body_editor = workspace->content_widget->editor(QStringLiteral("body"));
    if (!body_editor)
        return false;
    data = workspace->data;
    body = editor_text(body_editor);
    if (_parent->prompt_configurator_widget)
        language = _parent->prompt_configurator_widget->language->currentText();
    return true;
}

void StatusBarWidget::build_row() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    add_label(row, QStringLiteral("Content type: ") + value_text(data, "content_type"),
              QStringLiteral("content_type"));
    add_label(row, QStringLiteral("Template: ") + value_text(data, "current_template"),
              QStringLiteral("current_template"));
    const QString target = value_text(data, "target_name");
    if (!target.isEmpty())
        add_label(row, QStringLiteral("Target: ") + target, QStringLiteral("target_name"));
    const QString target_conf = value_text(data, "target_conf");
    if (!target_conf.isEmpty())
        add_label(row, QStringLiteral("Target conf: ") + target_conf, QStringLiteral("target_conf"));

    if (analyzer_widget && text_analyzer_enabled())
        row->addWidget(analyzer_widget);
    else if (analyzer_widget)
        analyzer_widget->hide();
    row->addStretch(1);
}

void StatusBarWidget::add_label(QHBoxLayout* row, const QString& text, const QString& name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    row->addWidget(label);
}
