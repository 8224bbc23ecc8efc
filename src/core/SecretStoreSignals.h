#pragma once
#include "core/SecretLookup.h"

#include <QObject>
#include <QString>

// Tells the interface thread that the credential store answered a read it
// asked for with SecretStore::request. Lives as long as the process.
class SecretStoreSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    void answered(const QString& name, const SecretLookup& lookup);
};
