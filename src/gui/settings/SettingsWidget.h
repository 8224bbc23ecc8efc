#pragma once
#include <QWidget>
#include <utility>
#include <vector>

class SettingsEditor;
class QTabWidget;

// The body of the settings dialog: the main, image, completion, provider and
// costs editors on five tabs. The editors are made anew with each widget.
class SettingsWidget : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsWidget(QWidget* parent = nullptr);

    // Tab key ("main", "image", "completion", "provider", "costs") to editor, in this order.
    std::vector<std::pair<QString, SettingsEditor*>> widgets;
    QTabWidget* tabs;

  private:
    void link_provider();
};
