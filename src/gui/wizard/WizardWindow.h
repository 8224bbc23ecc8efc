#pragma once
#include <QWizard>
#include <memory>

class EnterApiKeyPage;
class FinishPage;
class MainWindow;
class QLineEdit;
class QPushButton;
class QTextEdit;
class TestApiKeyPage;

// First-run setup: asks for the provider and its key, lets the user try them, stores them
// and opens the main window on Finish.
class WizardWindow : public QWizard {
    Q_OBJECT
  public:
    WizardWindow();
    ~WizardWindow() override;

    // Opens the main window, then closes the wizard.
    void accept() override;
    // The main window opened on Finish; null before.
    MainWindow* main_window() const { return _main_window.get(); }

    EnterApiKeyPage* enter_api_key_page;
    TestApiKeyPage* test_api_key;
    FinishPage* finish_page;
    QTextEdit* text;
    QLineEdit* api_key_edit;
    QPushButton* try_button;

  private:
    void on_page_changed(int id);

    // Owned here so that the start-up's teardown of the first window takes it too.
    std::unique_ptr<MainWindow> _main_window;
};
