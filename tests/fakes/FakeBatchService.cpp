#include "fakes/FakeBatchService.h"

#include <algorithm>
#include <ctime>
#include <sstream>

namespace {
std::vector<Json> lines_of(const std::string& jsonl) {
    std::vector<Json> lines;
    std::istringstream in(jsonl);
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty())
            lines.push_back(Json::parse(text, nullptr, false));
    }
    return lines;
}

Json error_body(const std::string& message, const char* param = nullptr) {
    Json error = Json::object();
    error["message"] = message;
    error["type"] = "invalid_request_error";
    error["param"] = param ? Json(param) : Json();
    error["code"] = nullptr;
    return Json{{"error", error}};
}
} // namespace

FakeBatchService::FakeBatchService(FakeOpenAiServer& server) : _server(server) {
    _server.on("POST", "/v1/files", [this](const Request& request) { return upload(request); });
    _server.on("POST", "/v1/batches", [this](const Request& request) { return create(request); });
}

FakeBatchService::Reply FakeBatchService::json_reply(const Json& body, int status) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

FakeBatchService::Reply FakeBatchService::not_found(const std::string& what) {
    return json_reply(error_body("No such " + what, "id"), 404);
}

std::string FakeBatchService::add_file(const std::string& content, const std::string& purpose) {
    std::string id;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        id = "file-" + std::to_string(++_next) + "-" + purpose;
        _files[id] = content;
    }
    _server.on("GET", "/v1/files/" + id + "/content", [this, id](const Request&) {
        std::lock_guard<std::mutex> lock(_mutex);
        Reply reply;
        reply.content_type = "application/octet-stream";
        reply.body = _files[id];
        return reply;
    });
    return id;
}

FakeBatchService::Reply FakeBatchService::upload(const Request& request) {
    std::string purpose;
    const FakeOpenAiServer::FormPart* file = nullptr;
    for (const FakeOpenAiServer::FormPart& part : request.files) {
        if (part.name == "purpose")
            purpose = part.content;
        else if (part.name == "file")
            file = &part;
    }
    if (purpose.empty())
        return json_reply(error_body("Missing required parameter: 'purpose'.", "purpose"), 400);
    if (!file)
        return json_reply(error_body("Missing required parameter: 'file'.", "file"), 400);
    const std::string id = add_file(file->content, purpose);
    Json answer = Json::object();
    answer["object"] = "file";
    answer["id"] = id;
    answer["purpose"] = purpose;
    answer["filename"] = file->filename;
    answer["bytes"] = file->content.size();
    answer["created_at"] = static_cast<long long>(std::time(nullptr));
    answer["status"] = "processed";
    answer["status_details"] = nullptr;
    return json_reply(answer);
}

FakeBatchService::Reply FakeBatchService::create(const Request& request) {
    const Json body = request.json();
    if (!body.is_object() || !body.contains("input_file_id") || !body["input_file_id"].is_string())
        return json_reply(error_body("Missing required parameter: 'input_file_id'.", "input_file_id"), 400);
    if (body.value("completion_window", std::string()) != "24h")
        return json_reply(error_body("Invalid value for 'completion_window': only '24h' is supported.",
                                     "completion_window"),
                          400);
    const std::string endpoint = body.value("endpoint", std::string());
    if (endpoint != "/v1/chat/completions" && endpoint != "/v1/completions" && endpoint != "/v1/responses")
        return json_reply(error_body("Invalid value for 'endpoint'.", "endpoint"), 400);
    const std::string file_id = body["input_file_id"].get<std::string>();
    Json batch = Json::object();
    std::string id;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto file = _files.find(file_id);
        if (file == _files.end())
            return not_found("File object: " + file_id);
        id = "batch_" + std::to_string(++_next);
        batch["id"] = id;
        batch["object"] = "batch";
        batch["endpoint"] = endpoint;
        batch["errors"] = nullptr;
        batch["input_file_id"] = file_id;
        batch["completion_window"] = "24h";
        batch["status"] = "validating";
        batch["output_file_id"] = nullptr;
        batch["error_file_id"] = nullptr;
        batch["created_at"] = static_cast<long long>(std::time(nullptr));
        batch["request_counts"] =
            Json{{"total", lines_of(file->second).size()}, {"completed", 0}, {"failed", 0}};
        batch["metadata"] = nullptr;
        _batches[id] = batch;
        _created.push_back(id);
    }
    _server.on("GET", "/v1/batches/" + id, [this, id](const Request&) { return show(id); });
    _server.on("POST", "/v1/batches/" + id + "/cancel", [this, id](const Request&) { return cancel(id); });
    return json_reply(batch);
}

