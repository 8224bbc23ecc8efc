#include "generation/PromptTemplate.h"

#include "core/Exceptions.h"

#include <set>

namespace {
[[noreturn]] void lone_brace(QChar brace, int position) {
    throw PromptTemplateError(QStringLiteral("Single '%1' encountered in prompt at position %2")
                                  .arg(brace)
                                  .arg(position)
                                  .toStdString());
}
} // namespace

PromptTemplate::PromptTemplate(const QString& text) {
    QString literal;
    std::set<QString> names;
    const int n = text.size();
    const QChar* data = text.constData();
    int i = 0;
    while (i < n) {
        // Copy the run of ordinary characters in one go.
        int run = i;
        while (run < n && data[run] != QLatin1Char('{') && data[run] != QLatin1Char('}'))
            ++run;
        literal.append(data + i, run - i);
        i = run;
        if (i >= n)
            break;
        const QChar c = data[i];
        if (i + 1 < n && data[i + 1] == c) { // "{{" or "}}"
            literal += c;
            i += 2;
            continue;
        }
        if (c == QLatin1Char('}'))
            lone_brace(c, i);
        const int close = text.indexOf(QLatin1Char('}'), i + 1);
        const int nested = text.indexOf(QLatin1Char('{'), i + 1);
        if (close < 0 || (nested >= 0 && nested < close))
            lone_brace(c, i);
        QString name = text.mid(i + 1, close - i - 1);
        // A conversion or format spec after the name is accepted and ignored.
        for (int k = 0; k < name.size(); ++k) {
            if (name[k] == QLatin1Char('!') || name[k] == QLatin1Char(':')) {
                name.truncate(k);
                break;
            }
        }
        if (name.isEmpty())
            throw PromptTemplateError(
                QStringLiteral("Empty placeholder '{}' in prompt at position %1").arg(i).toStdString());
        if (!literal.isEmpty())
            _pieces.push_back({false, literal});
        literal.clear();
        _pieces.push_back({true, name});
        names.insert(name);
        i = close + 1;
    }
    if (!literal.isEmpty())
        _pieces.push_back({false, literal});
    for (const QString& name : names)
        _input_variables << name;
    _size_hint = n + 64;
}

QString PromptTemplate::format(const Json& values) const {
    QString out;
    out.reserve(_size_hint);
    for (const Piece& piece : _pieces) {
        if (!piece.is_field) {
            out += piece.text;
            continue;
        }
        const std::string key = piece.text.toStdString();
        if (!values.is_object() || !values.contains(key))
            throw PromptTemplateError(
                QStringLiteral("Missing value for placeholder '%1'").arg(piece.text).toStdString());
        out += json_qstring(values.at(key));
    }
    return out;
}
