#include "net/HttpClient.h"

#include "core/Logger.h"
#include "net/HttpError.h"
#include "net/TransferStop.h"

#include <curl/curl.h>

#include <QElapsedTimer>
#include <exception>
#include <memory>
#include <mutex>

namespace {
void ensure_curl_initialised() {
    // curl_global_init is not thread-safe; workers may make their first request together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct ProcessSettings {
    std::mutex mutex;
    std::string openai_base_url = HttpClient::DEFAULT_OPENAI_BASE_URL;
    std::string ca_file;
};

ProcessSettings& process_settings() {
    static ProcessSettings settings;
    return settings;
}

// What one transfer collects.
struct Transfer {
    std::string body;
    HttpHeaders headers;
    std::size_t cap = 0;
    bool too_large = false;
    // Set by the first header line: the answer has begun.
    bool answered = false;
    QElapsedTimer since_sent;
    qint64 first_byte_bound_ms = 0;
    bool first_byte_late = false;
    // The handle, to read the status once the body begins.
    void* curl = nullptr;
    const HttpClient::StreamSink* sink = nullptr;
    // Decided at the first piece of the body: a successful event stream goes to the sink.
    bool body_begun = false;
    bool streaming = false;
    // What the sink raised: kept, as nothing may be thrown through libcurl.
    std::exception_ptr sink_failure;
};

bool is_event_stream(const HttpHeaders& headers) {
    const std::string type = header_value(headers, "Content-Type");
    return type.rfind("text/event-stream", 0) == 0;
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!transfer->body_begun) {
        transfer->body_begun = true;
        long status = 0;
        curl_easy_getinfo(static_cast<CURL*>(transfer->curl), CURLINFO_RESPONSE_CODE, &status);
        transfer->streaming =
            transfer->sink && status >= 200 && status < 300 && is_event_stream(transfer->headers);
    }
    if (transfer->streaming) {
        // A stop is seen at once here, between two pieces of a stream.
        if (TransferStop::requested())
            return 0;
        try {
            (*transfer->sink)(data, bytes);
        } catch (...) {
            transfer->sink_failure = std::current_exception();
            return 0;
        }
        return bytes;
    }
    if (transfer->body.size() + bytes > transfer->cap) {
        transfer->too_large = true;
        return 0; // makes curl abandon the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string line(data, bytes);
    transfer->answered = true;
    // A status line opens a new response (after a 100 Continue or a redirect):
    // only the final response's headers are kept.
    if (line.rfind("HTTP/", 0) == 0) {
        transfer->headers.clear();
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos)
        transfer->headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    return bytes;
}

bool has_line_break(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// libcurl calls this at least once a second, data or not: the transfer ends
// when the worker that made it has been asked to stop, or when the answer has
// not begun in time (libcurl has no bound of its own for that wait).
int watch_transfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    if (TransferStop::requested())
        return 1;
    auto* transfer = static_cast<Transfer*>(user);
    if (!transfer->answered && transfer->first_byte_bound_ms > 0 &&
        transfer->since_sent.elapsed() > transfer->first_byte_bound_ms) {
        transfer->first_byte_late = true;
        return 1;
    }
    return 0;
}

HttpError::Kind failure_kind(CURLcode code, const Transfer& transfer) {
    const bool too_large = transfer.too_large;
    if (code == CURLE_ABORTED_BY_CALLBACK && transfer.first_byte_late)
        return HttpError::Kind::Timeout;
    if (code == CURLE_ABORTED_BY_CALLBACK || (code == CURLE_WRITE_ERROR && transfer.streaming))
        return HttpError::Kind::Cancelled;
    if (too_large || code == CURLE_FILESIZE_EXCEEDED)
        return HttpError::Kind::TooLarge;
    if (code == CURLE_OPERATION_TIMEDOUT)
        return HttpError::Kind::Timeout;
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)
        return HttpError::Kind::InvalidRequest;
    return HttpError::Kind::Connection;
}

std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " s";
    return std::to_string(duration.count()) + " ms";
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
} // namespace

struct HttpClient::Body {
    const std::string* data = nullptr;
    const FormFields* fields = nullptr;
    const MultipartFile* file = nullptr;
    const StreamSink* sink = nullptr;
};

HttpClient::HttpClient() {
    ensure_curl_initialised();
    _curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (_curl)
        curl_easy_cleanup(static_cast<CURL*>(_curl));
}

HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers) {
    return perform("GET", url, headers, Body{});
}

HttpResponse HttpClient::post(const std::string& url, const std::string& body, const HttpHeaders& headers) {
    Body content;
    content.data = &body;
    return perform("POST", url, headers, content);
}

HttpResponse HttpClient::post_json(const std::string& url, const Json& data, const HttpHeaders& headers) {
    return send_json(url, data, headers, nullptr);
}

HttpResponse HttpClient::post_json_streamed(const std::string& url, const Json& data,
                                            const HttpHeaders& headers, const StreamSink& sink) {
    return send_json(url, data, headers, &sink);
}

