#include "generation/CompletionClient.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/ChatStreamReader.h"
#include "generation/CompletionModels.h"
#include "generation/CompletionValueError.h"
#include "generation/OpenAiRefusal.h"
#include "generation/PriceTable.h"
#include "generation/ProviderAddress.h"
#include "generation/RefusedParameters.h"
#include "generation/TextCompletionModelError.h"
#include "generation/TextCompletionRefusedError.h"
#include "generation/TextCompletionUnreachableError.h"
#include "generation/TextStream.h"
#include "net/HttpError.h"
#include "net/RetryingSender.h"
#include "net/ServerSentEvents.h"

#include <optional>
#include <set>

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

std::string text_field(const Json& object, const char* name) {
    return object.is_object() && object.contains(name) && object[name].is_string()
               ? object[name].get<std::string>()
               : std::string();
}

const Json& error_of(const Json& answer) {
    static const Json none = Json::object();
    return answer.is_object() && answer.contains("error") && answer["error"].is_object() ? answer["error"]
                                                                                         : none;
}

// The sampling parameter a 400 says the model does not take, if that is what it says.
std::optional<std::string> refused_parameter(const HttpResponse& response) {
    if (response.status != 400)
        return std::nullopt;
    const Json answer = Json::parse(response.body, nullptr, false);
    const Json& error = error_of(answer);
    const std::string code = text_field(error, "code");
    const std::string param = text_field(error, "param");
    static const std::set<std::string> droppable = {
        "temperature",           "top_p",  "frequency_penalty", "presence_penalty", "max_tokens",
        "max_completion_tokens", "stream", "stream_options"};
    if ((code == "unsupported_parameter" || code == "unsupported_value") && droppable.count(param) > 0)
        return param;
    return std::nullopt;
}

// An unknown or retired model: 404 model_not_found, or a refusal whose message says so.
bool is_model_refusal(long status, const Json& answer) {
    const Json& error = error_of(answer);
    if (text_field(error, "code") == "model_not_found")
        return status == 400 || status == 404;
    if (status != 400 && status != 404)
        return false;
    const QString message = QString::fromStdString(text_field(error, "message")).toLower();
    return message.contains(QLatin1String("model")) && (message.contains(QLatin1String("does not exist")) ||
                                                        message.contains(QLatin1String("deprecated")) ||
                                                        message.contains(QLatin1String("decommissioned")) ||
                                                        message.contains(QLatin1String("not found")));
}

// The text of a legacy completion choice.
QString legacy_text(const Json& choice, const Json& answer, const std::string& key) {
    if (!choice.is_object() || !choice.contains("text") || !choice["text"].is_string())
        raise_unexpected_answer(answer, key);
    return QString::fromStdString(choice["text"].get<std::string>());
}

// The assistant's message of a chat choice; a refusal in its place is raised.
QString chat_text(const Json& choice, const Json& answer, const std::string& key) {
    if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
        raise_unexpected_answer(answer, key);
    const Json& message = choice["message"];
    const std::string refusal = text_field(message, "refusal");
    if (!refusal.empty())
        throw TextCompletionRefusedError(refusal);
    if (!message.contains("content") || !message["content"].is_string())
        raise_unexpected_answer(answer, key);
    return QString::fromStdString(message["content"].get<std::string>());
}
} // namespace

