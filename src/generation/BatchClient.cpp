#include "generation/BatchClient.h"

#include "core/Logger.h"
#include "generation/CompletionValueError.h"
#include "generation/OpenAiRefusal.h"
#include "generation/ProviderAddress.h"
#include "generation/TextCompletionRefusedError.h"
#include "net/HttpError.h"
#include "net/MultipartFile.h"
#include "net/RetryingSender.h"

#include <QSet>
#include <array>
#include <sstream>

namespace {
// The service's batch states, by their names.
const std::array<std::pair<const char*, BatchClient::State>, 8> STATES = {
    {{"validating", BatchClient::State::Validating},
     {"in_progress", BatchClient::State::InProgress},
     {"finalizing", BatchClient::State::Finalizing},
     {"completed", BatchClient::State::Completed},
     {"failed", BatchClient::State::Failed},
     {"expired", BatchClient::State::Expired},
     {"cancelling", BatchClient::State::Cancelling},
     {"cancelled", BatchClient::State::Cancelled}}};

QString text_of(const Json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? QString::fromStdString(object[key].get<std::string>())
               : QString();
}

int count_of(const Json& counts, const char* key) {
    return counts.is_object() && counts.contains(key) && counts[key].is_number_integer()
               ? counts[key].get<int>()
               : 0;
}

// The first of the batch's own errors (a refused file names its line).
QString batch_error(const Json& batch) {
    if (!batch.contains("errors") || !batch["errors"].is_object())
        return {};
    const Json& data = batch["errors"].value("data", Json::array());
    if (!data.is_array() || data.empty())
        return {};
    QString message = text_of(data.front(), "message");
    if (data.front().contains("line") && data.front()["line"].is_number_integer())
        message += QStringLiteral(" (line %1)").arg(data.front()["line"].get<int>());
    return message;
}
} // namespace

bool BatchClient::Status::is_final() const {
    return state == State::Completed || state == State::Failed || state == State::Expired ||
           state == State::Cancelled;
}

bool BatchClient::Status::has_results() const {
    return is_final() && state != State::Failed && (!output_file_id.isEmpty() || !error_file_id.isEmpty());
}

BatchClient::BatchClient(const CompletionParams& params) : _params(params), _bodies(params) {
    _http.set_timeout(params.request_timeout);
}

BatchClient::State BatchClient::state_of(const std::string& text) {
    for (const auto& [name, state] : STATES) {
        if (text == name)
            return state;
    }
    // A state this version does not know is still under way.
    return State::InProgress;
}

BatchClient::Status BatchClient::status_of(const Json& batch) {
    Status status;
    status.id = text_of(batch, "id");
    status.state = state_of(text_of(batch, "status").toStdString());
    status.endpoint = text_of(batch, "endpoint");
    const Json counts = batch.is_object() ? batch.value("request_counts", Json::object()) : Json::object();
    status.total = count_of(counts, "total");
    status.completed = count_of(counts, "completed");
    status.failed = count_of(counts, "failed");
    status.output_file_id = text_of(batch, "output_file_id");
    status.error_file_id = text_of(batch, "error_file_id");
    status.error = batch_error(batch);
    return status;
}

std::string BatchClient::url(const std::string& path) const {
    return _bodies.base_url() + path;
}

Json BatchClient::call(const char* what, const std::function<HttpResponse()>& send) {
    HttpResponse response;
    try {
        response = RetryingSender(what).send(send);
    } catch (const HttpError& error) {
        CompletionClient::raise_unanswered(error, _params.api_key);
    }
    const Json answer = Json::parse(response.body, nullptr, false);
    if (response.status < 200 || response.status >= 300)
        OpenAiRefusal::raise(response, answer, _params.api_key.toStdString(), QString::fromLatin1(what),
                             "OpenAI service");
    return answer;
}

Json BatchClient::request_line(const Request& request) {
    _bodies.model_name = request.model.isEmpty() ? _params.model : request.model;
    const auto [path, body] = _bodies.request_for(request.prompt);
    Json line = Json::object();
    line["custom_id"] = request.custom_id.toStdString();
    line["method"] = "POST";
    line["url"] = "/v1" + path;
    line["body"] = body;
    return line;
}

std::string BatchClient::upload(const std::string& jsonl) {
    MultipartFile file;
    file.file_name = "requests.jsonl";
    file.mime_type = "application/jsonl";
    file.data = jsonl;
    const HttpHeaders headers = ProviderAddress::auth_headers(_params.api_key, _bodies.base_url());
    const Json answer = call("batch file upload", [&] {
        return _http.post_multipart(url("/files"), {{"purpose", "batch"}}, file, headers);
    });
    const QString id = text_of(answer, "id");
    if (id.isEmpty())
        throw TextCompletionRefusedError("the service took the batch file but named no file id");
    return id.toStdString();
}

