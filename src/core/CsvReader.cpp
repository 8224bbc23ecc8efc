#include "core/CsvReader.h"

namespace {
constexpr char16_t BOM = 0xFEFF;

bool is_blank(const CsvReader::Record& record) {
    return record.fields.size() == 1 && record.fields.front().isEmpty() && !record.unterminated;
}
} // namespace

QChar CsvReader::separator_of(const QString& text) {
    int commas = 0;
    int semicolons = 0;
    int tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted; // a doubled quote toggles twice
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
        else if (!quoted && c == QLatin1Char('\t'))
            ++tabs;
    }
    if (tabs > commas && tabs >= semicolons)
        return QLatin1Char('\t');
    if (semicolons > commas)
        return QLatin1Char(';');
    return QLatin1Char(',');
}

std::vector<CsvReader::Record> CsvReader::read(const QString& input) {
    const QString text = input.startsWith(QChar(BOM)) ? input.mid(1) : input;
    const QChar separator = separator_of(text);
    std::vector<Record> records;
    Record record{1, {}, false};
    QString field;
    bool quoted = false;
    int line = 1;
    const auto end_record = [&](int next_line) {
        record.fields.append(field);
        field.clear();
        if (!is_blank(record))
            records.push_back(std::move(record));
        record = Record{next_line, {}, false};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
                continue;
            }
            if (c == QLatin1Char('\n'))
                ++line;
            // A CRLF inside quotes is kept as one line break.
            if (!(c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')))
                field += c;
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == separator) {
            record.fields.append(field);
            field.clear();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++line;
            end_record(line);
        } else {
            field += c;
        }
    }
    record.unterminated = quoted;
    if (!field.isEmpty() || !record.fields.isEmpty() || quoted)
        end_record(line);
    return records;
}
