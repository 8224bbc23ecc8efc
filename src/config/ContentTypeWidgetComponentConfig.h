#pragma once
#include "config/Config.h"

// One component of a content type (a tab of the editors): its elements, each
// registered with its kind. _labels are in element order: by rank (name,
// title, body, excerpt, image, keywords, tags, user, password, then the rest),
// then by name.
class ContentTypeWidgetComponentConfig : public Config {
  public:
    ContentTypeWidgetComponentConfig(const QString& name, const Json& elements);
    ContentTypeWidgetComponentConfig(std::shared_ptr<const Json> configs, const QString& name,
                                     const Json& elements);

    static int _label_position(const QString& label);

    QString _name;
};
