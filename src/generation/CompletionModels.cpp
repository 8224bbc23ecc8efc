#include "generation/CompletionModels.h"

#include "generation/CompletionParams.h"

#include <QRegularExpression>
#include <QStringList>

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
