#pragma once
#include <QWidget>

// Stands in the status bar until the status strip with the content's type,
// template, target and readability exists. Shows nothing.
class StatusBarPlaceholderWidget : public QWidget {
    Q_OBJECT
  public:
    explicit StatusBarPlaceholderWidget(QWidget* parent = nullptr);
};
