#pragma once
#include "core/Json.h"
#include "workspace/GenerationRun.h"

#include <QString>
#include <QStringList>
#include <memory>

class ContentTypeConfig;

// What a run takes from a template when no prompt editor is open (a bulk
// queue): each element's prompt, editor kind and model, the style and
// language placeholders and the "seo" and "html" options, as the workspace's
// prompt editor and options row would give them for the same template.
class TemplatePrompts {
  public:
    // template_data: the template document; an empty map gives empty prompts.
    TemplatePrompts(std::shared_ptr<ContentTypeConfig> content_type, Json template_data);
    // The named template of the type; null when the type or the template does not exist.
    static std::unique_ptr<TemplatePrompts> load(const QString& content_type, const QString& template_name);
    // The elements of a content type in generation order (that of the editors).
    static QStringList elements_of(const ContentTypeConfig& content_type);

    const std::shared_ptr<ContentTypeConfig>& content_type() const { return _content_type; }
    QStringList elements() const { return _elements; }
    QString prompt(const QString& element) const;
    // The editor's class name in lower case ("qlineedit", "qtextedit", ...).
    QString kind(const QString& element) const;
    // The model the template names for the element; empty for the settings' model.
    QString model(const QString& element) const;
    // The element values, then the topic, the keywords (when given) and the
    // template's style and language over them.
    Json placeholders(const Json& values, const QString& topic, const QString& keywords) const;
    // The template's "seo" and "html" switches.
    Json options() const;
    GenerationRun::StepInput step_input(const QString& element, const Json& values, const QString& topic,
                                        const QString& keywords) const;

  private:
    std::shared_ptr<ContentTypeConfig> _content_type;
    Json _template = Json::object();
    QStringList _elements;
};
