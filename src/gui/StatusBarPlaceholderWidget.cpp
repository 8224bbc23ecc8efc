#include "gui/StatusBarPlaceholderWidget.h"

StatusBarPlaceholderWidget::StatusBarPlaceholderWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("status_bar"));
}
