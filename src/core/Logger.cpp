#include "core/Logger.h"

#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <cstdlib>

Logger& Logger::instance() {
    static Logger the_logger;
    return the_logger;
}

void Logger::open(const QString& file_path) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_file)
        std::fclose(_file);
    _file_path = file_path;
    _file = std::fopen(QFile::encodeName(file_path).constData(), "a");
    // Keep the former handler too, so messages still reach stderr (and the test framework).
    const QtMessageHandler previous = qInstallMessageHandler(&Logger::qt_message_handler);
    if (previous != &Logger::qt_message_handler)
        _previous_handler = previous;
}

QString Logger::file_path() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _file_path;
}

const char* Logger::level_name(Level level) {
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    case Level::Critical:
        return "CRITICAL";
    }
    return "INFO";
}

QString Logger::format_line(Level level, const QString& message) {
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    return time + QStringLiteral(" - ") + QLatin1String(level_name(level)) + QStringLiteral(" - ") + message;
}

void Logger::log(Level level, const QString& message) {
    const QByteArray line = format_line(level, message).toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_file)
        return;
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), _file);
    std::fflush(_file);
}

void Logger::qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    Level level = Level::Debug;
    switch (type) {
    case QtDebugMsg:
        level = Level::Debug;
        break;
    case QtInfoMsg:
        level = Level::Info;
        break;
    case QtWarningMsg:
        level = Level::Warning;
        break;
    case QtCriticalMsg:
        level = Level::Error;
        break;
    case QtFatalMsg:
        level = Level::Critical;
        break;
    }
    instance().log(level, message);
    if (instance()._previous_handler) {
        instance()._previous_handler(type, context, message);
        return;
    }
    if (type == QtFatalMsg)
        std::abort();
}
