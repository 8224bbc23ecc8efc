#pragma once
#include "generation/PromptTemplate.h"
#include "generation/Query.h"
#include <QStringList>
#include <utility>

// A template prompt filled with placeholder values, to which the setters
// append fixed instructions for language, style, SEO, HTML and includes.
class TextQuery : public Query {
  public:
    static const QStringList _TEXT_STYLE;
    static const QStringList _LANGUAGES;

    // element_prompt: (editor kind name, prompt text). Throws PromptTemplateError
    // when the prompt cannot be parsed or a field has no value in the map.
    explicit TextQuery(const std::pair<QString, QString>& element_prompt,
                       const Json& placeholders_list = Json::object());

    // A warning for the prompt editors, or empty text when the prompt is usable.
    // Throws PromptTemplateError when the prompt cannot be parsed.
    static QString check_prompt(const QString& prompt, const Json& placeholders_list);

    const QString& element() const { return _element; }
    const Json& placeholders_list() const { return _placeholders_list; }
    const PromptTemplate& prompt_template() const { return _prompt_template; }

    const QStringList& include() const { return _include; }
    void set_include(const QStringList& include);
    bool html_tags() const { return _html_tags; }
    void set_html_tags(bool html_tags);
    bool seo() const { return _seo; }
    void set_seo(bool seo);
    const QString& style() const { return _style; }
    void set_style(const QString& style);
    const QString& language() const { return _language; }
    void set_language(const QString& language);

  private:
    bool accepts_rich_instructions() const;

    Json _placeholders_list;
    QString _element;
    PromptTemplate _prompt_template;
    QStringList _include;
    bool _html_tags = false;
    bool _seo = false;
    QString _style = QStringLiteral("Informative");
    QString _language = QStringLiteral("english");
};
