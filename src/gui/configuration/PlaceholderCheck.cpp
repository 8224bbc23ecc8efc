#include "gui/configuration/PlaceholderCheck.h"

#include "config/ContentTypeConfig.h"

#include <QRegularExpression>

namespace {
const QRegularExpression& brace_pattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{([^}]*)\\}"));
    return pattern;
}

QString braced(const QString& name) {
    return QLatin1Char('{') + name + QLatin1Char('}');
}
} // namespace

QStringList PlaceholderCheck::placeholder_list(const ContentTypeConfig& content_type) {
    QStringList placeholders;
    for (const QString& label : content_type.labels()) {
        if (label != QStringLiteral("name"))
            placeholders << label.toUpper();
    }
    placeholders << QStringLiteral("STYLE") << QStringLiteral("LANGUAGE") << QStringLiteral("TOPIC");
    return placeholders;
}

QStringList PlaceholderCheck::names(const QString& text) {
    QStringList found;
    auto matches = brace_pattern().globalMatch(text);
    while (matches.hasNext())
        found << matches.next().captured(1);
    return found;
}

QStringList PlaceholderCheck::wrong_names(const QString& text, const QStringList& placeholders) {
    QStringList wrong;
    for (const QString& name : names(text)) {
        if (!placeholders.contains(name, Qt::CaseSensitive))
            wrong << name;
    }
    return wrong;
}

QString PlaceholderCheck::message(const QStringList& wrong) {
    return wrong.join(QStringLiteral(", ")) + QStringLiteral(" cannot be used as placeholder");
}

QString PlaceholderCheck::without(const QString& text, const QString& name) {
    QString cleaned = text;
    cleaned.remove(braced(name));
    return cleaned;
}

QString PlaceholderCheck::upper_cased_known(const QString& text, const QStringList& placeholders) {
    QString result;
    qsizetype copied = 0;
    auto matches = brace_pattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const QString upper = match.captured(1).toUpper();
        if (!placeholders.contains(upper, Qt::CaseSensitive))
            continue;
        result += QStringView(text).mid(copied, match.capturedStart(1) - copied);
        result += upper;
        copied = match.capturedEnd(1);
    }
    result += QStringView(text).mid(copied);
    return result;
}
