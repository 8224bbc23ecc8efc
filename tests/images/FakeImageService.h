#pragma once
#include "fakes/FakeOpenAiServer.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The image endpoint of the fake OpenAI server and the pictures it points at.
// POST /v1/images/generations answers `n` addresses of /files/picture_{i}.png,
// last picture first, so that the answer's order differs from the pictures'
// numbers; each picture is served by a plain GET. install() again after the
// server's reset().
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
        }
        _server.on("POST", GENERATIONS,
                   [this](const FakeOpenAiServer::Request& request) { return answer(request); });
        for (int i = 0; i < PICTURES; ++i) {
            const std::string bytes = picture(i).toStdString();
            _server.on("GET", path_of(i), [bytes](const FakeOpenAiServer::Request&) {
                FakeOpenAiServer::Reply reply;
                reply.body = bytes;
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
    FakeOpenAiServer::Reply answer(const FakeOpenAiServer::Request& request) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_reply)
            return *_reply;
        std::vector<std::string> urls;
        if (_urls) {
            urls = *_urls;
        } else {
            const Json body = request.json();
            if (!body.is_object() || !body.contains("n") || !body["n"].is_number_integer() ||
                body["n"].get<int>() < 1 || body["n"].get<int>() > PICTURES)
                return FakeOpenAiServer::error_reply(400, "n must be between 1 and 10");
            for (int i = body["n"].get<int>() - 1; i >= 0; --i)
                urls.push_back(url_of(i));
        }
        Json data = Json::array();
        for (const std::string& url : urls) {
            Json entry = Json::object();
            entry["url"] = url;
            data.push_back(entry);
        }
        Json body = Json::object();
        body["created"] = 1700000000;
        body["data"] = data;
        FakeOpenAiServer::Reply reply;
        reply.body = body.dump();
        return reply;
    }

    FakeOpenAiServer& _server;
    std::mutex _mutex;
    std::optional<FakeOpenAiServer::Reply> _reply;
    std::optional<std::vector<std::string>> _urls;
    int _refusing_socket = -1;
    int _refusing_port = 0;
};
