#pragma once
#include <QObject>

class QPlainTextEdit;

// Keeps a text box that is held at its maximum height from showing a line cut
// in half at its bottom: the maximum is lowered to the nearest height whose
// text area holds whole lines, once the style and font are known.
class WholeLinesHeight : public QObject {
    Q_OBJECT
  public:
    // The filter belongs to the field.
    static void apply(QPlainTextEdit* field);

    // The pixels of the field's text area below its last whole line.
    static int cut_line_pixels(const QPlainTextEdit* field);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit WholeLinesHeight(QPlainTextEdit* field);
    void fit();

    QPlainTextEdit* _field;
};
