#pragma once
#include "generation/CompletionParams.h"
#include "generation/Generation.h"
#include "generation/TokenUsage.h"
#include "net/HttpClient.h"
#include "net/HttpError.h"

#include <QString>
#include <chrono>
#include <string>
#include <utility>

class ChatStreamReader;

// The client of the OpenAI text completion service: sends one prompt with the
// sampling parameters set on it, and counts and prices the tokens of the call.
//
// Chat models get the prompt as the one user message of POST {base}/chat/completions;
// completions-only models get it at POST {base}/completions. The hosted service
// is sent max_completion_tokens, any other (compatible) server max_tokens. A
// sampling parameter the model refuses is dropped and the call sent once more;
// the model is remembered (RefusedParameters) and later calls leave it out.
//
// Inside a TextStream scope the call asks to stream (server-sent events, with
// the usage in the last chunk) and tells each piece of text as it arrives; a
// server that answers in one piece is read as a plain answer. A stream cut
// after text was told is not sent again (TextCompletionUnreachableError).
//
// Failures of the service call are raised as the completion errors:
// 401 and 403 as TextCompletionApiError; a time-out as TextCompletionTimeoutError;
// an unknown or retired model as TextCompletionModelError;
// 400, 404 and 422 as TextCompletionInvalidRequestError; 429, 5xx, any other
// refusal, an answer that is not the expected JSON and a failed connection as
// TextCompletionOpenAiError. Each carries the service's own error message when
// it sent one, with the key masked wherever the service quoted it. A request
// that cannot be built raises CompletionValueError. A key is not sent where
// Provider refuses it (plain http to another computer): KeyNotSentError says
// so, and no request is made. Without a key no Authorization header is sent.
class CompletionClient {
  public:
    // The parameters and key of every request; unset ones are CompletionParams' defaults.
    explicit CompletionClient(const CompletionParams& params);
    CompletionClient(QString model_name_, double temperature_, QString api_key);

    // Takes every parameter but the key and the provider, which stay those the client was made with.
    void set_params(const CompletionParams& params);

    // Sent with every request. A null model name cannot be sent.
    QString model_name;
    double temperature = CompletionParams::DEFAULT_TEMPERATURE;
    int max_tokens = CompletionParams::DEFAULT_MAX_TOKENS;
    double top_p = CompletionParams::DEFAULT_TOP_P;
    double frequency_penalty = CompletionParams::DEFAULT_FREQUENCY_PENALTY;
    double presence_penalty = CompletionParams::DEFAULT_PRESENCE_PENALTY;
    std::chrono::milliseconds request_timeout = CompletionParams::DEFAULT_REQUEST_TIMEOUT;

    std::pair<Generation, TokenUsage> complete(const QString& prompt);

    // Reads the service's answer to one completion request: the generation and
    // its usage split and priced for model (PriceTable), or the completion error of the refusal or of
    // an answer that is not a completion, with api_key masked in its message.
    // hosted: the answer is the hosted service's (a compatible server costs 0).
    static std::pair<Generation, TokenUsage> read_answer(const HttpResponse& response, const QString& model,
                                                         const QString& api_key, bool chat = false,
                                                         bool hosted = true);

    // The path ("/chat/completions" or "/completions") and the body of this
    // prompt's request, unstreamed, as complete() would send it.
    std::pair<std::string, Json> request_for(const QString& prompt) const;
    // The completion error of a request that got no answer (a failed
    // connection, a time-out, a cancel), with the key masked in its message.
    [[noreturn]] static void raise_unanswered(const HttpError& error, const QString& api_key);

    // Whether requests go to the hosted service rather than a compatible server.
    bool is_hosted() const { return _provider.is_hosted(); }
    // The address requests go to: the provider's, where HttpClient places the
    // OpenAI service for the hosted one.
    std::string base_url() const;

    // The token split the service counted in a usage object, priced for model
    // (PriceTable); nothing counted when usage is not an object.
    static TokenUsage counted_usage(const Json& usage, const QString& model, bool hosted);

  private:
    Json request_body(const QString& prompt, bool chat, bool stream) const;
    // Whether this call is streamed: a TextStream listens and the model takes it.
    bool streams() const;
    // The one place a request is sent (and where sending is retried); a
    // streamed answer is read into reader as it arrives.
    HttpResponse send(const std::string& path, const Json& body, ChatStreamReader* reader);
    HttpResponse post_streamed(const std::string& url, const Json& body, const HttpHeaders& headers,
                               ChatStreamReader& reader);
    static std::pair<Generation, TokenUsage> read_stream(const ChatStreamReader& reader, const QString& model,
                                                         bool hosted);

    QString _api_key;
    Provider _provider;
    HttpClient _http;
};
