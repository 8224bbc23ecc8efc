/*
 * Turns a term name into a description prompt and runs it through one Content generation, labelled
 * as the "tags" element.
 */
#include "publishing/TermDescription.h"

#include "generation/Content.h"

const QString TermDescription::PROMPT = QStringLiteral("create a short generic description for this term : ");

QString TermDescription::prompt_for(const QString& name) {
    QString literal = name;
    // Doubling braces, so "a{b}" becomes "a{{b}}", keeps the name from being read as a
    // placeholder.
    literal.replace(QLatin1Char('{'), QStringLiteral("{{")).replace(QLatin1Char('}'), QStringLiteral("}}"));
    return PROMPT + literal;
}

QString TermDescription::write(const QString& name, const Json& params, const QString& api_key) {
    Content generator(Json::object(), params, api_key);
    generator.set_labels({{}, {}, QStringLiteral("tags")});
    return generator.generate({QStringLiteral("description"), prompt_for(name)});
}
