#include "gui/configuration/ConfDialog.h"

ConfDialog::ConfDialog(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::ApplicationModal);
    disable_parent();
}

void ConfDialog::disable_parent() {
    if (QWidget* owner = parentWidget())
        owner->setEnabled(false);
    // Disabling a window disables its child windows too, this one included: it
    // must stay usable whenever it is shown again (after a refused name, say).
    setEnabled(true);
}

void ConfDialog::enable_parent() {
    if (QWidget* owner = parentWidget())
        owner->setEnabled(true);
}

void ConfDialog::accept() {
    enable_parent();
    QDialog::accept();
}

void ConfDialog::reject() {
    enable_parent();
    QDialog::reject();
}
