#include "gui/ConfDialog.h"

ConfDialog::ConfDialog(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::ApplicationModal);
    disable_parent();
    // Disabling a window disables its child windows too: this one must stay usable.
    setEnabled(true);
}

void ConfDialog::disable_parent() {
    if (QWidget* owner = parentWidget())
        owner->setEnabled(false);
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
