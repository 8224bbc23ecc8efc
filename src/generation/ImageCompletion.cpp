#include "generation/ImageCompletion.h"

#include "core/Exceptions.h"
#include "core/ImageModel.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "generation/CompletionValueError.h"
#include "generation/ImageDownloadError.h"
#include "generation/ImageQuery.h"
#include "generation/JpegBytes.h"
#include "generation/OpenAiRefusal.h"
#include "generation/PriceTable.h"
#include "generation/ProviderAddress.h"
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
    : _api_key(std::move(api_key)), _provider(Provider::current()) {
    read_picture_settings();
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

void ImageCompletion::read_picture_settings() {
    const Settings settings = Settings::load();
    _model = settings.image_model();
    _size = settings.image_size();
    _quality = settings.image_quality();
}

Json ImageCompletion::request_body(int number) const {
    const ImageModel model(_model);
    Json body = Json::object();
    body["model"] = to_std(model.id());
    body["prompt"] = _image_prompt.toStdString();
    body["n"] = number;
    body["size"] = to_std(_size);
    if (!_quality.isEmpty())
        body["quality"] = to_std(_quality);
    if (model.takes_response_format())
        body["response_format"] = RESPONSE_FORMAT;
    if (model.takes_output_format())
        body["output_format"] = OUTPUT_FORMAT;
    return body;
}

HttpResponse ImageCompletion::post(const std::string& key, const Json& body) {
    _http.set_timeout(_request_timeout);
    const std::string base = ProviderAddress::base_url(_provider);
    const HttpHeaders headers = ProviderAddress::auth_headers(QString::fromStdString(key), base);
    HttpResponse response;
    try {
        response = RetryingSender("picture request").send([&] {
            return _http.post_json(base + "/images/generations", body, headers);
        });
    } catch (const HttpError& error) {
        const std::string message = OpenAiRefusal::without_key(error.message, key);
        if (error.kind == HttpError::Kind::InvalidRequest)
            throw CompletionValueError(message);
        if (error.is_timeout())
            throw TextCompletionTimeoutError(message);
        throw TextCompletionOpenAiError(message);
    }
    return response;
}

std::string ImageCompletion::refused_field(const HttpResponse& response, const Json& body) {
    if (response.status != 400)
        return {};
    const Json answer = Json::parse(response.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("error") || !answer["error"].is_object())
        return {};
    const Json& param = answer["error"].contains("param") ? answer["error"]["param"] : Json();
    if (!param.is_string())
        return {};
    const std::string field = param.get<std::string>();
    const bool optional = field == "response_format" || field == "output_format" || field == "quality";
    return optional && body.contains(field) ? field : std::string();
}

std::vector<ImageCompletion::Answered> ImageCompletion::request_pictures(const std::string& key, int number) {
    Json body = request_body(number);
    // A server may refuse a field its model does not take (each at most once):
    // asked again without it, the answer still says how the pictures come.
    for (;;) {
        const HttpResponse response = post(key, body);
        const std::string refused = refused_field(response, body);
        if (refused.empty()) {
            TokenUsage usage;
            std::vector<Answered> pictures = read_pictures(response, key, &usage);
            const QString quality = body.contains("quality") ? _quality : QString();
            PriceTable::price_pictures(json_qstring(body["model"]), _size, quality,
                                       static_cast<int>(pictures.size()), _provider.is_hosted(), usage);
            _paid_request = usage;
            return pictures;
        }
        logger().warning(QStringLiteral("the picture service refused \"%1\" for %2: asking again without it")
                             .arg(QString::fromStdString(refused), _model));
        body.erase(refused);
    }
}

std::vector<ImageCompletion::Answered>
ImageCompletion::read_pictures(const HttpResponse& response, const std::string& key, TokenUsage* usage) {
    const Json answer = Json::parse(response.body, nullptr, false);
    if (response.status < 200 || response.status >= 300)
        OpenAiRefusal::raise(response, answer, key, QStringLiteral("image generation"),
                             "OpenAI image service");

    // Every entry must hold its picture: a list with holes would shift the names.
    const char* const unexpected = "the answer of the OpenAI image service holds no pictures";
    if (!answer.is_object() || !answer.contains("data") || !answer["data"].is_array() ||
        answer["data"].empty())
        throw TextCompletionOpenAiError(unexpected);
    std::vector<Answered> pictures;
    for (const Json& entry : answer["data"]) {
        if (!entry.is_object())
            throw TextCompletionOpenAiError(unexpected);
        Answered picture;
        if (entry.contains("b64_json") && entry["b64_json"].is_string()) {
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(entry["b64_json"].get<std::string>()),
                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty())
                throw TextCompletionOpenAiError("picture " + std::to_string(pictures.size() + 1) +
                                                " of the OpenAI image service's answer is not valid base64");
            picture.has_bytes = true;
            picture.bytes = decoded.decoded;
        } else if (entry.contains("url") && entry["url"].is_string()) {
            picture.url = entry["url"].get<std::string>();
        } else {
            throw TextCompletionOpenAiError(unexpected);
        }
        pictures.push_back(std::move(picture));
    }
    if (usage && answer.contains("usage"))
        *usage = TokenUsage::from_service(answer["usage"]);
    return pictures;
}

QByteArray ImageCompletion::download(const std::string& url, std::size_t index, std::size_t count) {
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
    return QByteArray::fromStdString(response.body);
}

GeneratedImage ImageCompletion::stored(const QByteArray& bytes, std::size_t index) {
    GeneratedImage image;
    image.name = QStringLiteral("image_%1.jpg").arg(index);
    image.type = QStringLiteral("image/jpeg");
    QByteArray jpeg = JpegBytes::convert(bytes);
    if (jpeg.isEmpty()) {
        // Kept so that what the service sent can still be looked at.
        logger().warning(QStringLiteral("picture %1 is no picture this program can read: its %2 bytes are "
                                        "kept as they came")
                             .arg(index + 1)
                             .arg(bytes.size()));
        jpeg = bytes;
    }
    image.bits = jpeg.toBase64();
    image.overwrite = true;
    return image;
}

std::vector<GeneratedImage> ImageCompletion::generate() {
    const std::string key = _api_key.toStdString();
    // A compatible server may need no key; the OpenAI service always does.
    if (key.empty() && _provider.is_hosted())
        throw TextCompletionApiError("no OpenAI key is set");
    const int number = number_of_images(Settings::load().data());
    read_picture_settings();
    _paid_request.reset();

    logger().info(
        QStringLiteral("generating %1 picture(s) of %2 (%3, quality %4) for a prompt of %5 characters")
            .arg(number)
            .arg(_model, _size, _quality.isEmpty() ? QStringLiteral("none") : _quality)
            .arg(_image_prompt.size()));
    const std::vector<Answered> pictures = request_pictures(key, number);
    std::vector<GeneratedImage> images;
    images.reserve(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Answered& picture = pictures[i];
        images.push_back(
            stored(picture.has_bytes ? picture.bytes : download(picture.url, i, pictures.size()), i));
    }
    logger().info(QStringLiteral("%1 picture(s) received").arg(images.size()));
    return images;
}
