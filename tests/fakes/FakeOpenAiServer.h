#pragma once
#include "core/Json.h"
#include "net/HttpHeaders.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A stand-in for the OpenAI service: an HTTPS server on 127.0.0.1 (a free
// port, its own thread, a certificate made for the run) that records every
// request and answers from a script. While it lives, the HTTP layer sends
// OpenAI requests to it and trusts its certificate only.
//
// POST /v1/completions and POST /v1/chat/completions answer a completion by
// default; set_reply() scripts that answer (a legacy completion body is given
// to chat requests in the chat shape) and on() adds or replaces the handler of
// any endpoint. A completion that asks to stream gets its answer as server-sent
// events (FakeEventStream). GET /v1/models lists a few current models, one with
// a shutdown date. Unknown paths get a 404 with an error body.
// While it lives, retries of the AI requests back off for milliseconds, not
// seconds (waits the service names in its headers are kept).
//
// As a Compatible server it stands in for a local server that speaks the same
// API instead: plain http on 127.0.0.1, no model list (GET /v1/models is a
// 404), and the OpenAI service stays where it was.
class FakeOpenAiServer {
  public:
    enum class Mode { Hosted, Compatible };

    struct FormPart {
        std::string name;
        std::string filename;
        std::string content_type;
        std::string content;
    };

    struct Request {
        std::string method;
        std::string path;
        HttpHeaders headers;
        std::string body;
        std::vector<FormPart> files; // the parts of a multipart body

        std::string header(const std::string& name) const { return header_value(headers, name); }
        // The body as JSON; a discarded value when it is not JSON.
        Json json() const;
        // The prompt of a completion: the user message of a chat request, the
        // (first) prompt of a legacy one; empty for any other request.
        std::string prompt() const;
        // Whether this asks for a text completion, chat or legacy.
        bool is_completion() const;
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json";
        HttpHeaders headers;
        // Waited before answering; cut short when the server stops.
        std::chrono::milliseconds delay{0};
        // The connection is reset instead of answered (after the delay).
        bool reset = false;
        // A completion asked for as a stream: the wait before each event, and
        // the number of events sent before the connection is closed (all when negative).
        std::chrono::milliseconds event_delay{0};
        int events_before_cut = -1;
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit FakeOpenAiServer(Mode mode = Mode::Hosted);
    ~FakeOpenAiServer();
    FakeOpenAiServer(const FakeOpenAiServer&) = delete;
    FakeOpenAiServer& operator=(const FakeOpenAiServer&) = delete;

    // False when the certificate could not be made or the server did not start; error() says why.
    bool is_running() const;
    std::string error() const;
    int port() const;
    std::string base_url() const; // https://127.0.0.1:{port}/v1 (http:// when Compatible)
    std::string
    url(const std::string& path) const; // https://127.0.0.1:{port}{path} (http:// when Compatible)
    std::string cert_path() const;

    // Handler of method and exact path, replacing any former one.
    void on(const std::string& method, const std::string& path, Handler handler);
    // The answer of every following completion request.
    void set_reply(Reply reply);
    // Answers of the next requests, whatever their endpoint, one each in this
    // order; the handlers answer again once they are used up (a 429, then a 200...).
    void queue_replies(std::vector<Reply> replies);
    // Forgets requests, scripted replies and added handlers.
    void reset();
    // Off: requests are answered but not kept (long benchmark runs).
    void set_recording(bool on);
    // Off: a completion asked for as a stream is answered in one piece, as by
    // a server that does not stream. On by default.
    void set_streaming(bool on);
    // Called on the server's thread right after each event of a stream is
    // written, with its index (benchmarks time the way to the editor from there).
    void on_event_sent(std::function<void(std::size_t index)> listener);

    // Completion requests whose prompt holds fragment get refusal instead of
    // their answer (one topic of a queue failing); an empty fragment ends it.
    void refuse_prompts_containing(const std::string& fragment, Reply refusal);
    // The most requests that were being answered at once since the start or the
    // last reset(); a stream counts until its last event is written.
    int max_in_flight() const;

    std::vector<Request> requests() const;
    std::size_t request_count() const;
    Request last_request() const;

    static Reply completion_reply(const std::string& text, int prompt_tokens = 5, int completion_tokens = 7);
    static Reply error_reply(int status, const std::string& message,
                             const std::string& type = "invalid_request_error");
    static Reply garbage_reply();
    // A chat completion as the service sends it: choices[].message.content and usage.
    static Reply chat_reply(const std::string& text, int prompt_tokens = 5, int completion_tokens = 7);
    // The legacy completion body of reply in the chat shape; any other body unchanged.
    static Reply as_chat(Reply reply);
    // The service's 404 for a model it does not know or has retired.
    static Reply model_not_found_reply(const std::string& model);
    // The service's 400 for a sampling parameter the model does not take.
    static Reply unsupported_parameter_reply(const std::string& param,
                                             const std::string& code = "unsupported_parameter");
    // The model list of GET /models.
    // shutdowns: a model's "shutdown_date" as the entry gives it (a day as text, or Unix seconds).
    static Reply models_reply(const std::vector<std::string>& ids, const Json& shutdowns = Json::object());
    // The shutdown date the default list gives one of its models.
    static constexpr const char* LISTED_SHUTDOWN_MODEL = "gpt-3.5-turbo-instruct";
    static constexpr const char* LISTED_SHUTDOWN_DATE = "2027-01-10";
    // 429 as the service sends it: for a rate limit (with the wait headers
    // given), or, with code "insufficient_quota", for an account without credit.
    static Reply rate_limit_reply(const HttpHeaders& headers = {});
    static Reply quota_reply();

  private:
    struct State;
    std::unique_ptr<State> _state;
};
