#include "fakes/FakeOpenAiServer.h"

#include "fakes/ConnectionReset.h"
#include "fakes/FakeEventStream.h"
#include "net/HttpClient.h"
#include "net/RetryingSender.h"
#include "support/TestCertificate.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {
constexpr std::chrono::milliseconds TEST_BACKOFF_BASE{20};

FakeOpenAiServer::Reply too_many_requests(const std::string& message, const std::string& type,
                                          const std::string& code) {
    FakeOpenAiServer::Reply reply = FakeOpenAiServer::error_reply(429, message, type);
    Json answer = Json::parse(reply.body);
    answer["error"]["code"] = code;
    reply.body = answer.dump();
    return reply;
}
} // namespace

struct FakeOpenAiServer::State {
    Mode mode = Mode::Hosted;
    TestCertificate certificate;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;
    std::string error;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    bool recording = true;
    bool streaming = true;
    std::function<void(std::size_t)> event_sent;
    std::vector<Request> requests;
    std::map<std::string, Handler> handlers; // "METHOD path"
    std::deque<Reply> queued;
    Reply completion = completion_reply("a generated text");
    std::string refused_fragment;
    Reply refusal;
    int in_flight = 0;
    int max_in_flight = 0;

    // Counts a request from its arrival until the last copy is dropped (a
    // stream's provider holds one until its last event).
    std::shared_ptr<void> count_in_flight() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            max_in_flight = std::max(max_in_flight, ++in_flight);
        }
        return std::shared_ptr<void>(nullptr, [this](void*) {
            std::lock_guard<std::mutex> lock(mutex);
            --in_flight;
        });
    }

    void install_defaults() {
        handlers.clear();
        handlers["POST /v1/completions"] = [this](const Request&) {
            std::lock_guard<std::mutex> lock(mutex);
            return completion;
        };
        handlers["POST /v1/chat/completions"] = [this](const Request&) {
            std::lock_guard<std::mutex> lock(mutex);
            return as_chat(completion);
        };
        // A compatible server without a list answers the unknown path's 404.
        if (mode == Mode::Hosted)
            handlers["GET /v1/models"] = [](const Request&) {
                Json shutdowns = Json::object();
                shutdowns[LISTED_SHUTDOWN_MODEL] = LISTED_SHUTDOWN_DATE;
                return models_reply({"gpt-4o-mini", "gpt-4o", "o3-mini", "gpt-3.5-turbo-instruct"},
                                    shutdowns);
            };
    }

    Reply answer(const Request& request) {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (recording)
                requests.push_back(request);
            if (!refused_fragment.empty() && request.is_completion() &&
                request.prompt().find(refused_fragment) != std::string::npos)
                return refusal;
            if (!queued.empty()) {
                Reply next = std::move(queued.front());
                queued.pop_front();
                return next;
            }
            const auto found = handlers.find(request.method + " " + request.path);
            if (found != handlers.end())
                handler = found->second;
        }
        return handler ? handler(request) : error_reply(404, "Unknown request URL: " + request.path);
    }

    // Returns false when the server began stopping during the wait.
    bool wait(std::chrono::milliseconds delay) {
        std::unique_lock<std::mutex> lock(mutex);
        return !stopping_changed.wait_for(lock, delay, [this] { return stopping; });
    }

    void serve(const httplib::Request& in, httplib::Response& out) {
        const std::shared_ptr<void> counted = count_in_flight();
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.body = in.body;
        for (const auto& [name, value] : in.headers)
            request.headers.emplace_back(name, value);
        for (const auto& [name, part] : in.files)
            request.files.push_back({part.name, part.filename, part.content_type, part.content});
        const Reply reply = answer(request);
        if (reply.delay.count() > 0 && !wait(reply.delay))
            return;
        if (reply.reset) {
            ConnectionReset::reset(in, out);
            return;
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name, value);
        if (streams(request, reply)) {
            stream(request, reply, out, counted);
            return;
        }
        out.set_content(reply.body, reply.content_type.c_str());
    }

    bool streams(const Request& request, const Reply& reply) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!streaming)
                return false;
        }
        const Json answer = Json::parse(reply.body, nullptr, false);
        return request.is_completion() && reply.status == 200 && FakeEventStream::is_asked(request.json()) &&
               answer.is_object() && answer.contains("choices") && answer["choices"].is_array() &&
               !answer["choices"].empty();
    }

    void stream(const Request& request, const Reply& reply, httplib::Response& out,
                const std::shared_ptr<void>& counted) {
        std::vector<std::string> events = FakeEventStream::events(request.json(), Json::parse(reply.body));
        if (reply.events_before_cut >= 0 && static_cast<std::size_t>(reply.events_before_cut) < events.size())
            events.resize(static_cast<std::size_t>(reply.events_before_cut));
        const std::chrono::milliseconds delay = reply.event_delay;
        std::function<void(std::size_t)> sent;
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent = event_sent;
        }
        out.set_chunked_content_provider("text/event-stream", [this, events, delay, sent,
                                                               counted](size_t, httplib::DataSink& sink) {
            for (std::size_t i = 0; i < events.size(); ++i) {
                if ((delay.count() > 0 && !wait(delay)) || !sink.write(events[i].data(), events[i].size()))
                    return false;
                if (sent)
                    sent(i);
            }
            sink.done();
            return true;
        });
    }
};

