#pragma once
#include "fakes/FakeOpenAiServer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The image endpoint of the fake OpenAI server and the pictures it points at.
// POST /v1/images/generations answers as the service does for the model asked:
// - gpt-image models (and any model but dall-e): `b64_json` only, PNG bytes or
//   JPEG ones when `output_format` is "jpeg"; `response_format` is refused with
//   the service's 400 "unknown_parameter" error, as are a size or quality the
//   model does not take;
// - dall-e-2 (also when no model is named) and dall-e-3: `n` addresses of
//   /files/picture_{i}.png, or `b64_json` when `response_format` asks for it;
//   `output_format` is refused.
// Pictures come last first, so that the answer's order differs from the
// pictures' numbers; each address is served by a plain GET.
// set_answer_urls(true) makes it an older server that answers addresses
// whatever it is asked. install() again after the server's reset().
class FakeImageService {
  public:
    static constexpr int PICTURES = 10;
    static constexpr const char* GENERATIONS = "/v1/images/generations";

    explicit FakeImageService(FakeOpenAiServer& server) : _server(server) {}

    ~FakeImageService() {
        if (_refusing_socket >= 0)
            ::close(_refusing_socket);
    }

    void install() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _reply.reset();
            _urls.reset();
            _answer_urls = false;
            _real_files = false;
            _refused.clear();
        }
        _server.on("POST", GENERATIONS,
                   [this](const FakeOpenAiServer::Request& request) { return answer(request); });
        for (int i = 0; i < PICTURES; ++i) {
            _server.on("GET", path_of(i), [this, i](const FakeOpenAiServer::Request&) {
                FakeOpenAiServer::Reply reply;
                std::lock_guard<std::mutex> lock(_mutex);
                reply.body = (_real_files ? image(i, "PNG") : picture(i)).toStdString();
                reply.content_type = "image/png";
                return reply;
            });
        }
    }

    // Bytes no text handling would keep: a PNG signature, every byte value, the number.
    static QByteArray picture(int i) {
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
        bytes.append(QByteArray::number(i));
        return bytes;
    }

    // A real picture of 4+i by 4 pixels (its width tells which), as format ("PNG", "JPG").
    static QByteArray image(int i, const char* format) {
        QImage picture(4 + i, 4, QImage::Format_ARGB32);
        picture.fill(QColor(40 * (i % 6), 200, 90, 255));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, format);
        return bytes;
    }

    static std::string path_of(int i) { return "/files/picture_" + std::to_string(i) + ".png"; }
    std::string url_of(int i) const { return _server.url(path_of(i)); }

    // Every generation request gets this answer instead.
    void set_reply(const FakeOpenAiServer::Reply& reply) {
        std::lock_guard<std::mutex> lock(_mutex);
        _reply = reply;
    }

    // The addresses the answer lists, whatever `n` asked for.
    void set_urls(const std::vector<std::string>& urls) {
        std::lock_guard<std::mutex> lock(_mutex);
        _urls = urls;
    }

    // Addresses whatever the request asks, as servers that still answer with them.
    void set_answer_urls(bool urls) {
        std::lock_guard<std::mutex> lock(_mutex);
        _answer_urls = urls;
    }

    // A server whose model refuses these fields with the service's 400 "unknown_parameter".
    void set_refused_fields(const std::vector<std::string>& fields) {
        std::lock_guard<std::mutex> lock(_mutex);
        _refused = fields;
    }

    // The addresses serve real PNG pictures (image(i, "PNG")) instead of picture(i).
    void set_real_files(bool real) {
        std::lock_guard<std::mutex> lock(_mutex);
        _real_files = real;
    }

    // The service's refusal of a request field the model does not take.
    static FakeOpenAiServer::Reply unknown_parameter(const std::string& name) {
        Json error = Json::object();
        error["message"] = "Unknown parameter: '" + name + "'.";
        error["type"] = "invalid_request_error";
        error["param"] = name;
        error["code"] = "unknown_parameter";
        Json answer = Json::object();
        answer["error"] = error;
        FakeOpenAiServer::Reply reply;
        reply.status = 400;
        reply.body = answer.dump();
        return reply;
    }

    // The usage object of a gpt-image answer to body with that many pictures:
    // the text tokens of the prompt in, the picture tokens of its quality and size out.
    static Json usage_of(const Json& body, int pictures) {
        const std::string prompt = body.contains("prompt") && body["prompt"].is_string()
                                       ? body["prompt"].get<std::string>()
                                       : std::string();
        const std::string quality = body.contains("quality") && body["quality"].is_string()
                                        ? body["quality"].get<std::string>()
                                        : std::string("auto");
        const bool square = !body.contains("size") || body["size"] == "1024x1024";
        const int per_square = quality == "low" ? 272 : quality == "high" ? 4160 : 1056;
        const int per_picture = square ? per_square : per_square * 3 / 2;
        const int input = std::max(1, static_cast<int>(prompt.size() / 4));
        Json details = Json::object();
        details["text_tokens"] = input;
        details["image_tokens"] = 0;
        Json usage = Json::object();
        usage["input_tokens"] = input;
        usage["input_tokens_details"] = details;
        usage["output_tokens"] = per_picture * pictures;
        usage["total_tokens"] = input + per_picture * pictures;
        return usage;
    }

    // The sizes and qualities the service takes per model.
    static std::vector<std::string> sizes_of(const std::string& model) {
        if (model == "dall-e-2")
            return {"256x256", "512x512", "1024x1024"};
        if (model == "dall-e-3")
            return {"1024x1024", "1792x1024", "1024x1792"};
        return {"1024x1024", "1536x1024", "1024x1536", "auto"};
    }
    static std::vector<std::string> qualities_of(const std::string& model) {
        if (model == "dall-e-2")
            return {"standard"};
        if (model == "dall-e-3")
            return {"standard", "hd"};
        return {"low", "medium", "high", "auto"};
    }

    // An address on 127.0.0.1 where nothing listens (the port stays bound, unused).
    std::string refused_url() {
        if (_refusing_socket < 0) {
            _refusing_socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(address);
            ::bind(_refusing_socket, reinterpret_cast<sockaddr*>(&address), length);
            ::getsockname(_refusing_socket, reinterpret_cast<sockaddr*>(&address), &length);
            _refusing_port = ntohs(address.sin_port);
        }
        return "https://127.0.0.1:" + std::to_string(_refusing_port) + "/files/picture.png";
    }

    std::vector<FakeOpenAiServer::Request> requests(const std::string& method,
                                                    const std::string& prefix) const {
        std::vector<FakeOpenAiServer::Request> found;
        for (const auto& request : _server.requests()) {
            if (request.method == method && request.path.rfind(prefix, 0) == 0)
                found.push_back(request);
        }
        return found;
    }
    std::vector<FakeOpenAiServer::Request> generations() const { return requests("POST", GENERATIONS); }
    std::vector<FakeOpenAiServer::Request> downloads() const { return requests("GET", "/files/"); }

  private:
    static bool is_dall_e(const std::string& model) { return model.rfind("dall-e-", 0) == 0; }

    static bool one_of(const std::string& value, const std::vector<std::string>& allowed) {
        for (const std::string& entry : allowed) {
            if (entry == value)
                return true;
        }
        return false;
    }

    // The service's refusal of the request's fields, if any.
    static std::optional<FakeOpenAiServer::Reply> refusal(const Json& body, const std::string& model) {
        if (!is_dall_e(model) && body.contains("response_format"))
            return unknown_parameter("response_format");
        if (is_dall_e(model) && body.contains("output_format"))
            return unknown_parameter("output_format");
        if (body.contains("size") && !(body["size"].is_string() && one_of(body["size"], sizes_of(model))))
            return FakeOpenAiServer::error_reply(400, "Invalid value: '" + body["size"].dump() +
                                                          "'. Supported values are: " + "the model's sizes.");
        if (body.contains("quality") &&
            !(body["quality"].is_string() && one_of(body["quality"], qualities_of(model))))
            return FakeOpenAiServer::error_reply(400, "Invalid value: '" + body["quality"].dump() +
                                                          "'. Supported values are: the model's qualities.");
        return std::nullopt;
    }

    FakeOpenAiServer::Reply answer(const FakeOpenAiServer::Request& request) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_reply)
            return *_reply;
        const Json body = request.json();
        const std::string model = body.is_object() && body.contains("model") && body["model"].is_string()
                                      ? body["model"].get<std::string>()
                                      : std::string("dall-e-2");
        for (const std::string& field : _refused) {
            if (body.is_object() && body.contains(field))
                return unknown_parameter(field);
        }
        bool inline_bytes = !is_dall_e(model);
        if (!_answer_urls && body.is_object()) {
            if (const auto refused = refusal(body, model))
                return *refused;
            if (is_dall_e(model) && body.contains("response_format") && body["response_format"] == "b64_json")
                inline_bytes = true;
        }
        if (_answer_urls || _urls)
            inline_bytes = false;
        std::vector<std::string> urls;
        int count = 0;
        if (_urls) {
            urls = *_urls;
        } else {
            if (!body.is_object() || !body.contains("n") || !body["n"].is_number_integer() ||
                body["n"].get<int>() < 1 || body["n"].get<int>() > PICTURES)
                return FakeOpenAiServer::error_reply(400, "n must be between 1 and 10");
            count = body["n"].get<int>();
            for (int i = count - 1; i >= 0; --i)
                urls.push_back(url_of(i));
        }
        const bool jpeg =
            body.is_object() && body.contains("output_format") && body["output_format"] == "jpeg";
        Json data = Json::array();
        for (std::size_t k = 0; k < urls.size(); ++k) {
            Json entry = Json::object();
            if (inline_bytes)
                entry["b64_json"] = image(count - 1 - int(k), jpeg ? "JPG" : "PNG").toBase64().toStdString();
            else
                entry["url"] = urls[k];
            data.push_back(entry);
        }
        Json answer = Json::object();
        answer["created"] = 1700000000;
        answer["data"] = data;
        // The gpt-image models count the tokens of the request; dall-e answers count none.
        if (!is_dall_e(model) && body.is_object())
            answer["usage"] = usage_of(body, static_cast<int>(data.size()));
        FakeOpenAiServer::Reply reply;
        reply.body = answer.dump();
        return reply;
    }

    FakeOpenAiServer& _server;
    std::mutex _mutex;
    std::optional<FakeOpenAiServer::Reply> _reply;
    std::optional<std::vector<std::string>> _urls;
    bool _answer_urls = false;
    bool _real_files = false;
    std::vector<std::string> _refused;
    int _refusing_socket = -1;
    int _refusing_port = 0;
};
