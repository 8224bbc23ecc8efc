#pragma once
#include "core/SecretLookup.h"

#include <QWidget>
#include <chrono>
#include <memory>

class QApplication;
class QSqlError;

// Start-up after the application object exists: settings, stylesheet, theme,
// then the first window, chosen by whether an OpenAI key is stored. A keyring
// that is slow to answer is never taken for an empty one: the main window opens,
// says it waits for the keyring, and only a real "no entry" opens the wizard.
class Startup {
  public:
    // Returns the event loop's exit code, or 1 when the start is refused (the
    // user is told why). The caller destroys the application object after it.
    static int run(QApplication& app);
    // How long the start waits for the keyring before a window shows: a quick
    // answer opens the right window at once, a slow one never holds the interface.
    static constexpr std::chrono::milliseconds KEY_WAIT{800};

    static std::unique_ptr<QWidget> create_first_window(bool has_key);
    // Found also for a key an earlier version left in the settings file.
    static SecretLookup stored_openai_key(std::chrono::milliseconds wait = KEY_WAIT);
    static bool has_openai_key();
    // The first window for what the keyring said; an Unknown answer opens the main
    // window, which waits for the keyring, and window is replaced by the wizard
    // when the late answer is "no entry". window must outlive the event loop.
    static void open_first_window(std::unique_ptr<QWidget>& window, const SecretLookup& key);
    // Checks the content configuration and the database; shows what is wrong when not.
    static bool environment_ready();

    // Why the data folder cannot hold Quillory's files; empty when it can.
    static QString data_folder_problem(const QString& folder);
    // What to tell the user when the database could not be opened, by SQLite's cause.
    static QString database_problem(const QSqlError& error, const QString& file);
    // Tells the user why Quillory does not start and gives the exit status, 1.
    static int refuse(const QString& text);
    // Brings the windows of this process to the front (another start asked for them).
    static void bring_forward();
};
