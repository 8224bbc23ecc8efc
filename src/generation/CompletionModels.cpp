#include "generation/CompletionModels.h"

#include "generation/CompletionParams.h"

#include <QRegularExpression>
#include <QStringList>
#include <atomic>

QString CompletionModels::default_model() {
    return QLatin1String(CompletionParams::DEFAULT_MODEL);
}

QString CompletionModels::current(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || is_retired(trimmed) ? default_model() : trimmed;
}

bool CompletionModels::is_retired(const QString& name) {
    static const QStringList short_names = {QStringLiteral("davinci"), QStringLiteral("curie"),
                                            QStringLiteral("babbage"), QStringLiteral("ada")};
    // text-davinci-003, text-curie-001, ...: shut down by the service in January 2024.
    static const QRegularExpression retired_text_model(
        QStringLiteral("^text-(davinci|curie|babbage|ada)-\\d{3}$"));
    const QString lowered = name.trimmed().toLower();
    return short_names.contains(lowered) || retired_text_model.match(lowered).hasMatch();
}

bool CompletionModels::is_completions_only(const QString& model) {
    static const QStringList legacy = {QStringLiteral("davinci-002"), QStringLiteral("babbage-002")};
    const QString lowered = model.trimmed().toLower();
    return lowered.startsWith(QLatin1String("gpt-3.5-turbo-instruct")) || legacy.contains(lowered);
}

Json CompletionModels::with_model(Json options, const QString& stored) {
    if (!options.is_object())
        options = Json::object();
    const bool named = options.contains("model") && options["model"].is_string() &&
                       !QString::fromStdString(options["model"].get<std::string>()).trimmed().isEmpty();
    if (!named)
        options["model"] = current(stored).toStdString();
    return options;
}

QString CompletionModels::retired_notice(const QString& stored) {
    static std::atomic_bool told{false};
    if (!is_retired(stored) || told.exchange(true))
        return {};
    return QStringLiteral(
               "The settings name the model \u201c%1\u201d, which the AI service no longer offers: "
               "%2 is used instead. Choose a model in Settings \u203a Completion.")
        .arg(stored.trimmed(), default_model());
}
