#pragma once
#include "config/Config.h"
#include "config/ContentTypeTargetApiConfig.h"
#include "config/PublishingRegistry.h"

#include <memory>
#include <vector>

class ContentTypeConfig;
class TargetManager;

// One publishing target of a content type (e.g. "wordpress"): its registered
// properties, its api fields, its saved configurations (target documents in
// D/{type}/targets/{target}) and its publishing client and worker.
class ContentTypeTargetConfig : public Config {
  public:
    ContentTypeTargetConfig(const std::shared_ptr<const ContentTypeConfig>& parent, const QString& name,
                            const Json& target_data);

    // The target documents, in the order the folder lists them (the folder is made when missing).
    std::vector<std::shared_ptr<TargetManager>> _targets() const;
    // The target document of that name; null when none.
    std::shared_ptr<TargetManager> _target(const QString& file) const;
    ContentTypeTargetApiConfig _get_api(const Json& api_data) const;

    // Resolved through PublishingRegistry; both raise its two errors.
    PublishingRegistry::ClientFactory _get_api_class() const;
    PublishingRegistry::WorkerFactory _get_worker_class() const;

    QString _name;
    // The content type; it may be gone when the caller dropped it, hence _parent_name.
    std::weak_ptr<const ContentTypeConfig> _parent;
    QString _parent_name;
    ContentTypeTargetApiConfig _api;
};
