#include "config/ContentTypeTargetApiConfig.h"

ContentTypeTargetApiConfig::ContentTypeTargetApiConfig(const Json& api_data)
    : ContentTypeTargetApiConfig(load_config(), api_data) {}

ContentTypeTargetApiConfig::ContentTypeTargetApiConfig(std::shared_ptr<const Json> configs,
                                                       const Json& api_data)
    : Config(std::move(configs), QStringLiteral("content")) {
    _register_property(api_data);
}
