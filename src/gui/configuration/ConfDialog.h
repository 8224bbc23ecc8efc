#pragma once
#include <QDialog>

// The base of the configuration dialogs: application-modal, and it keeps the
// window it belongs to disabled while it is open. Every way of closing it
// (accept, reject, the window's close button, Escape) enables that window again.
class ConfDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ConfDialog(QWidget* parent);

    // Disables the parent window and keeps this dialog enabled.
    void disable_parent();
    void enable_parent();

    // Subclasses do their own work first, then call these.
    void accept() override;
    void reject() override;
};
