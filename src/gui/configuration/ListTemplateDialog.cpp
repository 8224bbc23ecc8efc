#include "gui/configuration/ListTemplateDialog.h"

#include "config/ContentTypeConfig.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "gui/workspace/PromptsStackedWidget.h"
#include "storage/TemplateManager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ListTemplateDialog::ListTemplateDialog(QWidget* parent, const QString& dialog_name,
                                       ContentGeneratorWidget* workspace)
    : ConfDialog(parent), _current_content(workspace),
      qlabel(new QLabel(QStringLiteral("Select template"), this)), targets_combo(new QComboBox(this)),
      buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("list_template_dialog"));
    setWindowTitle(dialog_name);
    setMinimumWidth(320);
    targets_combo->setObjectName(QStringLiteral("targets_combo"));
    targets_combo->setAccessibleName(QStringLiteral("Select template"));
    qlabel->setBuddy(targets_combo);
    for (QAbstractButton* button : buttonBox->buttons())
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));

    if (_current_content) {
        const Json& opened = _current_content->data;
        _opening_value = opened.contains("current_template") ? opened["current_template"] : Json();
        template_ = json_qstring(_opening_value);
        if (_current_content->prompt_stacked_widgets)
            content = _current_content->prompt_stacked_widgets->content_type;
    }
    preview_template = template_;
    if (content) {
        for (const auto& document : content->_templates())
            targets_combo->addItem(document->filename);
    }
    // A template that is not listed (deleted since) is not shown as chosen.
    targets_combo->setCurrentIndex(targets_combo->findText(template_));
    connect(targets_combo, &QComboBox::currentTextChanged, this, &ListTemplateDialog::_change_template);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &ListTemplateDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &ListTemplateDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(qlabel);
    layout->addWidget(targets_combo);
    layout->addWidget(buttonBox);
}

void ListTemplateDialog::show_template(const Json& template_name) {
    ContentGeneratorWidget* workspace = _current_content;
    PromptsStackedWidget* stack = workspace->prompt_stacked_widgets;
    // The topic belongs to the content, not to a template: the next template's
    // editor takes it over, or the save would store an empty topic.
    const PromptWidget* before = workspace->current_prompt_widget();
    const QString topic = before ? before->topic->toPlainText() : QString();
    workspace->data["current_template"] = template_name;
    if (stack)
        stack->_set_current_widget();
    if (PromptWidget* after = workspace->current_prompt_widget(); after && after != before)
        after->topic->setPlainText(topic);
}

void ListTemplateDialog::_change_template(const QString& template_name) {
    if (!_current_content || template_name.isEmpty())
        return;
    preview_template = template_name;
    show_template(to_std(template_name));
    _current_content->_save_content();
}

void ListTemplateDialog::reject() {
    if (_current_content && preview_template != template_)
        show_template(_opening_value);
    ConfDialog::reject();
}
