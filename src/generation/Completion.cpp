#include "generation/Completion.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "generation/CompletionModels.h"
#include "generation/CompletionValueError.h"

#include <climits>
#include <cmath>

namespace {
bool is_empty_value(const Json& value) {
    return value.is_null() ||
           (value.is_string() && QString::fromStdString(value.get<std::string>()).trimmed().isEmpty());
}

[[noreturn]] void raise_not_a_number(const char* name, const Json& value) {
    throw CompletionValueError(std::string(name) + " must be a number, not " + value.dump());
}

// The value as a real; numbers and numeric text are accepted.
double real_of(const char* name, const Json& value) {
    double number = 0.0;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            raise_not_a_number(name, value);
    } else {
        raise_not_a_number(name, value);
    }
    if (!std::isfinite(number))
        raise_not_a_number(name, value);
    return number;
}

// The value as a whole number: whole numbers and their text; a real is cut to its whole part.
long long whole_of(const char* name, const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.get<long long>();
    if (value.is_number_float())
        return static_cast<long long>(real_of(name, value));
    if (value.is_string()) {
        bool ok = false;
        const long long number = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    throw CompletionValueError(std::string(name) + " must be a whole number, not " + value.dump());
}

// For the settings whose zero or empty value means "keep what is set".
void set_if_given(double& member, const char* name, const Json& value) {
    if (is_empty_value(value))
        return;
    const double number = real_of(name, value);
    if (number != 0.0)
        member = number;
}
} // namespace

const QString Completion::_default_model = CompletionModels::default_model();

Completion::Completion(TextQuery prompt, const QString& api_key) : _prompt(std::move(prompt)) {
    if (!api_key.isEmpty())
        set_api_key(api_key);
}

void Completion::set_model(const QString& name) {
    if (!name.trimmed().isEmpty())
        _params.model = CompletionModels::current(name);
}

void Completion::set_max_tokens(const Json& value) {
    if (is_empty_value(value))
        return;
    const long long number = whole_of("max_tokens", value);
    if (number < INT_MIN || number > INT_MAX)
        throw CompletionValueError("max_tokens is out of range: " + value.dump());
    if (number != 0)
        _params.max_tokens = static_cast<int>(number);
}

void Completion::set_temperature(const Json& value) {
    const double number = real_of("temperature", value);
    _params.temperature = number > 1.0 ? 1.0 : (number < 0.0 ? 0.0 : number);
}

void Completion::set_top_p(const Json& value) {
    set_if_given(_params.top_p, "top_p", value);
}

void Completion::set_frequency_penalty(const Json& value) {
    set_if_given(_params.frequency_penalty, "frequency_penalty", value);
}

void Completion::set_presence_penalty(const Json& value) {
    set_if_given(_params.presence_penalty, "presence_penalty", value);
}

void Completion::set_api_key(const QString& key) {
    _params.api_key = key;
    _llm = std::make_unique<CompletionClient>(_params);
}

void Completion::set_provider(const Provider& provider) {
    _params.provider = provider;
    // A compatible server may need no key: the client is made without one.
    if (_llm || !provider.is_hosted())
        set_api_key(_params.api_key);
}

std::optional<CompletionResult> Completion::complete() {
    if (!_llm)
        throw TextCompletionApiError("no OpenAI key is set");
    _llm->set_params(_params);
    try {
        return _llm->complete(_prompt.prompt());
    } catch (const CompletionValueError& error) {
        logger().error(QStringLiteral("the completion request was not sent: %1 (model: %2, max_tokens: %3, "
                                      "prompt: %4 characters)")
                           .arg(error.text(), _params.model.isNull() ? QStringLiteral("null") : _params.model)
                           .arg(_params.max_tokens)
                           .arg(_prompt.prompt().size()));
        return std::nullopt;
    }
}
