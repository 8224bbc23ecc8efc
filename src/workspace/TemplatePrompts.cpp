#include "workspace/TemplatePrompts.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "core/Utils.h"
#include "generation/TextQuery.h"
#include "storage/TemplateManager.h"

namespace {
// What the options row shows before a template names its own.
QString default_language() {
    return QStringLiteral("English");
}

Json text_or(const Json& document, const char* key, const QString& fallback) {
    if (document.is_object() && document.contains(key) && document[key].is_string())
        return document[key];
    return to_std(fallback);
}

bool flag_of(const Json& document, const char* key) {
    return document.is_object() && document.contains(key) && document[key].is_boolean() &&
           document[key].get<bool>();
}
} // namespace

TemplatePrompts::TemplatePrompts(std::shared_ptr<ContentTypeConfig> content_type, Json template_data)
    : _content_type(std::move(content_type)) {
    if (template_data.is_object())
        _template = std::move(template_data);
    if (_content_type)
        _elements = elements_of(*_content_type);
}

std::unique_ptr<TemplatePrompts> TemplatePrompts::load(const QString& content_type,
                                                       const QString& template_name) {
    auto type = ContentConfig()._get_type(content_type);
    if (!type)
        return nullptr;
    const auto document = type->get_template(template_name);
    if (!document)
        return nullptr;
    return std::make_unique<TemplatePrompts>(type, document->_read());
}

QStringList TemplatePrompts::elements_of(const ContentTypeConfig& content_type) {
    QStringList elements;
    if (!content_type.widgets)
        return elements;
    // As the editors: every element with a known kind but the reserved "name".
    for (const ContentTypeWidgetComponentConfig& component : content_type.widgets->_components) {
        for (const QString& element : component._labels) {
            if (element != QLatin1String("name") && !component.widget_class(element).isEmpty())
                elements << element;
        }
    }
    return elements;
}

QString TemplatePrompts::prompt(const QString& element) const {
    const std::string key = to_std(element);
    return _template.contains(key) ? json_qstring(_template[key]) : QString();
}

QString TemplatePrompts::kind(const QString& element) const {
    if (!_content_type || !_content_type->widgets)
        return {};
    for (const ContentTypeWidgetComponentConfig& component : _content_type->widgets->_components) {
        if (component._labels.contains(element))
            return component.widget_class(element).toLower();
    }
    return {};
}

QString TemplatePrompts::model(const QString& element) const {
    return TemplateManager::element_model(_template, element);
}

Json TemplatePrompts::placeholders(const Json& values, const QString& topic, const QString& keywords) const {
    Json placeholders = values.is_object() ? values : Json::object();
    placeholders["topic"] = to_std(topic);
    if (!keywords.trimmed().isEmpty())
        placeholders["keywords"] = to_std(keywords.trimmed());
    placeholders["style"] = text_or(_template, "style", TextQuery::_TEXT_STYLE.first());
    placeholders["language"] = text_or(_template, "language", default_language());
    return placeholders;
}

Json TemplatePrompts::options() const {
    Json options = Json::object();
    options["seo"] = flag_of(_template, "seo");
    options["html"] = flag_of(_template, "html");
    return options;
}

GenerationRun::StepInput TemplatePrompts::step_input(const QString& element, const Json& values,
                                                     const QString& topic, const QString& keywords) const {
    return {placeholders(values, topic, keywords), kind(element), prompt(element), model(element)};
}