FakeOpenAiServer::FakeOpenAiServer(Mode mode) : _state(std::make_unique<State>()) {
    State& state = *_state;
    state.mode = mode;
    state.install_defaults();
    if (mode == Mode::Compatible) {
        state.server = std::make_unique<httplib::Server>();
    } else {
        if (!state.certificate.is_valid()) {
            state.error = state.certificate.error().toStdString();
            return;
        }
        state.server =
            std::make_unique<httplib::SSLServer>(state.certificate.cert_path().toUtf8().constData(),
                                                 state.certificate.key_path().toUtf8().constData());
        if (!state.server->is_valid()) {
            state.error = "the TLS server could not load its certificate";
            return;
        }
    }
    // Benchmarks send many requests over one connection. Without TCP_NODELAY the
    // answer's header and body writes meet the peer's delayed ACK (some 40 ms).
    state.server->set_keep_alive_max_count(1000000);
    state.server->set_tcp_nodelay(true);
    const auto serve = [&state](const httplib::Request& in, httplib::Response& out) { state.serve(in, out); };
    state.server->Get(".*", serve);
    state.server->Post(".*", serve);
    state.server->Put(".*", serve);
    state.server->Patch(".*", serve);
    state.server->Delete(".*", serve);
    state.port = state.server->bind_to_any_port("127.0.0.1");
    if (state.port <= 0) {
        state.error = "no free port on 127.0.0.1";
        return;
    }
    state.thread = std::thread([&state] { state.server->listen_after_bind(); });
    RetryingSender::set_backoff_base(TEST_BACKOFF_BASE);
    if (mode == Mode::Compatible)
        return;
    HttpClient::set_openai_base_url(base_url());
    HttpClient::set_ca_file(cert_path());
}

FakeOpenAiServer::~FakeOpenAiServer() {
    State& state = *_state;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.stopping = true;
    }
    state.stopping_changed.notify_all();
    if (state.server)
        state.server->stop();
    if (state.thread.joinable())
        state.thread.join();
    if (state.port > 0 && state.mode == Mode::Hosted) {
        HttpClient::set_openai_base_url({});
        HttpClient::set_ca_file({});
        RetryingSender::set_backoff_base(RetryingSender::DEFAULT_BACKOFF_BASE);
    }
}

bool FakeOpenAiServer::is_running() const {
    return _state->error.empty() && _state->port > 0;
}

std::string FakeOpenAiServer::error() const {
    return _state->error;
}

int FakeOpenAiServer::port() const {
    return _state->port;
}

std::string FakeOpenAiServer::url(const std::string& path) const {
    return std::string(_state->mode == Mode::Hosted ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(_state->port) + path;
}

std::string FakeOpenAiServer::base_url() const {
    return url("/v1");
}

std::string FakeOpenAiServer::cert_path() const {
    return _state->certificate.cert_path().toStdString();
}

void FakeOpenAiServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->handlers[method + " " + path] = std::move(handler);
}

void FakeOpenAiServer::set_reply(Reply reply) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->completion = std::move(reply);
}

void FakeOpenAiServer::queue_replies(std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    for (Reply& reply : replies)
        _state->queued.push_back(std::move(reply));
}

void FakeOpenAiServer::reset() {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->requests.clear();
    _state->queued.clear();
    _state->completion = completion_reply("a generated text");
    _state->recording = true;
    _state->streaming = true;
    _state->event_sent = nullptr;
    _state->refused_fragment.clear();
    _state->max_in_flight = _state->in_flight;
    _state->install_defaults();
}

void FakeOpenAiServer::refuse_prompts_containing(const std::string& fragment, Reply refusal) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->refused_fragment = fragment;
    _state->refusal = std::move(refusal);
}

int FakeOpenAiServer::max_in_flight() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->max_in_flight;
}

void FakeOpenAiServer::set_streaming(bool on) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->streaming = on;
}

void FakeOpenAiServer::on_event_sent(std::function<void(std::size_t)> listener) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->event_sent = std::move(listener);
}

void FakeOpenAiServer::set_recording(bool on) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->recording = on;
}

std::vector<FakeOpenAiServer::Request> FakeOpenAiServer::requests() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->requests;
}

std::size_t FakeOpenAiServer::request_count() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->requests.size();
}

FakeOpenAiServer::Request FakeOpenAiServer::last_request() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->requests.empty() ? Request{} : _state->requests.back();
}

