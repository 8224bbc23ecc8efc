#pragma once
#include "core/Json.h"

#include <QObject>
#include <QRunnable>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The table from a plug-in name to the publishing client or worker it provides.
// A target's plug-ins are found by name, so a new target needs only its
// configuration entry and a client and worker registered under these names:
//   client: the target's name lower-cased + "_api"      (wordpress -> wordpress_api, WordpressApi)
//   worker: the target's name as written + "_worker"   (wordpress -> wordpress_worker, WordpressWorker)
// The class name is the plug-in name title-cased, then joined by snake_to_camel.
//
// Plug-ins register once at start-up, before the first publish. Register from
// code that start-up calls: a static registration object in a static library
// is dropped by the linker when nothing refers to its file.
class PublishingRegistry {
  public:
    // Makes a client for one target document (the map of its fields).
    using ClientFactory = std::function<std::unique_ptr<QObject>(const Json& target)>;
    // Makes the publishing worker for a workspace (parent), with the target's client factory.
    using WorkerFactory =
        std::function<std::unique_ptr<QRunnable>(QObject* parent, const ClientFactory& content_class)>;

    static PublishingRegistry& instance();

    // A later registration under the same plug-in name replaces the earlier one.
    void register_client(const QString& plugin_name, const QString& class_name, ClientFactory factory);
    void register_worker(const QString& plugin_name, const QString& class_name, WorkerFactory factory);

    // Raise ContentTypeConfigFileNotFound when no plug-in has the expected name,
    // and ContentTypeConfigClassNotFoundException when it does not provide the
    // expected class (or provides a worker where a client is expected, or the reverse).
    ClientFactory resolve_client(const QString& target_name) const;
    WorkerFactory resolve_worker(const QString& target_name) const;

    static QString client_plugin_name(const QString& target_name);
    static QString worker_plugin_name(const QString& target_name);
    static QString plugin_class_name(const QString& plugin_name);
    // In each run of letters, the first upper-cased and the rest lower-cased.
    static QString title_case(const QString& text);

  private:
    PublishingRegistry() = default;
    enum class Kind { Client, Worker };
    struct Entry {
        QString class_name;
        Kind kind;
        ClientFactory client;
        WorkerFactory worker;
    };
    Entry find(const QString& plugin_name, Kind kind) const;

    mutable std::mutex _mutex;
    std::map<QString, Entry> _entries;
};
