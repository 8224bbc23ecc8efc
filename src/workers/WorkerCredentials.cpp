#include "workers/WorkerCredentials.h"

#include "core/Exceptions.h"
#include "core/SecretStore.h"
#include "core/Settings.h"

QString WorkerCredentials::openai_key() {
    const SecretLookup key = Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS));
    if (key.is_unknown())
        throw TextCompletionApiError("the keyring has not answered yet, so the key could not be read; "
                                     "try again in a moment");
    return QString::fromStdString(key.value);
}
