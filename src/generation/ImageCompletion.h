#pragma once
#include "core/Json.h"
#include "net/HttpClient.h"
#include "storage/GeneratedImage.h"

#include <QString>
#include <chrono>
#include <string>
#include <vector>

// Generates pictures for a description with the OpenAI image service and
// downloads them: the description gets the style sentences of ImageQuery, the
// service is asked for the `number` of pictures the settings name (1 when
// none), and each picture's address is fetched with a plain GET.
//
// The key is handed in by the caller; the number is read from the settings at
// each generate().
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
    static constexpr const char* SIZE = "1024x1024";
    static constexpr const char* RESPONSE_FORMAT = "url";
    // Bounds on the generation request and on each download.
    static constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{300000};

    // Composes the prompt from the description with the positive emotion option.
    // api_key: the OpenAI key; without one generate() raises TextCompletionApiError.
    explicit ImageCompletion(const QString& image_prompt, QString api_key = {});
    void set_api_key(const QString& key) { _api_key = key; }

    // The composed prompt sent to the service.
    const QString& image_prompt() const { return _image_prompt; }

    std::vector<GeneratedImage> generate();

    std::chrono::milliseconds request_timeout() const { return _request_timeout; }
    void set_request_timeout(std::chrono::milliseconds timeout) { _request_timeout = timeout; }

    // The `number` setting as a whole number; 1 when absent. Throws
    // CompletionValueError for anything that is not a whole number.
    static int number_of_images(const Json& settings);

    // The picture addresses of the service's answer to a generation request, in
    // its order; the completion error of a refusal or of an answer without
    // pictures otherwise. key is masked out of the service's messages.
    static std::vector<std::string> read_urls(const HttpResponse& response, const std::string& key);

  private:
    Json request_body(int number) const;
    // The addresses of the pictures in the service's order.
    std::vector<std::string> request_urls(const std::string& key, int number);
    GeneratedImage download(const std::string& url, std::size_t index, std::size_t count);

    QString _image_prompt;
    QString _api_key;
    std::chrono::milliseconds _request_timeout = DEFAULT_REQUEST_TIMEOUT;
    HttpClient _http;
};
