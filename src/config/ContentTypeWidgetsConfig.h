#pragma once
#include "config/Config.h"
#include "config/ContentTypeWidgetComponentConfig.h"

#include <optional>
#include <vector>

// The "widgets" of a content type: its components in component order (by name,
// in character-code order) and all their element labels, component after
// component, which is the generation, editor and column order.
class ContentTypeWidgetsConfig : public Config {
  public:
    explicit ContentTypeWidgetsConfig(const Json& widgets);
    ContentTypeWidgetsConfig(std::shared_ptr<const Json> configs, const Json& widgets);

    std::vector<ContentTypeWidgetComponentConfig> _get_components() const;
    std::optional<ContentTypeWidgetComponentConfig> _get_component(const QString& component_name) const;
    QStringList _get_widgets_labels() const;

    std::vector<ContentTypeWidgetComponentConfig> _components;
    QStringList _widgets_labels;
};