HttpResponse HttpClient::send_json(const std::string& url, const Json& data, const HttpHeaders& headers,
                                   const StreamSink* sink) {
    HttpHeaders all = headers;
    all.emplace_back("Content-Type", "application/json");
    if (sink)
        all.emplace_back("Accept", "text/event-stream");
    // Text that is not valid UTF-8 is replaced rather than failing the request.
    const std::string text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    Body content;
    content.data = &text;
    content.sink = sink;
    return perform("POST", url, all, content);
}

HttpResponse HttpClient::post_multipart(const std::string& url, const FormFields& fields,
                                        const MultipartFile& file, const HttpHeaders& headers) {
    Body content;
    content.fields = &fields;
    content.file = &file;
    return perform("POST", url, headers, content);
}

HttpResponse HttpClient::del(const std::string& url, const HttpHeaders& headers) {
    return perform("DELETE", url, headers, Body{});
}

HttpResponse HttpClient::perform(const char* method, const std::string& url, const HttpHeaders& headers,
                                 const Body& body) {
    CURL* curl = static_cast<CURL*>(_curl);
    if (!curl)
        throw HttpError(HttpError::Kind::Connection, "curl could not create a transfer handle");
    // A line break in a header would let a value smuggle in headers of its own.
    std::unique_ptr<curl_slist, SlistFree> header_list;
    for (const auto& [name, value] : headers) {
        if (has_line_break(name) || has_line_break(value))
            throw HttpError(HttpError::Kind::InvalidRequest, "header " + name + " holds a line break");
        header_list.reset(curl_slist_append(header_list.release(), (name + ": " + value).c_str()));
    }
    // No "Expect: 100-continue" round trip before a body.
    header_list.reset(curl_slist_append(header_list.release(), "Expect:"));

    // Reset keeps the live connections and TLS sessions, so a next request to the same host is cheap.
    curl_easy_reset(curl);
    Transfer transfer;
    transfer.cap = _max_response_bytes;
    transfer.first_byte_bound_ms = _first_byte_timeout.count();
    transfer.curl = curl;
    transfer.sink = body.sink;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string trusted = ca_file();
    if (!trusted.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, trusted.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(CONNECT_TIMEOUT.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(LOW_SPEED_TIME.count()));
    if (_timeout.count() > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(_max_response_bytes));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &watch_transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    std::unique_ptr<curl_mime, MimeFree> form;
    if (body.file) {
        form.reset(curl_mime_init(curl));
        for (const auto& [name, value] : *body.fields) {
            curl_mimepart* part = curl_mime_addpart(form.get());
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, body.file->field_name.c_str());
        curl_mime_filename(part, body.file->file_name.c_str());
        curl_mime_type(part, body.file->mime_type.c_str());
        curl_mime_data(part, body.file->data.data(), body.file->data.size());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    } else if (body.data) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.data->size()));
    } else if (std::string(method) == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }

    if (TransferStop::requested())
        throw HttpError(HttpError::Kind::Cancelled, "the request was cancelled");
    QElapsedTimer clock;
    clock.start();
    transfer.since_sent.start();
    const CURLcode code = curl_easy_perform(curl);
    // The buffer and the transfer live on this stack frame only.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);

    const QString where = QStringLiteral("%1 %2").arg(QLatin1String(method), QString::fromStdString(url));
    if (transfer.sink_failure)
        std::rethrow_exception(transfer.sink_failure);
    if (code != CURLE_OK) {
        std::string text = error_text[0] ? error_text : curl_easy_strerror(code);
        if (transfer.too_large)
            text = "the answer exceeds " + std::to_string(_max_response_bytes) + " bytes";
        if (code == CURLE_WRITE_ERROR && transfer.streaming)
            text = "the request was cancelled";
        if (code == CURLE_ABORTED_BY_CALLBACK)
            text = transfer.first_byte_late ? "no answer began within " + duration_text(_first_byte_timeout)
                                            : "the request was cancelled";
        logger().warning(QStringLiteral("%1 failed: %2").arg(where, QString::fromStdString(text)));
        throw HttpError(failure_kind(code, transfer), text);
    }
    HttpResponse response;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    response.streamed = transfer.streaming;
    response.headers = std::move(transfer.headers);
    logger().debug(QStringLiteral("%1 -> %2 (%3 ms)").arg(where).arg(response.status).arg(clock.elapsed()));
    return response;
}

void HttpClient::set_openai_base_url(const std::string& url) {
    ProcessSettings& settings = process_settings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.openai_base_url = url.empty() ? std::string(DEFAULT_OPENAI_BASE_URL) : url;
}

std::string HttpClient::openai_base_url() {
    ProcessSettings& settings = process_settings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    return settings.openai_base_url;
}

void HttpClient::set_ca_file(const std::string& path) {
    ProcessSettings& settings = process_settings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.ca_file = path;
}

std::string HttpClient::ca_file() {
    ProcessSettings& settings = process_settings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    return settings.ca_file;
}
