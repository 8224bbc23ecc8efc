#pragma once
#include "config/Config.h"

// The fields of one publishing target (its "api" list): each field registered
// with its kind; widget_class(field) gives its editor class. _labels are the
// field names in character-code order, the order of the target editor's form
// and of a saved target document.
class ContentTypeTargetApiConfig : public Config {
  public:
    explicit ContentTypeTargetApiConfig(const Json& api_data);
    ContentTypeTargetApiConfig(std::shared_ptr<const Json> configs, const Json& api_data);
};
