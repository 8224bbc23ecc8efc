#pragma once
#include "core/Provider.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>

// The models a server offers (GET {base}/models), kept in the data folder as
// models.json with the time it was read and the server it came from, so the
// settings can offer a choice without asking the server each time. A server
// without a list (404, or an empty one) gives an empty list: the user then
// types the model's name. The list also keeps the shutdown dates the server
// gives (see ModelShutdowns). Reading the server blocks: do it on a worker.
class ModelList {
  public:
    // The field of a model entry that holds the day it shuts down.
    static constexpr const char* SHUTDOWN_KEY = "shutdown_date";
    // A list older than this is read again from the server.
    static constexpr std::chrono::hours MAX_AGE{24};

    static QString file_path();
    // The list kept in the data folder; an empty one when there is none (or it cannot be read).
    static ModelList load();
    // Asks the server at base_url with key (no Authorization header when it is
    // empty). Raises the completion errors of OpenAiRefusal when the server
    // refuses, KeyNotSentError when base_url would carry the key unprotected.
    static ModelList fetch(const QString& key, const std::string& base_url);
    // The kept list when it is fresh and from that server, else the server's (then kept).
    // force reads the server whatever the age. error receives why keeping it failed.
    static ModelList current(const QString& key, bool force, QString* error = nullptr);
    // The same for the server of provider.
    static ModelList current(const Provider& provider, const QString& key, bool force,
                             QString* error = nullptr);

    // Writes the list to file_path(); false with error set when it could not.
    bool save(QString* error = nullptr) const;
    // True when the list is older than MAX_AGE at now, was never read, or came from another server.
    bool is_stale(const QDateTime& now, const std::string& base_url) const;

    QStringList models;
    // The day each model shuts down, for those the server gave one.
    QHash<QString, QDate> shutdowns;
    QDateTime read_at; // UTC; invalid when never read
    QString base_url;
};
