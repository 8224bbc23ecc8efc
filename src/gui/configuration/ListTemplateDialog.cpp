#include "gui/configuration/ListTemplateDialog.h"

#include "config/ContentTypeConfig.h"
#include "storage/TemplateManager.h"
#include "workspace/ContentSession.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

ListTemplateDialog::ListTemplateDialog(QWidget* parent, const QString& dialog_name, ContentSession* session)
    : ConfDialog(parent), _current_content(session),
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
        const Json& opened = _current_content->document();
        _opening_value = opened.contains("current_template") ? opened["current_template"] : Json();
        template_ = json_qstring(_opening_value);
        content = _current_content->content_type();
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

// The workspace shows the chosen template's prompts and carries the topic over.
void ListTemplateDialog::show_template(const Json& template_name) {
    _current_content->choose_template(template_name);
}

void ListTemplateDialog::_change_template(const QString& template_name) {
    if (!_current_content || template_name.isEmpty())
        return;
    preview_template = template_name;
    show_template(to_std(template_name));
    _current_content->save();
}

void ListTemplateDialog::reject() {
    if (_current_content && preview_template != template_)
        show_template(_opening_value);
    ConfDialog::reject();
}
