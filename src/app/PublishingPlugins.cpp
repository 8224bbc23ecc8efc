#include "app/PublishingPlugins.h"

#include "config/PublishingRegistry.h"
#include "publishing/WordpressApi.h"
#include "workers/WordpressWorker.h"

void PublishingPlugins::register_all() {
    PublishingRegistry& registry = PublishingRegistry::instance();
    registry.register_client(QStringLiteral("wordpress_api"), QStringLiteral("WordpressApi"),
                             [](const Json& target) { return std::make_unique<WordpressApi>(target); });
    registry.register_worker(QStringLiteral("wordpress_worker"), QStringLiteral("WordpressWorker"),
                             [](QObject* parent, const PublishingRegistry::ClientFactory& content_class) {
                                 return std::make_unique<WordpressWorker>(parent, content_class);
                             });
}