Json FakeOpenAiServer::Request::json() const {
    return Json::parse(body, nullptr, false);
}

bool FakeOpenAiServer::Request::is_completion() const {
    return method == "POST" && (path == "/v1/chat/completions" || path == "/v1/completions");
}

std::string FakeOpenAiServer::Request::prompt() const {
    const Json sent = json();
    if (!is_completion() || !sent.is_object())
        return {};
    if (sent.contains("messages") && sent["messages"].is_array()) {
        for (const Json& message : sent["messages"]) {
            if (message.value("role", "") == "user" && message.contains("content") &&
                message["content"].is_string())
                return message["content"].get<std::string>();
        }
        return {};
    }
    const Json prompt = sent.value("prompt", Json());
    const Json& first = prompt.is_array() && !prompt.empty() ? prompt[0] : prompt;
    return first.is_string() ? first.get<std::string>() : std::string();
}

FakeOpenAiServer::Reply FakeOpenAiServer::completion_reply(const std::string& text, int prompt_tokens,
                                                           int completion_tokens) {
    Json choice = Json::object();
    choice["text"] = text;
    choice["index"] = 0;
    choice["finish_reason"] = "stop";
    Json usage = Json::object();
    usage["prompt_tokens"] = prompt_tokens;
    usage["completion_tokens"] = completion_tokens;
    usage["total_tokens"] = prompt_tokens + completion_tokens;
    Json answer = Json::object();
    answer["choices"] = Json::array({choice});
    answer["usage"] = usage;
    Reply reply;
    reply.body = answer.dump();
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::error_reply(int status, const std::string& message,
                                                      const std::string& type) {
    Json error = Json::object();
    error["message"] = message;
    error["type"] = type;
    error["param"] = nullptr;
    error["code"] = nullptr;
    Json answer = Json::object();
    answer["error"] = error;
    Reply reply;
    reply.status = status;
    reply.body = answer.dump();
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::garbage_reply() {
    Reply reply;
    reply.body = "<html><body>502 Bad Gateway</body></html> {\"choices\": [";
    reply.content_type = "text/html";
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::chat_reply(const std::string& text, int prompt_tokens,
                                                     int completion_tokens) {
    return as_chat(completion_reply(text, prompt_tokens, completion_tokens));
}

FakeOpenAiServer::Reply FakeOpenAiServer::as_chat(Reply reply) {
    Json answer = Json::parse(reply.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array())
        return reply;
    for (Json& choice : answer["choices"]) {
        if (!choice.is_object() || !choice.contains("text"))
            continue;
        Json message = Json::object();
        message["role"] = "assistant";
        message["content"] = choice["text"];
        message["refusal"] = nullptr;
        choice.erase("text");
        choice["message"] = message;
    }
    answer["id"] = "chatcmpl-fake";
    answer["object"] = "chat.completion";
    reply.body = answer.dump();
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::model_not_found_reply(const std::string& model) {
    Reply reply =
        error_reply(404, "The model `" + model + "` does not exist or you do not have access to it.");
    Json answer = Json::parse(reply.body);
    answer["error"]["code"] = "model_not_found";
    reply.body = answer.dump();
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::unsupported_parameter_reply(const std::string& param,
                                                                      const std::string& code) {
    const std::string message =
        code == "unsupported_value"
            ? "Unsupported value: '" + param +
                  "' does not support 0.8 with this model. Only the default (1) "
                  "value is supported."
            : "Unsupported parameter: '" + param + "' is not supported with this model.";
    Reply reply = error_reply(400, message);
    Json answer = Json::parse(reply.body);
    answer["error"]["param"] = param;
    answer["error"]["code"] = code;
    reply.body = answer.dump();
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::models_reply(const std::vector<std::string>& ids,
                                                       const Json& shutdowns) {
    Json data = Json::array();
    for (const std::string& id : ids) {
        Json model = Json::object();
        model["id"] = id;
        model["object"] = "model";
        model["created"] = 1700000000;
        model["owned_by"] = "system";
        if (shutdowns.contains(id))
            model["shutdown_date"] = shutdowns[id];
        data.push_back(model);
    }
    Json answer = Json::object();
    answer["object"] = "list";
    answer["data"] = data;
    Reply reply;
    reply.body = answer.dump();
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::rate_limit_reply(const HttpHeaders& headers) {
    Reply reply = too_many_requests("Rate limit reached for requests per min (RPM): Limit 3, Used 3, "
                                    "Requested 1. Please try again in 20s.",
                                    "requests", "rate_limit_exceeded");
    reply.headers = headers;
    return reply;
}

FakeOpenAiServer::Reply FakeOpenAiServer::quota_reply() {
    return too_many_requests("You exceeded your current quota, please check your plan and billing details.",
                             "insufficient_quota", "insufficient_quota");
}
