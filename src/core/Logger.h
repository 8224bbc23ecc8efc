#pragma once
#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>

// The application's single logger: appends "time - LEVEL - message" lines to
// kesto.log in the user data directory. Qt's own messages are routed into it.
class Logger {
  public:
    enum class Level { Debug, Info, Warning, Error, Critical };

    static Logger& instance();

    void open(const QString& file_path);
    void log(Level level, const QString& message);
    void debug(const QString& message) { log(Level::Debug, message); }
    void info(const QString& message) { log(Level::Info, message); }
    void warning(const QString& message) { log(Level::Warning, message); }
    void error(const QString& message) { log(Level::Error, message); }
    void critical(const QString& message) { log(Level::Critical, message); }
    QString file_path() const;

    static QString format_line(Level level, const QString& message);
    static const char* level_name(Level level);

  private:
    Logger() = default;
    static void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex _mutex;
    QString _file_path;
    FILE* _file = nullptr;
    QtMessageHandler _previous_handler = nullptr;
};

const QString& USER_HOME_APP_DIRECTORY();

// Shorthand used across the code base. The first use prepares the user data
// directory, which opens the log file in it.
inline Logger& logger() {
    USER_HOME_APP_DIRECTORY();
    return Logger::instance();
}
