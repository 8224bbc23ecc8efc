#pragma once
#include <QChar>
#include <QString>
#include <QStringList>
#include <vector>

// Splits CSV text into records (RFC 4180): quoted fields, doubled quotes,
// separators and line breaks inside quotes, CRLF or LF line ends, a UTF-8
// byte order mark. The separator is the one the header line uses most among
// comma, semicolon and tab, so files saved by spreadsheets set to other
// locales read as well.
class CsvReader {
  public:
    struct Record {
        // The line of the text where the record begins, counting from 1.
        int line = 0;
        QStringList fields;
        // Set when the text ends inside a quoted field.
        bool unterminated = false;
    };

    // Records in order; lines with nothing on them are skipped.
    static std::vector<Record> read(const QString& text);
    // The separator the first line of the text uses.
    static QChar separator_of(const QString& text);
};
