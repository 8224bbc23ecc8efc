#include "gui/configuration/AddConfDialog.h"

#include "gui/configuration/ConfEditorWidget.h"
#include "gui/usage/UsageWidget.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddConfDialog::AddConfDialog(QWidget* parent, const QString& dialog_name, QWidget* editor)
    : ConfDialog(parent), conf_widget(editor), buttonBox(new QDialogButtonBox(this)) {
    setObjectName(QStringLiteral("add_conf_dialog"));
    setWindowTitle(dialog_name);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    const bool report = qobject_cast<UsageWidget*>(editor) != nullptr;
    buttonBox->setStandardButtons(report ? QDialogButtonBox::Ok
                                         : QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttonBox->buttons())
        button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &AddConfDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &AddConfDialog::reject);

    auto* layout = new QVBoxLayout(this);
    if (conf_widget)
        layout->addWidget(conf_widget);
    layout->addWidget(buttonBox);

    if (auto* named = qobject_cast<ConfEditorWidget*>(conf_widget)) {
        watch_name_field(named->name_field());
        connect(named, &ConfEditorWidget::name_field_switched, this, &AddConfDialog::watch_name_field);
    }
}

QPushButton* AddConfDialog::accept_button() const {
    if (QPushButton* save = buttonBox->button(QDialogButtonBox::Save))
        return save;
    return buttonBox->button(QDialogButtonBox::Ok);
}

void AddConfDialog::_toggle_save(const QString& text) {
    if (QPushButton* save = buttonBox->button(QDialogButtonBox::Save))
        save->setEnabled(!text.isEmpty());
}

void AddConfDialog::watch_name_field(QLineEdit* field) {
    disconnect(_name_watch);
    if (!field) {
        _toggle_save(QString());
        return;
    }
    _name_watch = connect(field, &QLineEdit::textChanged, this, &AddConfDialog::_toggle_save);
    _toggle_save(field->text());
}