CompletionClient::CompletionClient(const CompletionParams& params)
    : _api_key(params.api_key), _provider(params.provider) {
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

std::string CompletionClient::base_url() const {
    return ProviderAddress::base_url(_provider);
}

Json CompletionClient::request_body(const QString& prompt, bool chat, bool stream) const {
    if (model_name.isEmpty())
        throw CompletionValueError("no model is chosen for the completion");
    if (prompt.isEmpty())
        throw CompletionValueError("the prompt to complete is empty");
    Json body = Json::object();
    body["model"] = model_name.toStdString();
    if (chat) {
        Json message = Json::object();
        message["role"] = "user";
        message["content"] = prompt.toStdString();
        body["messages"] = Json::array({message});
    } else {
        body["prompt"] = Json::array({prompt.toStdString()});
    }
    // The hosted chat service takes the newer name of the limit; the legacy endpoint and
    // compatible servers know max_tokens only.
    const char* limit = chat && is_hosted() ? "max_completion_tokens" : "max_tokens";
    const std::pair<const char*, Json> options[] = {{"temperature", temperature},
                                                    {limit, max_tokens},
                                                    {"top_p", top_p},
                                                    {"frequency_penalty", frequency_penalty},
                                                    {"presence_penalty", presence_penalty}};
    const RefusedParameters& refused = RefusedParameters::instance();
    for (const auto& [name, value] : options) {
        if (!refused.refuses(model_name, name))
            body[name] = value;
    }
    if (stream) {
        body["stream"] = true;
        // The count of the tokens comes in a last chunk only when asked for.
        if (!refused.refuses(model_name, "stream_options"))
            body["stream_options"] = Json{{"include_usage", true}};
    }
    return body;
}

bool CompletionClient::streams() const {
    return TextStream::wanted() && !RefusedParameters::instance().refuses(model_name, "stream");
}

HttpResponse CompletionClient::send(const std::string& path, const Json& body, ChatStreamReader* reader) {
    _http.set_timeout(request_timeout);
    const HttpHeaders headers = ProviderAddress::auth_headers(_api_key, base_url());
    const std::string url = base_url() + path;
    try {
        return RetryingSender("completion request").send([&] {
            if (!reader)
                return _http.post_json(url, body, headers);
            return post_streamed(url, body, headers, *reader);
        });
    } catch (const HttpError& error) {
        raise_unanswered(error, _api_key);
    }
}

void CompletionClient::raise_unanswered(const HttpError& error, const QString& api_key) {
    const std::string message = OpenAiRefusal::without_key(error.message, api_key.toStdString());
    if (error.kind == HttpError::Kind::InvalidRequest)
        throw CompletionValueError(message);
    if (error.is_timeout())
        throw TextCompletionTimeoutError(message);
    if (error.kind == HttpError::Kind::Connection)
        throw TextCompletionUnreachableError(message);
    throw TextCompletionOpenAiError(message);
}

std::pair<std::string, Json> CompletionClient::request_for(const QString& prompt) const {
    const bool chat = !CompletionModels::is_completions_only(model_name);
    return {chat ? "/chat/completions" : "/completions", request_body(prompt, chat, false)};
}

HttpResponse CompletionClient::post_streamed(const std::string& url, const Json& body,
                                             const HttpHeaders& headers, ChatStreamReader& reader) {
    reader = ChatStreamReader(_api_key.toStdString());
    ServerSentEvents events;
    bool told = false;
    const HttpClient::StreamSink sink = [&](const char* bytes, std::size_t size) {
        for (const std::string& data : events.feed(bytes, size)) {
            const QString piece = reader.take(data);
            if (!piece.isEmpty()) {
                told = true;
                TextStream::tell(piece);
            }
        }
    };
    try {
        return _http.post_json_streamed(url, body, headers, sink);
    } catch (const HttpError& error) {
        // Text already shown is not written a second time by a retry.
        if (told && error.kind == HttpError::Kind::Connection)
            throw TextCompletionUnreachableError(
                "the connection was lost while the text was written: " +
                OpenAiRefusal::without_key(error.message, _api_key.toStdString()));
        throw;
    }
}

std::pair<Generation, TokenUsage> CompletionClient::complete(const QString& prompt) {
    const bool chat = !CompletionModels::is_completions_only(model_name);
    const std::string path = chat ? "/chat/completions" : "/completions";
    ChatStreamReader reader(_api_key.toStdString());
    const auto attempt = [&] {
        const bool stream = streams();
        return send(path, request_body(prompt, chat, stream), stream ? &reader : nullptr);
    };
    HttpResponse response = attempt();
    // Once per call: the model may refuse one more parameter, which the next call then leaves out.
    if (const std::optional<std::string> refused = refused_parameter(response)) {
        logger().warning(
            QStringLiteral("the model %1 does not take %2: sending the completion again without it")
                .arg(model_name, QString::fromStdString(*refused)));
        RefusedParameters::instance().remember(model_name, *refused);
        response = attempt();
        if (const std::optional<std::string> again = refused_parameter(response))
            RefusedParameters::instance().remember(model_name, *again);
    }
    if (response.streamed)
        return read_stream(reader, model_name, is_hosted());
    return read_answer(response, model_name, _api_key, chat, is_hosted());
}

std::pair<Generation, TokenUsage> CompletionClient::read_stream(const ChatStreamReader& reader,
                                                                const QString& model, bool hosted) {
    if (!reader.ended())
        throw TextCompletionUnreachableError("the answer of the service stopped before its end");
    const Generation generation = reader.generation();
    if (!reader.usage().is_object())
        logger().warning(QStringLiteral("the server did not count the tokens of the streamed completion "
                                        "with %1: the call is recorded without tokens")
                             .arg(model));
    return {generation, counted_usage(reader.usage(), model, hosted)};
}

TokenUsage CompletionClient::counted_usage(const Json& usage, const QString& model, bool hosted) {
    TokenUsage counted = TokenUsage::from_service(usage);
    PriceTable::price_call(model, hosted, counted);
    return counted;
}

std::pair<Generation, TokenUsage> CompletionClient::read_answer(const HttpResponse& response,
                                                                const QString& model, const QString& api_key,
                                                                bool chat, bool hosted) {
    const Json answer = Json::parse(response.body, nullptr, false);
    const std::string key = api_key.toStdString();
    if (response.status < 200 || response.status >= 300) {
        const std::string message = OpenAiRefusal::without_key(OpenAiRefusal::service_message(answer), key);
        if (is_model_refusal(response.status, answer)) {
            logger().error(QStringLiteral("the service refused the model %1: %2")
                               .arg(model, QString::fromStdString(message)));
            throw TextCompletionModelError(model, message);
        }
        OpenAiRefusal::raise(response, answer, key, QStringLiteral("completion"), "OpenAI service");
    }

    // The last generation of the one prompt, and the usage the service counted.
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() ||
        answer["choices"].empty() || !answer.contains("usage") || !answer["usage"].is_object())
        raise_unexpected_answer(answer, key);
    const Json& choice = answer["choices"].back();
    const Json& usage = answer["usage"];
    if (!usage.contains("total_tokens") || !is_whole_number(usage["total_tokens"]))
        raise_unexpected_answer(answer, key);

    Generation generation;
    generation.text = chat ? chat_text(choice, answer, key) : legacy_text(choice, answer, key);
    if (choice.contains("finish_reason") && choice["finish_reason"].is_string())
        generation.finish_reason = QString::fromStdString(choice["finish_reason"].get<std::string>());
    return {generation, counted_usage(usage, model, hosted)};
}
