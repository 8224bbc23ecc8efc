#include "generation/CompletionClient.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/CompletionValueError.h"
#include "generation/OpenAiRefusal.h"
#include "generation/TextCompletionUnreachableError.h"
#include "net/HttpError.h"
#include "net/RetryingSender.h"

namespace {
[[noreturn]] void raise_unexpected_answer(const Json& answer, const std::string& key) {
    std::string message = OpenAiRefusal::without_key(OpenAiRefusal::service_message(answer), key);
    if (message.empty())
        message = "the answer of the OpenAI service is not a completion";
    throw TextCompletionOpenAiError(message);
}

bool is_whole_number(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

long long tokens_of(const Json& usage, const char* name) {
    return usage.contains(name) && is_whole_number(usage[name]) ? usage[name].get<long long>() : 0;
}
} // namespace

CompletionClient::CompletionClient(const CompletionParams& params) : _api_key(params.api_key) {
    set_params(params);
}

CompletionClient::CompletionClient(QString model_name_, double temperature_, QString api_key)
    : model_name(std::move(model_name_)), temperature(temperature_), _api_key(std::move(api_key)) {}

void CompletionClient::set_params(const CompletionParams& params) {
    model_name = params.model;
    temperature = params.temperature;
    max_tokens = params.max_tokens;
    top_p = params.top_p;
    frequency_penalty = params.frequency_penalty;
    presence_penalty = params.presence_penalty;
    request_timeout = params.request_timeout;
}

double CompletionClient::price_per_1k_tokens(const QString& model) {
    if (model == QLatin1String("text-davinci-003"))
        return 0.02;
    if (model == QLatin1String("text-curie-001"))
        return 0.002;
    if (model == QLatin1String("text-babbage-001"))
        return 0.0005;
    if (model == QLatin1String("text-ada-001"))
        return 0.0004;
    return 0.0;
}

Json CompletionClient::request_body(const QString& prompt) const {
    if (model_name.isEmpty())
        throw CompletionValueError("no model is chosen for the completion");
    if (prompt.isEmpty())
        throw CompletionValueError("the prompt to complete is empty");
    Json body = Json::object();
    body["model"] = model_name.toStdString();
    body["prompt"] = Json::array({prompt.toStdString()});
    body["temperature"] = temperature;
    body["max_tokens"] = max_tokens;
    body["top_p"] = top_p;
    body["frequency_penalty"] = frequency_penalty;
    body["presence_penalty"] = presence_penalty;
    return body;
}

HttpResponse CompletionClient::send(const Json& body) {
    _http.set_timeout(request_timeout);
    const HttpHeaders headers = {{"Authorization", "Bearer " + _api_key.toStdString()}};
    try {
        return RetryingSender("completion request").send([&] {
            return _http.post_json(HttpClient::openai_base_url() + "/completions", body, headers);
        });
    } catch (const HttpError& error) {
        const std::string message = OpenAiRefusal::without_key(error.message, _api_key.toStdString());
        if (error.kind == HttpError::Kind::InvalidRequest)
            throw CompletionValueError(message);
        if (error.is_timeout())
            throw TextCompletionTimeoutError(message);
        if (error.kind == HttpError::Kind::Connection)
            throw TextCompletionUnreachableError(message);
        throw TextCompletionOpenAiError(message);
    }
}

std::pair<Generation, TokenUsage> CompletionClient::complete(const QString& prompt) {
    return read_answer(send(request_body(prompt)), model_name, _api_key);
}

std::pair<Generation, TokenUsage>
CompletionClient::read_answer(const HttpResponse& response, const QString& model, const QString& api_key) {
    const Json answer = Json::parse(response.body, nullptr, false);
    const std::string key = api_key.toStdString();
    if (response.status < 200 || response.status >= 300)
        OpenAiRefusal::raise(response, answer, key, QStringLiteral("completion"), "OpenAI service");

    // The last generation of the one prompt, and the usage the service counted.
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
        answer["choices"].empty() || !answer.contains("usage") || !answer["usage"].is_object())
        raise_unexpected_answer(answer, key);
    const Json& choice = answer["choices"].back();
    const Json& usage = answer["usage"];
    if (!choice.is_object() || !choice.contains("text") || !choice["text"].is_string() ||
        !usage.contains("total_tokens") || !is_whole_number(usage["total_tokens"]))
        raise_unexpected_answer(answer, key);

    Generation generation;
    generation.text = QString::fromStdString(choice["text"].get<std::string>());
    if (choice.contains("finish_reason") && choice["finish_reason"].is_string())
        generation.finish_reason = QString::fromStdString(choice["finish_reason"].get<std::string>());
    TokenUsage counted;
    counted.prompt_tokens = tokens_of(usage, "prompt_tokens");
    counted.completion_tokens = tokens_of(usage, "completion_tokens");
    counted.total_tokens = tokens_of(usage, "total_tokens");
    counted.total_cost = static_cast<double>(counted.total_tokens) / 1000.0 * price_per_1k_tokens(model);
    return {generation, counted};
}
