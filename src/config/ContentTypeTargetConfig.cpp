#include "config/ContentTypeTargetConfig.h"

#include "config/ContentTypeConfig.h"
#include "core/Logger.h"
#include "storage/TargetManager.h"

ContentTypeTargetConfig::ContentTypeTargetConfig(const std::shared_ptr<const ContentTypeConfig>& parent,
                                                 const QString& name, const Json& target_data)
    : Config(parent ? parent->_configs : load_config(), QStringLiteral("content")), _name(name),
      _parent(parent), _parent_name(parent ? parent->name : QString()), _api(_configs, Json::array()) {
    _register_property(target_data);
    if (!has_property(QStringLiteral("api")))
        logger().error(QStringLiteral("the target %1 of %2 has no api").arg(_name, _parent_name));
    _api = _get_api(property(QStringLiteral("api")));
}

ContentTypeTargetApiConfig ContentTypeTargetConfig::_get_api(const Json& api_data) const {
    return ContentTypeTargetApiConfig(_configs, api_data);
}

std::vector<std::shared_ptr<TargetManager>> ContentTypeTargetConfig::_targets() const {
    std::vector<std::shared_ptr<TargetManager>> documents;
    for (const File& entry : TargetManager::get_files(_parent_name, _name))
        documents.push_back(std::make_shared<TargetManager>(entry.path));
    return documents;
}

std::shared_ptr<TargetManager> ContentTypeTargetConfig::_target(const QString& file) const {
    for (const File& entry : TargetManager::get_files(_parent_name, _name)) {
        if (entry.name == file)
            return std::make_shared<TargetManager>(entry.path);
    }
    return nullptr;
}

PublishingRegistry::ClientFactory ContentTypeTargetConfig::_get_api_class() const {
    return PublishingRegistry::instance().resolve_client(_name);
}

PublishingRegistry::WorkerFactory ContentTypeTargetConfig::_get_worker_class() const {
    return PublishingRegistry::instance().resolve_worker(_name);
}
