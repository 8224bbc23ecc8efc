#pragma once
#include "core/Json.h"
#include "generation/CompletionClient.h"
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
// Each instance reads the OpenAI key from the settings when it is built, so a
// key stored meanwhile is used by the next instance. An instance lives on one
// thread.
class Completion {
  public:
    // Short model name to service model id, in the order the settings show them.
    static const std::vector<std::pair<QString, QString>> _OPENAI_MODELS;
    static const QString _default_model;
    static constexpr int _default_max_tokens = 2500;
    static constexpr double _default_temperature = 0.8;
    static constexpr double _default_top_p = 1.0;
    static constexpr double _default_frequency_penalty = 0.0;
    static constexpr double _default_presence_penalty = 0.0;
    // A call that takes longer than this is abandoned as a time-out.
    static constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{300000};

    explicit Completion(TextQuery prompt);

    const TextQuery& prompt() const { return _prompt; }
    void set_prompt(const TextQuery& prompt) { _prompt = prompt; }

    // The service model id; null after a short name that is not in the table.
    const QString& model() const { return _model; }
    // An empty name keeps the current model.
    void set_model(const QString& short_name);

    // The numeric setters take a number or a numeric text; a value that is
    // neither throws CompletionValueError.
    int max_tokens() const { return _max_tokens; }
    void set_max_tokens(const Json& value); // empty text or zero keeps the value
    double temperature() const { return _temperature; }
    void set_temperature(const Json& value); // limited to 0..1; zero is accepted
    double top_p() const { return _top_p; }
    void set_top_p(const Json& value); // empty text or zero keeps the value
    double frequency_penalty() const { return _frequency_penalty; }
    void set_frequency_penalty(const Json& value); // empty text or zero keeps the value
    double presence_penalty() const { return _presence_penalty; }
    void set_presence_penalty(const Json& value); // empty text or zero keeps the value

    const QString& api_key() const { return _api_key; }
    // Makes a new service client for the current model, temperature and this key.
    void set_api_key(const QString& key);
    // The service client; null while no key is set.
    CompletionClient* llm() const { return _llm.get(); }

    std::chrono::milliseconds request_timeout() const { return _request_timeout; }
    void set_request_timeout(std::chrono::milliseconds timeout) { _request_timeout = timeout; }

    // The last generation with the usage of the call, or nothing when the
    // request cannot be built (logged). Failures of the service raise the
    // TextCompletion errors; without a key, TextCompletionApiError.
    std::optional<CompletionResult> complete();

    // The service id of a short model name, or null text when there is none.
    static QString model_id(const QString& short_name);

  private:
    TextQuery _prompt;
    QString _model;
    int _max_tokens = _default_max_tokens;
    double _temperature = _default_temperature;
    double _top_p = _default_top_p;
    double _frequency_penalty = _default_frequency_penalty;
    double _presence_penalty = _default_presence_penalty;
    QString _api_key;
    std::unique_ptr<CompletionClient> _llm;
    std::chrono::milliseconds _request_timeout = DEFAULT_REQUEST_TIMEOUT;
};
