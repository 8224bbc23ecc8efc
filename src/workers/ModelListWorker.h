#pragma once
#include "core/Provider.h"
#include "workers/WorkerSignals.h"

#include <QString>
#include <optional>
#include <utility>

// Gives the models the server offers, from the list kept in the data folder
// or, when force is set or the kept list is a day old or from another server,
// from the server (read on this worker's thread; a list never read is read
// on force only, so that opening the settings sends nothing unasked). Reports result(QStringList of model
// ids, empty when the server has no list) or error(text for the user), then finished().
// Start it with Jobs::start.
class ModelListWorker {
  public:
    // key: the key to ask with; a null key is read from the credential store here.
    explicit ModelListWorker(bool force_, QString key_ = QString()) : force(force_), key(std::move(key_)) {}

    void run();

    WorkerSignals signals;
    bool force = false;
    QString key;
    // The provider whose models are read; the one the settings name when unset.
    std::optional<Provider> provider;
};
