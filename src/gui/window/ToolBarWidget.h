#pragma once
#include <QWidget>

class MainWindow;
class QPushButton;

// The tool bar's row of big buttons; each calls one operation of the window's
// current workspace at the moment of the click.
class ToolBarWidget : public QWidget {
    Q_OBJECT
  public:
    explicit ToolBarWidget(MainWindow* main_window);

    void _generate();
    void _clear();
    void _save();
    void _export();
    void _publish();
    void _bulk();

    QPushButton* generate_button;
    QPushButton* clear_button;
    QPushButton* save_button;
    QPushButton* export_button;
    QPushButton* bulk_button = nullptr;
    QPushButton* publish_button;

  private:
    QPushButton* add_button(const QString& text, const QIcon& icon, void (ToolBarWidget::*handler)());

    MainWindow* _main_window;
};
