// Prompt templates as users type them in the prompt editors: the parser, the
// formatting, check_prompt's warnings and a whole TextQuery with its instructions.
//
// Input: the prompt text, optionally followed by a NUL byte and a JSON map of
// placeholder values.
#include "FuzzEnvironment.h"

#include "core/Exceptions.h"
#include "generation/PromptTemplate.h"
#include "generation/TextQuery.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEnvironment::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const auto* nul = static_cast<const char*>(std::memchr(text, 0, size));
    const size_t prompt_size = nul ? static_cast<size_t>(nul - text) : size;
    const QString prompt = QString::fromUtf8(text, static_cast<qsizetype>(prompt_size));
    Json placeholders = Json::object();
    if (nul) {
        placeholders = Json::parse(nul + 1, text + size, nullptr, false);
        if (placeholders.is_discarded())
            placeholders = Json::object();
    }

    try {
        const PromptTemplate prompt_template(prompt);
        // With a value for every field, formatting cannot fail.
        Json complete = placeholders.is_object() ? placeholders : Json::object();
        for (const QString& name : prompt_template.input_variables())
            if (!complete.contains(name.toStdString()))
                complete[name.toStdString()] = "value";
        (void)prompt_template.format(complete);
        try {
            (void)prompt_template.format(placeholders);
        } catch (const PromptTemplateError&) {
        }
    } catch (const PromptTemplateError&) {
    }

    try {
        (void)TextQuery::check_prompt(prompt, placeholders);
    } catch (const PromptTemplateError&) {
    }

    try {
        TextQuery query({QStringLiteral("qtextedit"), prompt}, placeholders);
        query.set_include({QStringLiteral("keywords")});
        query.set_html_tags(true);
        query.set_seo(true);
        query.set_style(QStringLiteral("formal"));
        query.set_language(QStringLiteral("French"));
    } catch (const PromptTemplateError&) {
    }
    return 0;
}
