#include "generation/TextQuery.h"

const QStringList TextQuery::_TEXT_STYLE = {
    QStringLiteral("Serious"),     QStringLiteral("Sarcastic"),     QStringLiteral("Humorous"),
    QStringLiteral("Formal"),      QStringLiteral("Informal"),      QStringLiteral("Romantic"),
    QStringLiteral("Nostalgic"),   QStringLiteral("Inspirational"), QStringLiteral("Persuasive"),
    QStringLiteral("Descriptive"), QStringLiteral("Instructional"), QStringLiteral("Expository"),
    QStringLiteral("Narrative"),   QStringLiteral("Emotional"),     QStringLiteral("Neutral")};

const QStringList TextQuery::_LANGUAGES = {QStringLiteral("English"),    QStringLiteral("Spanish"),
                                           QStringLiteral("German"),     QStringLiteral("French"),
                                           QStringLiteral("Portuguese"), QStringLiteral("Italian"),
                                           QStringLiteral("Dutch"),      QStringLiteral("Russian"),
                                           QStringLiteral("Chinese"),    QStringLiteral("Japanese")};

namespace {
// Lower-cases like QString::toLower, with a quick path for ASCII text, which
// most prompts are.
QString lower_text(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    const QChar* src = text.constData();
    for (int i = 0; i < text.size(); ++i) {
        const char16_t u = src[i].unicode();
        if (u >= 0x80)
            return text.toLower();
        dst[i] = QChar(u >= 'A' && u <= 'Z' ? u + 32 : u);
    }
    return out;
}

// Only the values the template names are handed to it.
Json values_for(const PromptTemplate& prompt_template, const Json& placeholders) {
    Json values = Json::object();
    if (!placeholders.is_object())
        return values;
    for (const QString& name : prompt_template.input_variables()) {
        const std::string key = name.toStdString();
        if (placeholders.contains(key))
            values[key] = placeholders.at(key);
    }
    return values;
}
} // namespace

TextQuery::TextQuery(const std::pair<QString, QString>& element_prompt, const Json& placeholders_list)
    : Query({}, QStringLiteral("completion")), _placeholders_list(placeholders_list),
      _element(element_prompt.first), _prompt_template(lower_text(element_prompt.second)) {
    _prompt = _prompt_template.format(values_for(_prompt_template, _placeholders_list));
}

bool TextQuery::accepts_rich_instructions() const {
    return _element != QLatin1String("qlineedit");
}

void TextQuery::set_include(const QStringList& include) {
    _include = include;
    if (!include.isEmpty())
        _prompt += QStringLiteral(" The result must also include ") + include.join(QStringLiteral(", ")) +
                   QLatin1Char(' ');
}

void TextQuery::set_html_tags(bool html_tags) {
    _html_tags = html_tags;
    if (html_tags && accepts_rich_instructions())
        _prompt += QStringLiteral(" The result must includes HTML tags.");
}

void TextQuery::set_seo(bool seo) {
    _seo = seo;
    if (seo && accepts_rich_instructions())
        _prompt += QStringLiteral(" The result must be SEO compliants.");
}

void TextQuery::set_style(const QString& style) {
    if (style.isEmpty())
        return;
    for (const QString& known : _TEXT_STYLE) {
        if (known.compare(style, Qt::CaseInsensitive) == 0) {
            _style = style;
            _prompt += QStringLiteral(" The result must be in ") + style + QStringLiteral(" style.");
            return;
        }
    }
}

void TextQuery::set_language(const QString& language) {
    _language = language;
    if (!language.isEmpty())
        _prompt += QStringLiteral(" the result of the completion must be translate in ") + language +
                   QLatin1Char('.');
}

QString TextQuery::check_prompt(const QString& prompt, const Json& placeholders_list) {
    Json kept = Json::object();
    if (placeholders_list.is_object())
        for (auto it = placeholders_list.begin(); it != placeholders_list.end(); ++it)
            if (it.key().find("prompt") == std::string::npos)
                kept[it.key()] = it.value();

    QStringList unknown;
    QStringList valueless;
    const PromptTemplate prompt_template(lower_text(prompt));
    for (const QString& name : prompt_template.input_variables()) {
        const std::string key = name.toStdString();
        if (!kept.contains(key))
            unknown << name;
        if (!kept.contains(key) || json_text(kept[key]).empty())
            valueless << name;
    }
    if (!unknown.isEmpty()) {
        QStringList names;
        for (auto it = kept.begin(); it != kept.end(); ++it)
            names << to_qstring(it.key());
        return QStringLiteral(
                   "This placeholder : %1 is unknown. Remember that you must add placeholder of this "
                   "list : %2")
            .arg(unknown.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
    }
    if (valueless.size() == 1)
        return QStringLiteral(
                   "This placeholder : %1 don't have any value yet. Fill it or generate a completion to "
                   "make it availabe depending on it is prompt or completion result")
            .arg(valueless.first());
    if (valueless.size() > 1)
        return QStringLiteral(
                   "This placeholders : %1 don't have any value yet, fill them or generate a completion "
                   "to make them availabe depending on they are prompt or completion result")
            .arg(valueless.join(QStringLiteral(", ")));
    return {};
}
