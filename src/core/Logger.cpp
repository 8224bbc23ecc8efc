#include "core/Logger.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Opens the log for appending, readable by the user alone. A planted link or
// anything but a regular file (a FIFO would block the start) is refused.
FILE* open_log(const QString& file_path) {
    const int fd =
        ::open(QFile::encodeName(file_path).constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open the log %s: %s\n", qPrintable(file_path), std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "the log %s is not a regular file and is not written\n", qPrintable(file_path));
        ::close(fd);
        return nullptr;
    }
    ::fchmod(fd, S_IRUSR | S_IWUSR); // an earlier version left it readable by others
    FILE* file = ::fdopen(fd, "a");
    if (!file)
        ::close(fd);
    return file;
}

// Control characters would let a logged name (a file name holding a newline)
// forge lines of its own: they are written as escapes, so one call stays one line.
QString escape_controls(const QString& message) {
    QString escaped;
    escaped.reserve(message.size());
    for (const QChar c : message) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            escaped += QStringLiteral("\\n");
        else if (code == u'\r')
            escaped += QStringLiteral("\\r");
        else if (code == u'\t')
            escaped += QStringLiteral("\\t");
        else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            escaped += QStringLiteral("\\x%1").arg(static_cast<unsigned>(code), 2, 16, QLatin1Char('0'));
        else if (code == 0x2028 || code == 0x2029)
            escaped += QStringLiteral("\\u%1").arg(static_cast<unsigned>(code), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}
} // namespace

Logger& Logger::instance() {
    static Logger the_logger;
    return the_logger;
}

void Logger::open(const QString& file_path) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_file)
        std::fclose(_file);
    _file_path = file_path;
    _file = open_log(file_path);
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
    return time + QStringLiteral(" - ") + QLatin1String(level_name(level)) + QStringLiteral(" - ") +
           escape_controls(message);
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
