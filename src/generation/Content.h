#pragma once
#include "core/Json.h"
#include "core/Provider.h"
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
    // api_key: the key of the provider the settings name when the object is
    // made, handed in by the caller; without one the OpenAI service fails with
    // TextCompletionApiError (a compatible server is asked without a key).
    Content(Json placeholders, Json params, QString api_key = {});

    const Json& placeholders() const { return _placeholders; }
    const Json& params() const { return _params; }

    // element_prompt: (editor kind name, prompt text). The completion text
    // without surrounding white space, then without surrounding double quotes.
    // Raises PromptTemplateError, CompletionValueError and the TextCompletion
    // errors (TextCompletionInvalidRequestError when the service client refused
    // to build the request).
    //
    // The completion is paid for once it has answered, so a usage row that the
    // database refuses never costs the text: the row is kept for later, and
    // usage_warning (when given) receives the user's words for that.
    QString generate(const std::pair<QString, QString>& element_prompt,
                     QString* usage_warning = nullptr) const;

    // Writes one usage row (tokens, "text", price, local time stamp). When the
    // database cannot take it, the row is kept in the pending usage file and
    // will be written by the next database object that can; the result then
    // tells the user so. Empty when the row was written, or was kept while
    // earlier rows already wait (the user has been told).
    QString usage(const TokenUsage& token_usage) const;

    // A ContentWorker task running generate on a copy of this object; the
    // result is the text as a QString, and a usage warning goes to warnings.
    std::function<QVariant(QStringList& warnings)>
    task(const std::pair<QString, QString>& element_prompt) const;

    // White space off both ends, then every double quote off both ends.
    static QString clean_text(const QString& text);

  private:
    Json _placeholders;
    Json _params;
    QString _api_key;
    // The provider of the settings when the generator was made.
    Provider _provider = Provider::current();
};
