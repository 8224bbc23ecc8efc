#include "generation/ImageCompletion.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "generation/CompletionValueError.h"
#include "generation/ImageDownloadError.h"
#include "generation/ImageQuery.h"
#include "generation/OpenAiRefusal.h"
#include "net/HttpError.h"
#include "net/RetryingSender.h"

#include <QByteArray>
#include <climits>
#include <cmath>

namespace {
[[noreturn]] void raise_not_a_number(const Json& value) {
    throw CompletionValueError("number must be a whole number, not " + value.dump());
}

// The host of an address, for the log: picture addresses carry signed tokens.
QString host_of(const std::string& url) {
    const auto start = url.find("://");
    const auto from = start == std::string::npos ? 0 : start + 3;
    return QString::fromStdString(url.substr(from, url.find_first_of("/?#", from) - from));
}
} // namespace

ImageCompletion::ImageCompletion(const QString& image_prompt, QString api_key)
    : _api_key(std::move(api_key)) {
    Json options = Json::object();
    options["emotion"] = "positives";
    _image_prompt = ImageQuery(image_prompt, QString(), options).prompt();
}

int ImageCompletion::number_of_images(const Json& settings) {
    if (!settings.is_object() || !settings.contains("number") || settings["number"].is_null())
        return 1;
    const Json& value = settings["number"];
    long long number = 0;
    if (value.is_number_integer() || value.is_number_unsigned()) {
        if (value.is_number_unsigned() &&
            value.get<unsigned long long>() > static_cast<unsigned long long>(INT_MAX))
            raise_not_a_number(value);
        number = value.get<long long>();
    } else if (value.is_number_float()) {
        const double real = value.get<double>();
        if (!std::isfinite(real) || std::trunc(real) != real || std::fabs(real) > INT_MAX)
            raise_not_a_number(value);
        number = static_cast<long long>(real);
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (!ok)
            raise_not_a_number(value);
    } else {
        raise_not_a_number(value);
    }
    if (number < INT_MIN || number > INT_MAX)
        raise_not_a_number(value);
    return static_cast<int>(number);
}

Json ImageCompletion::request_body(int number) const {
    Json body = Json::object();
    body["prompt"] = _image_prompt.toStdString();
    body["n"] = number;
    body["size"] = SIZE;
    body["response_format"] = RESPONSE_FORMAT;
    return body;
}

std::vector<std::string> ImageCompletion::request_urls(const std::string& key, int number) {
    _http.set_timeout(_request_timeout);
    const HttpHeaders headers = {{"Authorization", "Bearer " + key}};
    HttpResponse response;
    try {
        response = RetryingSender("picture request").send([&] {
            return _http.post_json(HttpClient::openai_base_url() + "/images/generations",
                                   request_body(number), headers);
        });
    } catch (const HttpError& error) {
        const std::string message = OpenAiRefusal::without_key(error.message, key);
        if (error.kind == HttpError::Kind::InvalidRequest)
            throw CompletionValueError(message);
        if (error.is_timeout())
            throw TextCompletionTimeoutError(message);
        throw TextCompletionOpenAiError(message);
    }
    return read_urls(response, key);
}

std::vector<std::string> ImageCompletion::read_urls(const HttpResponse& response, const std::string& key) {
    const Json answer = Json::parse(response.body, nullptr, false);
    if (response.status < 200 || response.status >= 300)
        OpenAiRefusal::raise(response, answer, key, QStringLiteral("image generation"),
                             "OpenAI image service");

    // Every entry must name its picture: a list with holes would shift the names.
    const char* const unexpected = "the answer of the OpenAI image service holds no pictures";
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array() ||
        answer["data"].empty())
        throw TextCompletionOpenAiError(unexpected);
    std::vector<std::string> urls;
    for (const Json& entry : answer["data"]) {
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string())
            throw TextCompletionOpenAiError(unexpected);
        urls.push_back(entry["url"].get<std::string>());
    }
    return urls;
}

GeneratedImage ImageCompletion::download(const std::string& url, std::size_t index, std::size_t count) {
    // A plain GET: no header of ours (the key stays with the service), and
    // whatever body comes back is the picture, whatever its status.
    HttpResponse response;
    try {
        response = _http.get(url);
    } catch (const HttpError& error) {
        throw ImageDownloadError("picture " + std::to_string(index + 1) + " of " + std::to_string(count) +
                                 " could not be downloaded from " + host_of(url).toStdString() + ": " +
                                 error.message);
    }
    GeneratedImage image;
    image.name = QStringLiteral("image_%1.jpg").arg(index);
    image.type = QStringLiteral("image/jpeg");
    image.bits = QByteArray::fromStdString(response.body).toBase64();
    image.overwrite = true;
    return image;
}

std::vector<GeneratedImage> ImageCompletion::generate() {
    const std::string key = _api_key.toStdString();
    if (key.empty())
        throw TextCompletionApiError("no OpenAI key is set");
    const int number = number_of_images(Settings::load().data());

    logger().info(QStringLiteral("generating %1 picture(s) for a prompt of %2 characters")
                      .arg(number)
                      .arg(_image_prompt.size()));
    const std::vector<std::string> urls = request_urls(key, number);
    std::vector<GeneratedImage> images;
    images.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i)
        images.push_back(download(urls[i], i, urls.size()));
    logger().info(QStringLiteral("%1 picture(s) downloaded").arg(images.size()));
    return images;
}
