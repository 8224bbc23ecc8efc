#include "generation/Content.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/Completion.h"
#include "generation/CompletionModels.h"
#include "generation/CostQuote.h"
#include "generation/PriceTable.h"
#include "generation/PromptTemplate.h"
#include "generation/SpendingCap.h"
#include "generation/TextQuery.h"
#include "storage/OrloDB.h"
#include "storage/PendingUsage.h"

namespace {
// Truth of an option as the generation options mean it: absent, null, false,
// zero, empty text and empty collections are false.
bool truth_of(const Json& params, const char* name) {
    if (!params.is_object() || !params.contains(name))
        return false;
    const Json& value = params.at(name);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string() || value.is_array() || value.is_object())
        return !value.empty() && !(value.is_string() && value.get<std::string>().empty());
    return false;
}

// The option's value, or the fallback when params has no such entry.
Json option_or(const Json& params, const char* name, Json fallback) {
    if (params.is_object() && params.contains(name))
        return params.at(name);
    return fallback;
}

// A placeholder as text; an absent one is null text, which adds no sentence.
QString placeholder_text(const Json& placeholders, const char* name) {
    if (!placeholders.is_object() || !placeholders.contains(name))
        return {};
    return json_qstring(placeholders.at(name));
}

bool has_entries(const Json& params) {
    return !params.is_null() && !params.empty();
}

void apply_completion_settings(Completion& completion, const Json& params) {
    completion.set_model(json_qstring(option_or(params, "model", to_std(Completion::_default_model))));
    completion.set_max_tokens(option_or(params, "max_tokens", Completion::_default_max_tokens));
    completion.set_temperature(option_or(params, "temperature", Completion::_default_temperature));
    completion.set_frequency_penalty(
        option_or(params, "frequency_penalty", Completion::_default_frequency_penalty));
    completion.set_presence_penalty(
        option_or(params, "presence_penalty", Completion::_default_presence_penalty));
}

// Logged before any usage failure is raised, so that a call already paid for
// stays traceable in the log.
void log_unrecorded(const TokenUsage& token_usage, const QString& reason) {
    const QString price = token_usage.priced
                              ? QString::number(token_usage.total_cost, 'f', 6) + QLatin1Char('$')
                              : QStringLiteral("price unknown");
    logger().error(QStringLiteral("usage not recorded (%1 tokens, %2): %3")
                       .arg(token_usage.total_tokens)
                       .arg(price, reason));
}
} // namespace

Content::Content(Json placeholders, Json params, QString api_key)
    : _placeholders(std::move(placeholders)), _params(std::move(params)), _api_key(std::move(api_key)) {}

TextQuery Content::query_for(const std::pair<QString, QString>& element_prompt,
                             const Json& placeholders) const {
    TextQuery query(element_prompt, placeholders);
    // The sentence order of the prompt is the order of these setters.
    query.set_language(placeholder_text(placeholders, "language"));
    query.set_style(placeholder_text(placeholders, "style"));
    if (has_entries(_params)) {
        query.set_seo(truth_of(_params, "seo"));
        query.set_html_tags(truth_of(_params, "html"));
    }
    return query;
}

QString Content::composed_prompt(const std::pair<QString, QString>& element_prompt) const {
    try {
        // Values that earlier steps of the run will write are not known yet.
        Json placeholders = _placeholders.is_object() ? _placeholders : Json::object();
        const PromptTemplate prompt_template(element_prompt.second);
        for (const QString& name : prompt_template.input_variables()) {
            if (!placeholders.contains(to_std(name)) || placeholders[to_std(name)].is_null())
                placeholders[to_std(name)] = "";
        }
        return query_for(element_prompt, placeholders).prompt();
    } catch (const std::exception&) {
        return element_prompt.second;
    }
}

double Content::worst_cost(const QString& composed_prompt) const {
    if (!_provider.is_hosted())
        return 0.0;
    return CostQuote::estimate({_labels.element, model(), composed_prompt, max_tokens()}, PriceTable::load())
        .worst;
}

QString Content::model() const {
    const QString named = json_qstring(option_or(_params, "model", to_std(Completion::_default_model)));
    return named.trimmed().isEmpty() ? Completion::_default_model : CompletionModels::current(named);
}

long long Content::max_tokens() const {
    const Json value = option_or(_params, "max_tokens", Completion::_default_max_tokens);
    if (value.is_number())
        return value.get<long long>();
    const long long number = value.is_string() ? json_qstring(value).trimmed().toLongLong() : 0;
    return number > 0 ? number : Completion::_default_max_tokens;
}

QString Content::generate(const std::pair<QString, QString>& element_prompt, QString* usage_warning,
                          double* cost) const {
    const TextQuery query = query_for(element_prompt, _placeholders);
    const bool with_params = has_entries(_params);

    Completion completion(query, _api_key);
    completion.set_provider(_provider);
    if (with_params)
        apply_completion_settings(completion, _params);

    if (!_budget_waived && _provider.is_hosted())
        SpendingCap::enforce(worst_cost(query.prompt()));

    const std::optional<CompletionResult> result = completion.complete();
    if (!result)
        throw TextCompletionInvalidRequestError("the completion request could not be built");

    const QString warning = usage(result->second);
    if (usage_warning)
        *usage_warning = warning;
    if (cost)
        *cost = result->second.total_cost;
    return clean_text(result->first.text);
}

QString Content::usage(const TokenUsage& token_usage) const {
    Json row = token_usage.usage_row("text");
    _labels.apply_to(row);

    // Said once while rows wait: each later step would only repeat it.
    const bool others_waiting = PendingUsage::any();
    OrloDB& database = OrloDB::of_this_thread();
    const OrloDB::UsageRecord record = database.record_usage(row);
    if (record == OrloDB::UsageRecord::Written)
        return {};
    const QString failure = database.usage_failure();
    OrloDB::forget_this_thread();
    log_unrecorded(token_usage, failure);
    if (record == OrloDB::UsageRecord::Kept && others_waiting)
        return {};
    const QString cost = token_usage.cost_text();
    if (record == OrloDB::UsageRecord::Kept)
        return QStringLiteral("The generated text was kept, but the cost of its completion (%1) could not be "
                              "recorded in the usage report yet: %2. It is kept in %3 and will be recorded "
                              "once the database can be written.")
            .arg(cost, failure, PendingUsage::file_path());
    return QStringLiteral("The generated text was kept, but the cost of its completion (%1) could not be "
                          "recorded: %2. It could not be kept for later either, so it is only in the log %3. "
                          "Check that the disk is not full.")
        .arg(cost, failure, logger().file_path());
}

std::function<QVariant(QStringList&)> Content::task(const std::pair<QString, QString>& element_prompt,
                                                    std::shared_ptr<std::atomic<double>> cost) const {
    return [content = *this, element_prompt, cost](QStringList& warnings) {
        QString warning;
        double paid = 0.0;
        const QString text = content.generate(element_prompt, &warning, &paid);
        if (cost)
            cost->store(paid);
        if (!warning.isEmpty())
            warnings.append(warning);
        return QVariant(text);
    };
}

QString Content::clean_text(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype begin = 0;
    qsizetype end = trimmed.size();
    while (begin < end && trimmed.at(begin) == QLatin1Char('"'))
        ++begin;
    while (end > begin && trimmed.at(end - 1) == QLatin1Char('"'))
        --end;
    return trimmed.mid(begin, end - begin);
}
