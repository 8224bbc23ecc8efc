#include "config/ContentTypeWidgetsConfig.h"

ContentTypeWidgetsConfig::ContentTypeWidgetsConfig(const Json& widgets)
    : ContentTypeWidgetsConfig(load_config(), widgets) {}

ContentTypeWidgetsConfig::ContentTypeWidgetsConfig(std::shared_ptr<const Json> configs, const Json& widgets)
    : Config(std::move(configs), QString()) {
    _register_property(widgets);
    _components = _get_components();
    _widgets_labels = _get_widgets_labels();
}

std::vector<ContentTypeWidgetComponentConfig> ContentTypeWidgetsConfig::_get_components() const {
    std::vector<ContentTypeWidgetComponentConfig> components;
    for (const QString& name : _labels) // already in character-code order
        components.emplace_back(_configs, name, property(name));
    return components;
}

std::optional<ContentTypeWidgetComponentConfig>
ContentTypeWidgetsConfig::_get_component(const QString& component_name) const {
    for (const ContentTypeWidgetComponentConfig& component : _components) {
        if (component._name == component_name)
            return component;
    }
    return std::nullopt;
}

QStringList ContentTypeWidgetsConfig::_get_widgets_labels() const {
    QStringList labels;
    for (const ContentTypeWidgetComponentConfig& component : _components)
        labels += component._labels;
    return labels;
}
