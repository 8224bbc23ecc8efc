#pragma once
#include "core/Json.h"
#include "generation/CompletionClient.h"
#include "generation/CompletionParams.h"
#include "generation/Generation.h"
#include "generation/TextQuery.h"
#include "generation/TokenUsage.h"

#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using CompletionResult = std::pair<Generation, TokenUsage>;

// Completes one composed text prompt with the OpenAI service and gives back
// the generated text with the tokens and price of the call.
//
// The OpenAI key is handed in by the caller (who read it from the credential
// store where waiting is allowed); nothing here reads settings or secrets. An
// instance lives on one thread.
class Completion {
  public:
    // The model id used when none is named (see CompletionModels).
    static const QString _default_model;
    // The defaults are CompletionParams' (one set for every completion).
    static constexpr int _default_max_tokens = CompletionParams::DEFAULT_MAX_TOKENS;
    static constexpr double _default_temperature = CompletionParams::DEFAULT_TEMPERATURE;
    static constexpr double _default_top_p = CompletionParams::DEFAULT_TOP_P;
    static constexpr double _default_frequency_penalty = CompletionParams::DEFAULT_FREQUENCY_PENALTY;
    static constexpr double _default_presence_penalty = CompletionParams::DEFAULT_PRESENCE_PENALTY;
    static constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT =
        CompletionParams::DEFAULT_REQUEST_TIMEOUT;

    // api_key: the OpenAI key; without one, complete() fails with TextCompletionApiError.
    explicit Completion(TextQuery prompt, const QString& api_key = {});

    const TextQuery& prompt() const { return _prompt; }
    void set_prompt(const TextQuery& prompt) { _prompt = prompt; }

    // The service model id.
    const QString& model() const { return _params.model; }
    // A model id, or an old short or retired name, which reads as the default
    // model. An empty name keeps the current model.
    void set_model(const QString& name);

    // The numeric setters take a number or a numeric text; a value that is
    // neither throws CompletionValueError.
    int max_tokens() const { return _params.max_tokens; }
    void set_max_tokens(const Json& value); // empty text or zero keeps the value
    double temperature() const { return _params.temperature; }
    void set_temperature(const Json& value); // limited to 0..1; zero is accepted
    double top_p() const { return _params.top_p; }
    void set_top_p(const Json& value); // empty text or zero keeps the value
    double frequency_penalty() const { return _params.frequency_penalty; }
    void set_frequency_penalty(const Json& value); // empty text or zero keeps the value
    double presence_penalty() const { return _params.presence_penalty; }
    void set_presence_penalty(const Json& value); // empty text or zero keeps the value

    const QString& api_key() const { return _params.api_key; }
    // Makes a new service client for the current model, temperature and this key.
    void set_api_key(const QString& key);
    // Where the requests go (the OpenAI service until set). A compatible
    // server is asked also without a key.
    const Provider& provider() const { return _params.provider; }
    void set_provider(const Provider& provider);
    // The service client; null while no key is set (and the provider is the OpenAI service).
    CompletionClient* llm() const { return _llm.get(); }

    std::chrono::milliseconds request_timeout() const { return _params.request_timeout; }
    void set_request_timeout(std::chrono::milliseconds timeout) { _params.request_timeout = timeout; }
    // Everything the next request is sent with.
    const CompletionParams& params() const { return _params; }

    // The last generation with the usage of the call, or nothing when the
    // request cannot be built (logged). Failures of the service raise the
    // TextCompletion errors; without a key, TextCompletionApiError.
    std::optional<CompletionResult> complete();

  private:
    TextQuery _prompt;
    CompletionParams _params;
    std::unique_ptr<CompletionClient> _llm;
};
