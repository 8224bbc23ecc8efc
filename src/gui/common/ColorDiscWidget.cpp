#include "gui/common/ColorDiscWidget.h"

ColorDiscWidget::ColorDiscWidget(const QString& disc_color, QWidget* parent)
    : QLabel(parent), color(disc_color) {
    setObjectName(QStringLiteral("color_disc"));
    setFixedSize(10, 10);
    setStyleSheet(QStringLiteral("background-color: %1; border-radius: 5px;").arg(color));
}

void ColorDiscWidget::set_color(const QString& disc_color) {
    if (disc_color == color)
        return;
    color = disc_color;
    setStyleSheet(QStringLiteral("background-color: %1; border-radius: 5px;").arg(color));
}