FakeBatchService::Reply FakeBatchService::show(const std::string& batch_id) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto batch = _batches.find(batch_id);
    return batch == _batches.end() ? not_found("batch: " + batch_id) : json_reply(batch->second);
}

FakeBatchService::Reply FakeBatchService::cancel(const std::string& batch_id) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto batch = _batches.find(batch_id);
    if (batch == _batches.end())
        return not_found("batch: " + batch_id);
    const std::string state = batch->second["status"].get<std::string>();
    if (state == "completed" || state == "failed" || state == "expired" || state == "cancelled")
        return json_reply(error_body("Cannot cancel a batch with status '" + state + "'."), 400);
    batch->second["status"] = "cancelling";
    return json_reply(batch->second);
}

void FakeBatchService::set_state(const std::string& batch_id, const std::string& state) {
    std::lock_guard<std::mutex> lock(_mutex);
    _batches[batch_id]["status"] = state;
}

void FakeBatchService::complete(const std::string& batch_id, const Answer& answer) {
    finish(batch_id, answer, std::string::npos, "completed");
}

void FakeBatchService::stop(const std::string& batch_id, const Answer& answer, std::size_t answered,
                            const std::string& state) {
    finish(batch_id, answer, answered, state);
}

void FakeBatchService::finish(const std::string& batch_id, const Answer& answer, std::size_t answered,
                              const std::string& state) {
    std::string output;
    std::string errors;
    int completed = 0;
    int failed = 0;
    int n = 0;
    for (const Json& line : input_lines(batch_id)) {
        if (static_cast<std::size_t>(n) >= answered)
            break;
        const std::optional<std::string> text = answer(line);
        Json result = Json::object();
        result["id"] = "batch_req_" + std::to_string(++n);
        result["custom_id"] = line["custom_id"];
        Json response = Json::object();
        response["request_id"] = "req_" + std::to_string(n);
        if (text) {
            // Each in the shape of its endpoint.
            const bool chat = line.value("url", std::string()) != "/v1/completions";
            Json body = Json::parse(
                chat ? FakeOpenAiServer::chat_reply(*text, PROMPT_TOKENS, COMPLETION_TOKENS).body
                     : FakeOpenAiServer::completion_reply(*text, PROMPT_TOKENS, COMPLETION_TOKENS).body);
            body["model"] = line["body"].value("model", std::string());
            response["status_code"] = 200;
            response["body"] = body;
            ++completed;
        } else {
            response["status_code"] = 400;
            response["body"] = error_body("The prompt was refused by the fake service.");
            ++failed;
        }
        result["response"] = response;
        result["error"] = nullptr;
        (text ? output : errors) += result.dump() + "\n";
    }
    const std::string output_id = completed ? add_file(output, "batch_output") : std::string();
    const std::string error_id = failed ? add_file(errors, "batch_error") : std::string();
    std::lock_guard<std::mutex> lock(_mutex);
    Json& batch = _batches[batch_id];
    const int total = batch["request_counts"].value("total", completed + failed);
    batch["status"] = state;
    batch["output_file_id"] = output_id.empty() ? Json() : Json(output_id);
    batch["error_file_id"] = error_id.empty() ? Json() : Json(error_id);
    batch["request_counts"] =
        Json{{"total", std::max(total, completed + failed)}, {"completed", completed}, {"failed", failed}};
    batch["completed_at"] = static_cast<long long>(std::time(nullptr));
}

void FakeBatchService::fail(const std::string& batch_id, const std::string& message, int line) {
    std::lock_guard<std::mutex> lock(_mutex);
    Json& batch = _batches[batch_id];
    batch["status"] = "failed";
    Json error = Json::object();
    error["code"] = "invalid_json_line";
    error["message"] = message;
    error["param"] = nullptr;
    error["line"] = line;
    batch["errors"] = Json{{"object", "list"}, {"data", Json::array({error})}};
    batch["failed_at"] = static_cast<long long>(std::time(nullptr));
}

std::vector<std::string> FakeBatchService::batch_ids() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _created;
}

std::vector<Json> FakeBatchService::input_lines(const std::string& batch_id) const {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto batch = _batches.find(batch_id);
    if (batch == _batches.end())
        return {};
    const auto file = _files.find(batch->second["input_file_id"].get<std::string>());
    return file == _files.end() ? std::vector<Json>{} : lines_of(file->second);
}
