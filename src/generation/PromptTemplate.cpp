#include "generation/PromptTemplate.h"

#include "core/Exceptions.h"

#include <QRegularExpression>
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
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('}')) {
            if (i + 1 < n && text[i + 1] == QLatin1Char('}')) {
                literal += c;
                ++i;
                continue;
            }
            lone_brace(c, i);
        }
        if (c != QLatin1Char('{')) {
            literal += c;
            continue;
        }
        if (i + 1 < n && text[i + 1] == QLatin1Char('{')) {
            literal += c;
            ++i;
            continue;
        }
        const int close = text.indexOf(QLatin1Char('}'), i + 1);
        const int nested = text.indexOf(QLatin1Char('{'), i + 1);
        if (close < 0 || (nested >= 0 && nested < close))
            lone_brace(c, i);
        QString name = text.mid(i + 1, close - i - 1);
        // A conversion or format spec after the name is accepted and ignored.
        const int spec = name.indexOf(QRegularExpression(QStringLiteral("[!:]")));
        if (spec >= 0)
            name.truncate(spec);
        if (name.isEmpty())
            throw PromptTemplateError(
                QStringLiteral("Empty placeholder '{}' in prompt at position %1").arg(i).toStdString());
        if (!literal.isEmpty())
            _pieces.push_back({false, literal});
        literal.clear();
        _pieces.push_back({true, name});
        names.insert(name);
        i = close;
    }
    if (!literal.isEmpty())
        _pieces.push_back({false, literal});
    for (const QString& name : names)
        _input_variables << name;
}

QString PromptTemplate::format(const Json& values) const {
    QString out;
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
