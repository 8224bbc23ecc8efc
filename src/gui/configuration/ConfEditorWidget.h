#pragma once
#include <QWidget>

class QLineEdit;

// An editor whose document is named in one of several name fields (one per
// page). The dialog around it enables Save only while the shown name field
// holds text, so it must hear when another page, with another field, is shown.
class ConfEditorWidget : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // The name field currently shown; never null once the editor is built.
    virtual QLineEdit* name_field() const = 0;

  Q_SIGNALS:
    // Emitted after another page, and so another name field, is shown.
    void name_field_switched(QLineEdit* field);
};
