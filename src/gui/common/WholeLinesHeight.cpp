#include "gui/common/WholeLinesHeight.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>

WholeLinesHeight::WholeLinesHeight(QPlainTextEdit* field) : QObject(field), _field(field) {}

void WholeLinesHeight::apply(QPlainTextEdit* field) {
    field->installEventFilter(new WholeLinesHeight(field));
}

int WholeLinesHeight::cut_line_pixels(const QPlainTextEdit* field) {
    const int line = QFontMetrics(field->document()->defaultFont()).lineSpacing();
    const int margins = 2 * static_cast<int>(field->document()->documentMargin());
    const int text_height = field->viewport()->height() - margins;
    return line > 0 && text_height > line ? text_height % line : 0;
}

bool WholeLinesHeight::eventFilter(QObject* watched, QEvent* event) {
    // Once the field has placed its text area for the new size.
    if (watched == _field && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &WholeLinesHeight::fit, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void WholeLinesHeight::fit() {
    // Only a field at its maximum: a lower height is the layout's choice.
    if (_field->height() != _field->maximumHeight())
        return;
    const int cut = cut_line_pixels(_field);
    if (cut > 0)
        _field->setMaximumHeight(_field->maximumHeight() - cut);
}