BatchClient::Status BatchClient::submit(const std::vector<Request>& requests) {
    if (requests.empty())
        throw CompletionValueError("a batch needs at least one request");
    std::string jsonl;
    std::string endpoint;
    QSet<QString> ids;
    for (const Request& request : requests) {
        if (ids.contains(request.custom_id))
            throw CompletionValueError("two requests of the batch have the id " +
                                       request.custom_id.toStdString());
        ids.insert(request.custom_id);
        const Json line = request_line(request);
        if (!endpoint.empty() && line["url"] != endpoint)
            throw CompletionValueError(
                "a batch goes to one endpoint: chat and completions-only models are sent "
                "in batches of their own");
        endpoint = line["url"].get<std::string>();
        jsonl += line.dump() + '\n';
    }
    const std::string file_id = upload(jsonl);
    Json body = Json::object();
    body["input_file_id"] = file_id;
    body["endpoint"] = endpoint;
    body["completion_window"] = COMPLETION_WINDOW;
    const HttpHeaders headers = ProviderAddress::auth_headers(_params.api_key, _bodies.base_url());
    const Status created =
        status_of(call("batch creation", [&] { return _http.post_json(url("/batches"), body, headers); }));
    logger().info(QStringLiteral("batch %1 created with %2 request(s)").arg(created.id).arg(requests.size()));
    return created;
}

BatchClient::Status BatchClient::status(const QString& batch_id) {
    const HttpHeaders headers = ProviderAddress::auth_headers(_params.api_key, _bodies.base_url());
    return status_of(
        call("batch status", [&] { return _http.get(url("/batches/" + batch_id.toStdString()), headers); }));
}

BatchClient::Status BatchClient::cancel(const QString& batch_id) {
    const HttpHeaders headers = ProviderAddress::auth_headers(_params.api_key, _bodies.base_url());
    return status_of(call("batch cancel", [&] {
        return _http.post_json(url("/batches/" + batch_id.toStdString() + "/cancel"), Json::object(),
                               headers);
    }));
}

std::string BatchClient::file_content(const QString& file_id) {
    const HttpHeaders headers = ProviderAddress::auth_headers(_params.api_key, _bodies.base_url());
    HttpResponse response;
    try {
        response = RetryingSender("batch results").send([&] {
            return _http.get(url("/files/" + file_id.toStdString() + "/content"), headers);
        });
    } catch (const HttpError& error) {
        CompletionClient::raise_unanswered(error, _params.api_key);
    }
    if (response.status < 200 || response.status >= 300)
        OpenAiRefusal::raise(response, Json::parse(response.body, nullptr, false),
                             _params.api_key.toStdString(), QStringLiteral("batch results"),
                             "OpenAI service");
    return response.body;
}

std::vector<BatchClient::Result> BatchClient::results(const Status& status) {
    std::vector<Result> results;
    const bool chat = status.endpoint.endsWith(QLatin1String("/chat/completions"));
    for (const QString& file_id : {status.output_file_id, status.error_file_id}) {
        if (!file_id.isEmpty())
            read_lines(file_content(file_id), chat, results);
    }
    return results;
}

void BatchClient::read_lines(const std::string& jsonl, bool chat, std::vector<Result>& results) const {
    std::istringstream lines(jsonl);
    std::string text;
    while (std::getline(lines, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const Json line = Json::parse(text, nullptr, false);
        if (!line.is_object() || text_of(line, "custom_id").isEmpty()) {
            logger().warning(QStringLiteral("a line of the batch results is not a result and was skipped"));
            continue;
        }
        results.push_back(read_line(line, chat));
    }
}

BatchClient::Result BatchClient::read_line(const Json& line, bool chat) const {
    Result result;
    result.custom_id = text_of(line, "custom_id");
    if (line.contains("error") && line["error"].is_object()) {
        result.error = text_of(line["error"], "message");
        if (result.error.isEmpty())
            result.error = QStringLiteral("the service gave no text for this request");
        return result;
    }
    const Json response = line.value("response", Json::object());
    HttpResponse answer;
    answer.status = response.is_object() ? response.value("status_code", 0L) : 0L;
    answer.body = response.is_object() && response.contains("body") ? response["body"].dump() : std::string();
    const QString model = text_of(response.value("body", Json::object()), "model");
    try {
        auto [generation, usage] = CompletionClient::read_answer(
            answer, model.isEmpty() ? _params.model : model, _params.api_key, chat, _bodies.is_hosted());
        usage.total_cost *= PRICE_FACTOR;
        result.text = generation.text;
        result.finish_reason = generation.finish_reason;
        result.usage = usage;
    } catch (const std::exception& error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}
