#pragma once
#include <QWidget>
#include <memory>

class QApplication;
class QSqlError;

// Start-up after the application object exists: settings, stylesheet, theme,
// then the first window, chosen by whether an OpenAI key is stored.
class Startup {
  public:
    // Returns the event loop's exit code, or 1 when the start is refused (the
    // user is told why). The caller destroys the application object after it.
    static int run(QApplication& app);
    static std::unique_ptr<QWidget> create_first_window(bool has_key);
    static bool has_openai_key();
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
