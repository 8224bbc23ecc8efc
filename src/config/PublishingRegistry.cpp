#include "config/PublishingRegistry.h"

#include "core/Exceptions.h"
#include "core/Utils.h"

PublishingRegistry& PublishingRegistry::instance() {
    static PublishingRegistry registry;
    return registry;
}

void PublishingRegistry::register_client(const QString& plugin_name, const QString& class_name,
                                         ClientFactory factory) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries[plugin_name] = Entry{class_name, Kind::Client, std::move(factory), {}};
}

void PublishingRegistry::register_worker(const QString& plugin_name, const QString& class_name,
                                         WorkerFactory factory) {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries[plugin_name] = Entry{class_name, Kind::Worker, {}, std::move(factory)};
}

QString PublishingRegistry::title_case(const QString& text) {
    QString result = text;
    bool after_letter = false;
    for (QChar& c : result) {
        if (c.isLetter()) {
            c = after_letter ? c.toLower() : c.toUpper();
            after_letter = true;
        } else {
            after_letter = false;
        }
    }
    return result;
}

QString PublishingRegistry::client_plugin_name(const QString& target_name) {
    return target_name.toLower() + QStringLiteral("_api");
}

QString PublishingRegistry::worker_plugin_name(const QString& target_name) {
    return target_name + QStringLiteral("_worker");
}

QString PublishingRegistry::plugin_class_name(const QString& plugin_name) {
    return snake_to_camel(title_case(plugin_name));
}

PublishingRegistry::Entry PublishingRegistry::find(const QString& plugin_name, Kind kind) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto found = _entries.find(plugin_name);
    if (found == _entries.end())
        throw ContentTypeConfigFileNotFound(to_std(plugin_name));
    const Entry& entry = found->second;
    const bool has_factory = kind == Kind::Client ? bool(entry.client) : bool(entry.worker);
    if (entry.kind != kind || entry.class_name != plugin_class_name(plugin_name) || !has_factory)
        throw ContentTypeConfigClassNotFoundException(to_std(plugin_name));
    return entry;
}

PublishingRegistry::ClientFactory PublishingRegistry::resolve_client(const QString& target_name) const {
    return find(client_plugin_name(target_name), Kind::Client).client;
}

PublishingRegistry::WorkerFactory PublishingRegistry::resolve_worker(const QString& target_name) const {
    return find(worker_plugin_name(target_name), Kind::Worker).worker;
}
