#pragma once
#include "core/Json.h"
#include "core/Provider.h"
#include "generation/TokenUsage.h"
#include "net/HttpClient.h"
#include "storage/GeneratedImage.h"

#include <QString>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Generates pictures for a description with the OpenAI image service: the
// description gets the style sentences of ImageQuery, and the service is asked
// for the `number` of pictures the settings name (1 when none), with the
// model, size and quality they name. The answer decides how each picture
// comes: its bytes in base64 (`b64_json`, the current models), or an address
// fetched with a plain GET (older models and servers). Every picture is
// stored as JPEG: the current models are asked for it, other bytes are
// converted; bytes that are no picture at all are kept as they came.
//
// The key is handed in by the caller; the provider is the one the settings
// name when it is made, the picture settings are read at each generate(). Without a key no Authorization
// header is sent; a key the provider's address would carry unprotected raises KeyNotSentError.
//
// Failures are raised, and no partial list is ever returned:
// no key, or 401/403: TextCompletionApiError; 400/404/422:
// TextCompletionInvalidRequestError; a time-out: TextCompletionTimeoutError;
// any other refusal, no connection or an answer without pictures:
// TextCompletionOpenAiError; a `number` that is not a whole number:
// CompletionValueError; a picture that cannot be fetched: ImageDownloadError.
// Messages never hold the key.
class ImageCompletion {
  public:
    // What the dall-e models are asked for; the current ones refuse the field.
    static constexpr const char* RESPONSE_FORMAT = "url";
    static constexpr const char* OUTPUT_FORMAT = "jpeg";
    // Bounds on the generation request and on each download.
    static constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{300000};

    // Composes the prompt from the description with the positive emotion option.
    // api_key: the OpenAI key; without one generate() raises TextCompletionApiError.
    explicit ImageCompletion(const QString& image_prompt, QString api_key = {});
    void set_api_key(const QString& key) { _api_key = key; }
    const Provider& provider() const { return _provider; }
    void set_provider(const Provider& provider) { _provider = provider; }

    // The composed prompt sent to the service.
    const QString& image_prompt() const { return _image_prompt; }

    std::vector<GeneratedImage> generate();

    // The request of the last generate() once the service answered it with
    // pictures, so paid for even when a download then fails: its model, tokens
    // (when the answer counted them) and price. nullopt until then.
    const std::optional<TokenUsage>& paid_request() const { return _paid_request; }

    std::chrono::milliseconds request_timeout() const { return _request_timeout; }
    void set_request_timeout(std::chrono::milliseconds timeout) { _request_timeout = timeout; }

    // The `number` setting as a whole number; 1 when absent. Throws
    // CompletionValueError for anything that is not a whole number.
    static int number_of_images(const Json& settings);

    // One picture of the answer: its bytes, or the address to fetch them from.
    struct Answered {
        bool has_bytes = false;
        QByteArray bytes;
        std::string url;
    };

    // The pictures of the service's answer to a generation request, in its
    // order; the completion error of a refusal or of an answer without
    // pictures otherwise. key is masked out of the service's messages.
    // usage, when given, receives the tokens the answer counted.
    static std::vector<Answered> read_pictures(const HttpResponse& response, const std::string& key,
                                               TokenUsage* usage = nullptr);

    // The request for number pictures with the model, size and quality of settings.
    Json request_body(int number) const;

  private:
    // The pictures in the service's order.
    std::vector<Answered> request_pictures(const std::string& key, int number);
    HttpResponse post(const std::string& key, const Json& body);
    // The optional field of body (response_format, output_format, quality)
    // that a 400 answer names as refused; empty otherwise.
    static std::string refused_field(const HttpResponse& response, const Json& body);
    QByteArray download(const std::string& url, std::size_t index, std::size_t count);
    // The stored record of the picture at index: JPEG bytes where they decode.
    static GeneratedImage stored(const QByteArray& bytes, std::size_t index);
    void read_picture_settings();

    QString _image_prompt;
    QString _model;
    QString _size;
    QString _quality;
    QString _api_key;
    Provider _provider;
    std::chrono::milliseconds _request_timeout = DEFAULT_REQUEST_TIMEOUT;
    std::optional<TokenUsage> _paid_request;
    HttpClient _http;
};
