#pragma once
#include "core/Exceptions.h"
#include <QString>

// A configuration file that the application cannot work with: which file, the
// line (1-based; 0 when the fault has no line, such as a missing file) and what
// is wrong. what() is the one text that start-up logs and shows.
class ConfigurationError : public MessageError {
  public:
    ConfigurationError(const QString& file_, int line_, const QString& problem_)
        : MessageError(compose(file_, line_, problem_).toStdString()), file(file_), line(line_),
          problem(problem_) {}

    static QString compose(const QString& file, int line, const QString& problem) {
        const QString where = line > 0 ? QStringLiteral("%1, line %2").arg(file).arg(line) : file;
        return QStringLiteral("Cannot load the content configuration: %1: %2").arg(where, problem);
    }

    QString file;
    int line;
    QString problem;
};
