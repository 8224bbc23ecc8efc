#pragma once
#include <QMessageBox>

// The one message box of the application: every notice, warning, error and
// yes/no question goes through it. It offers Yes and No unless the caller
// replaces them (notices get a single OK button).
class ContentMessageBox : public QMessageBox {
    Q_OBJECT
  public:
    ContentMessageBox(QWidget* parent, const QString& dialog_name, const QString& text,
                      QMessageBox::Icon type = QMessageBox::Question);

    // A modal notice with a single OK button.
    static void notice(QWidget* parent, const QString& text,
                       QMessageBox::Icon type = QMessageBox::Information);
    // A notice with a single OK button that waits for no one: shown without
    // blocking the window, deleted when closed.
    static ContentMessageBox* notice_without_waiting(QWidget* parent, const QString& text,
                                                     QMessageBox::Icon type = QMessageBox::Information);
    // A modal yes/no question; true only when the answer is Yes.
    static bool ask(QWidget* parent, const QString& text, QMessageBox::Icon type = QMessageBox::Question);
};
