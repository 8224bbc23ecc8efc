// Answers of a WordPress site as they come off the network: posts, created or
// existing terms, pages of terms and their HTML-encoded names.
//
// Input: the first two bytes give the HTTP status; the rest is the body.
#include "FuzzEnvironment.h"

#include "publishing/Post.h"
#include "publishing/WordpressApi.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEnvironment::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const long status = 100 + (data[0] << 8 | data[1]) % 500;
    const char* body = reinterpret_cast<const char*>(data) + 2;
    const Json answer = Json::parse(body, body + (size - 2), nullptr, false);

    // Names arrive HTML-encoded and become tag names again.
    const QString text = QString::fromUtf8(body, static_cast<qsizetype>(size - 2));
    (void)WordpressApi::term_names(WordpressApi::decode_html(text));
    (void)WordpressApi::slug(text);
    if (answer.is_discarded())
        return 0;

    (void)Post::from_answer(answer);
    (void)Post::from_reading(1, answer);
    (void)WordpressApi::created_term(status, answer, QStringLiteral("tag"));
    if (answer.is_array())
        (void)WordpressApi::listed_terms(answer);
    return 0;
}
