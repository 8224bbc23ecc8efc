#pragma once
#include "core/Json.h"
#include "core/Provider.h"
#include "generation/TextQuery.h"
#include "generation/TokenUsage.h"
#include "generation/UsageLabels.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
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
    // What the ledger rows of this generator's calls are recorded for.
    const UsageLabels& labels() const { return _labels; }
    void set_labels(UsageLabels labels) { _labels = std::move(labels); }
    // A paid call is checked against the spending caps before it is sent
    // (BudgetExceededError), unless the user chose to go on for this run.
    void set_budget_waived(bool waived) { _budget_waived = waived; }
    // What the call of this prompt may cost at most: its input and max tokens
    // of output at the price table's rates; 0 on a compatible server or for a
    // model without a price.
    double worst_cost(const QString& composed_prompt) const;

    // element_prompt: (editor kind name, prompt text). The completion text
    // without surrounding white space, then without surrounding double quotes.
    // Raises BudgetExceededError (nothing sent), PromptTemplateError, CompletionValueError and the
    // TextCompletion errors (TextCompletionInvalidRequestError when the service client refused to build the
    // request).
    //
    // The completion is paid for once it has answered, so a usage row that the
    // database refuses never costs the text: the row is kept for later, and
    // usage_warning (when given) receives the user's words for that, and cost
    // (when given) the call's price in dollars (0 when unpriced).
    QString generate(const std::pair<QString, QString>& element_prompt, QString* usage_warning = nullptr,
                     double* cost = nullptr) const;

    // Writes one usage row (tokens, "text", price, local time stamp). When the
    // database cannot take it, the row is kept in the pending usage file and
    // will be written by the next database object that can; the result then
    // tells the user so. Empty when the row was written, or was kept while
    // earlier rows already wait (the user has been told).
    QString usage(const TokenUsage& token_usage) const;

    // A ContentWorker task running generate on a copy of this object; the
    // result is the text as a QString, and a usage warning goes to warnings.
    // cost (when given) receives the call's price before the result is given.
    std::function<QVariant(QStringList& warnings)>
    task(const std::pair<QString, QString>& element_prompt,
         std::shared_ptr<std::atomic<double>> cost = nullptr) const;

    // The prompt as it would be sent, placeholders without a value yet left
    // empty; the raw prompt text when it cannot be composed.
    QString composed_prompt(const std::pair<QString, QString>& element_prompt) const;
    // The model and the output limit a call would be sent with.
    QString model() const;
    long long max_tokens() const;

    // White space off both ends, then every double quote off both ends.
    static QString clean_text(const QString& text);

  private:
    TextQuery query_for(const std::pair<QString, QString>& element_prompt, const Json& placeholders) const;

    Json _placeholders;
    Json _params;
    QString _api_key;
    UsageLabels _labels;
    bool _budget_waived = false;
    // The provider of the settings when the generator was made.
    Provider _provider = Provider::current();
};
