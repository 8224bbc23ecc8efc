#pragma once
#include <QDialog>

class QPlainTextEdit;

// Topics pasted one a line, for the bulk window. Opened with open(); the
// window reads topics_text() when it is accepted.
class BulkPasteDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit BulkPasteDialog(QWidget* parent = nullptr);
    QString topics_text() const;

  private:
    QPlainTextEdit* _topics;
};
