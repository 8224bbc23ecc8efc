#pragma once
#include <QString>

// The key of the current provider for a worker that was not handed one, read
// on the worker's own thread, where waiting for a slow credential store is allowed.
class WorkerCredentials {
  public:
    // The stored key; empty when none is stored. Raises TextCompletionApiError
    // with the user's words when the credential store has not answered in time.
    static QString openai_key();
};
