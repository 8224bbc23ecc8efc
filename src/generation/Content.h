#pragma once
#include "core/Json.h"
#include "generation/TokenUsage.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <utility>

// Generates the text of one content element: composes its prompt with the
// placeholder values and the generation options, completes it, records the
// call's tokens and price in the usage table and gives back the cleaned text.
//
// An object is cheap to copy and holds no connection: build one per step and
// run it on the step's worker thread (the usage row is written through a
// database object opened on that thread).
class Content {
  public:
    // placeholders: element values, "topic", "style", "language".
    // params: "seo" and "html" flags, optionally "model", "max_tokens",
    // "temperature", "frequency_penalty", "presence_penalty".
    Content(Json placeholders, Json params);

    const Json& placeholders() const { return _placeholders; }
    const Json& params() const { return _params; }

    // element_prompt: (editor kind name, prompt text). The completion text
    // without surrounding white space, then without surrounding double quotes.
    // Raises PromptTemplateError, CompletionValueError and the TextCompletion
    // errors (TextCompletionInvalidRequestError when the service client refused
    // to build the request), and DatabaseHandlerException when the usage row
    // could not be written; nothing is returned then.
    QString generate(const std::pair<QString, QString>& element_prompt) const;

    // Writes one usage row (tokens, "text", price, local time stamp). Raises
    // DatabaseHandlerException when the row could not be written; the tokens
    // and price are logged first so that the cost is not lost.
    void usage(const TokenUsage& token_usage) const;

    // A ContentWorker task running generate on a copy of this object; the
    // result is the text as a QString.
    std::function<QVariant()> task(const std::pair<QString, QString>& element_prompt) const;

    // White space off both ends, then every double quote off both ends.
    static QString clean_text(const QString& text);

  private:
    Json _placeholders;
    Json _params;
};
