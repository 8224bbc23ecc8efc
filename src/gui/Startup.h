#pragma once
#include <QWidget>
#include <memory>

class QApplication;

// Start-up after the application object exists: settings, stylesheet, theme,
// then the first window, chosen by whether an OpenAI key is stored.
class Startup {
  public:
    // Returns the event loop's exit code. The application object, when the
    // context owns it, is destroyed before returning.
    static int run(QApplication& app);
    static std::unique_ptr<QWidget> create_first_window(bool has_key);
    static bool has_openai_key();
    // Checks the content configuration and the database; shows what is wrong when not.
    static bool environment_ready();
};
