#pragma once
#include "gui/configuration/ConfDialog.h"

#include <QMetaObject>

class QDialogButtonBox;
class QLineEdit;
class QPushButton;

// The dialog that hosts one editor above its buttons: Save and Cancel, or a
// single Ok for the usage report. For editors that name their document (a
// ConfEditorWidget), Save is enabled only while the shown name field holds text.
class AddConfDialog : public ConfDialog {
    Q_OBJECT
  public:
    // Takes ownership of conf_widget.
    AddConfDialog(QWidget* parent, const QString& dialog_name, QWidget* conf_widget);

    // Enables Save when text is not empty, disables it otherwise.
    void _toggle_save(const QString& text);

    // Save, or Ok for the usage report.
    QPushButton* accept_button() const;

    QWidget* conf_widget;
    QDialogButtonBox* buttonBox;

  private:
    // Follows the name field the editor shows now.
    void watch_name_field(QLineEdit* field);

    QMetaObject::Connection _name_watch;
};
