#pragma once
#include "core/Json.h"
#include "net/HttpHeaders.h"
#include "net/HttpResponse.h"
#include "net/MultipartFile.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Blocking HTTP(S) over libcurl, made on the caller's own (worker) thread.
//
// Certificates are always verified. A connect bound, a bound on the wait for
// the first byte of the answer, a low-speed limit and an optional overall
// bound keep a dead or stalled peer from holding a thread forever, and a cap on the answer's size keeps a
// hostile one from filling memory. Only http and https URLs are followed.
//
// An instance keeps one curl handle, so consecutive requests to the same host
// reuse the connection. An instance is used by one thread at a time; separate
// instances are independent.
//
// Any answer with a status, whatever the status, is returned; a request that
// gets no answer throws HttpError with curl's description. Header values are
// never logged (they carry credentials).
class HttpClient {
  public:
    using FormFields = std::vector<std::pair<std::string, std::string>>;
    // Takes the pieces of an event stream as they arrive.
    using StreamSink = std::function<void(const char* bytes, std::size_t size)>;

    static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{10000};
    // A request whose answer has not begun this long after it was sent is abandoned.
    static constexpr std::chrono::milliseconds FIRST_BYTE_TIMEOUT{120000};
    // A transfer slower than LOW_SPEED_BYTES per second for LOW_SPEED_TIME is
    // abandoned. Not shorter than the first-byte bound, which it would cut short.
    static constexpr long LOW_SPEED_BYTES = 1;
    static constexpr std::chrono::seconds LOW_SPEED_TIME{120};
    static constexpr std::size_t MAX_RESPONSE_BYTES = 32u * 1024u * 1024u;
    static constexpr const char* DEFAULT_OPENAI_BASE_URL = "https://api.openai.com/v1";

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse get(const std::string& url, const HttpHeaders& headers = {});
    HttpResponse post(const std::string& url, const std::string& body, const HttpHeaders& headers = {});
    // Sends data as JSON with its content type.
    HttpResponse post_json(const std::string& url, const Json& data, const HttpHeaders& headers = {});
    // As post_json; a successful answer that is an event stream (text/event-stream)
    // goes to sink piece by piece as it arrives, and the response's body stays
    // empty (`streamed` is set). Any other answer is collected as usual.
    HttpResponse post_json_streamed(const std::string& url, const Json& data, const HttpHeaders& headers,
                                    const StreamSink& sink);
    // A multipart/form-data body of text fields and one file.
    HttpResponse post_multipart(const std::string& url, const FormFields& fields, const MultipartFile& file,
                                const HttpHeaders& headers = {});
    HttpResponse del(const std::string& url, const HttpHeaders& headers = {});

    // Bound on a whole request, connection included; zero means no bound
    // beyond the connect bound and the low-speed limit.
    void set_timeout(std::chrono::milliseconds timeout) { _timeout = timeout; }
    std::chrono::milliseconds timeout() const { return _timeout; }
    // Bound on the wait for the first byte of the answer (a Timeout HttpError).
    void set_first_byte_timeout(std::chrono::milliseconds timeout) { _first_byte_timeout = timeout; }
    std::chrono::milliseconds first_byte_timeout() const { return _first_byte_timeout; }
    void set_max_response_bytes(std::size_t bytes) { _max_response_bytes = bytes; }
    std::size_t max_response_bytes() const { return _max_response_bytes; }

    // Process-wide settings that only tests change: where the OpenAI service
    // is, and which certificate file is trusted (empty: the system's store).
    static void set_openai_base_url(const std::string& url);
    static std::string openai_base_url();
    static void set_ca_file(const std::string& path);
    static std::string ca_file();

  private:
    struct Body;
    HttpResponse send_json(const std::string& url, const Json& data, const HttpHeaders& headers,
                           const StreamSink* sink);
    HttpResponse perform(const char* method, const std::string& url, const HttpHeaders& headers,
                         const Body& body);

    void* _curl = nullptr; // CURL*, kept out of this header
    std::chrono::milliseconds _timeout{0};
    std::chrono::milliseconds _first_byte_timeout = FIRST_BYTE_TIMEOUT;
    std::size_t _max_response_bytes = MAX_RESPONSE_BYTES;
};
