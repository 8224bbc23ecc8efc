// Answers of the OpenAI services as they come off the network: any status and
// body ends in a generation, pictures (bytes or addresses) or one of the completion errors.
//
// Input: the first byte picks the service (even: text completion, odd: image
// generation), the next two the HTTP status; the rest is the body.
#include "FuzzEnvironment.h"

#include "core/Exceptions.h"
#include "generation/CompletionClient.h"
#include "generation/CompletionValueError.h"
#include "generation/ImageCompletion.h"
#include "generation/OpenAiRefusal.h"

#include <cstdint>
#include <cstdlib>

namespace {
// A key that a refusal may quote back and that must never come out again.
const std::string KEY = "sk-fuzz-secret-key";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEnvironment::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    HttpResponse response;
    response.status = 100 + (data[1] << 8 | data[2]) % 500;
    response.body.assign(reinterpret_cast<const char*>(data) + 3, size - 3);

    if (data[0] % 2 == 0) {
        try {
            (void)CompletionClient::read_answer(response, QStringLiteral("text-davinci-003"),
                                                QStringLiteral("sk-fuzz"));
        } catch (const MessageError&) {
        }
        return 0;
    }
    try {
        for (const ImageCompletion::Answered& picture : ImageCompletion::read_pictures(response, KEY))
            (void)picture;
    } catch (const MessageError& error) {
        if (std::string(error.what()).find(KEY) != std::string::npos)
            std::abort();
    }
    // The same body read as settings: the number of pictures to ask for.
    const Json settings = Json::parse(response.body, nullptr, false);
    try {
        (void)ImageCompletion::number_of_images(settings);
    } catch (const CompletionValueError&) {
    }
    (void)OpenAiRefusal::service_message(settings);
    return 0;
}
