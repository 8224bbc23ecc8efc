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
// POST /v1/completions answers a completion by default; set_reply() scripts
// that answer and on() adds or replaces the handler of any endpoint. Unknown
// paths get a 404 with an error body. While it lives, retries of the AI
// requests back off for milliseconds, not seconds (waits the service names
// in its headers are kept).
class FakeOpenAiServer {
  public:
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
    };

    using Handler = std::function<Reply(const Request&)>;

    FakeOpenAiServer();
    ~FakeOpenAiServer();
    FakeOpenAiServer(const FakeOpenAiServer&) = delete;
    FakeOpenAiServer& operator=(const FakeOpenAiServer&) = delete;

    // False when the certificate could not be made or the server did not start; error() says why.
    bool is_running() const;
    std::string error() const;
    int port() const;
    std::string base_url() const;                   // https://127.0.0.1:{port}/v1
    std::string url(const std::string& path) const; // https://127.0.0.1:{port}{path}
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

    std::vector<Request> requests() const;
    std::size_t request_count() const;
    Request last_request() const;

    static Reply completion_reply(const std::string& text, int prompt_tokens = 5, int completion_tokens = 7);
    static Reply error_reply(int status, const std::string& message,
                             const std::string& type = "invalid_request_error");
    static Reply garbage_reply();
    // 429 as the service sends it: for a rate limit (with the wait headers
    // given), or, with code "insufficient_quota", for an account without credit.
    static Reply rate_limit_reply(const HttpHeaders& headers = {});
    static Reply quota_reply();

  private:
    struct State;
    std::unique_ptr<State> _state;
};
