#include "generation/TextAnalyzer.h"

#include "core/Logger.h"
#include "generation/PassageCache.h"
#include "generation/TextAnalyserSignals.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

const std::array<TextAnalyzer::Band, 7> TextAnalyzer::_BANDS = {{
    {"Very Easy", 90.0, 100.0, true, "#008000"},
    {"Easy", 80.0, 90.0, false, "#90EE90"},
    {"Fairly Easy", 70.0, 80.0, false, "#90EE90"},
    {"Standard", 60.0, 70.0, false, "#FFFF00"},
    {"Fairly Difficult", 50.0, 60.0, false, "#FFA500"},
    {"Difficult", 30.0, 50.0, false, "#FF0000"},
    {"Very Confusing", 0.0, 30.0, false, "#8B0000"},
}};

const QStringList TextAnalyzer::_SUPPORTED_LANGUAGES = {
    QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("fr"),
    QStringLiteral("it"), QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("ru")};

TextAnalyzer::TextAnalyzer(const QString& text, const QString& language, QObject* parent)
    : QObject(parent), _text(text), _language(language), _signal(new TextAnalyserSignals(this)) {
    if (!is_supported_language(language))
        logger().info(QStringLiteral("This language %1 is not yet supported").arg(language));
}

bool TextAnalyzer::is_supported_language(const QString& language) {
    return _SUPPORTED_LANGUAGES.contains(language.left(2).toLower());
}

const TextAnalyzer::Statistics& TextAnalyzer::statistics() {
    if (_statistics)
        return *_statistics;
    const TextFigures figures = PassageCache::instance().measure(_text);
    Statistics stats;
    stats.words = figures.words;
    stats.syllables = figures.syllables;
    stats.sentences = std::max(1, figures.sentences);
    stats.chars = figures.chars;
    stats.letters = figures.letters;
    _statistics = stats;
    return *_statistics;
}

double TextAnalyzer::round_half_away(double value, int decimals) {
    // The readability engine's own rounding, kept as it is so scores match it:
    // add a half with the value's sign, then floor. Below zero this moves one
    // unit further down (-12.34 gives -12.4 at one decimal).
    const double scale = std::pow(10.0, decimals);
    return std::floor(value * scale + std::copysign(0.5, value)) / scale + 0.0;
}

Score TextAnalyzer::_evaluate() {
    const Statistics& stats = statistics();
    const double average_sentence_length =
        round_half_away(static_cast<double>(stats.words) / stats.sentences, 1);
    const double average_syllables_per_word =
        stats.words == 0 ? 0.0 : round_half_away(static_cast<double>(stats.syllables) / stats.words, 1);
    const double flesch =
        round_half_away(206.835 - 1.015 * average_sentence_length - 84.6 * average_syllables_per_word, 2);
    const Score score = _get_difficulty_color(flesch);
    Q_EMIT _signal->evaluated(QVariant::fromValue(score));
    return score;
}

int TextAnalyzer::_count_sentence() {
    const int count = statistics().sentences;
    Q_EMIT _signal->counted(count, QStringLiteral("sentence"));
    return count;
}

int TextAnalyzer::_count_char() {
    const int count = statistics().chars;
    Q_EMIT _signal->counted(count, QStringLiteral("char"));
    return count;
}

int TextAnalyzer::_count_letter() {
    const int count = statistics().letters;
    Q_EMIT _signal->counted(count, QStringLiteral("char"));
    return count;
}

Score TextAnalyzer::_get_difficulty_color(double score) {
    for (const Band& band : _BANDS) {
        const bool below_top = band.includes_highest ? score <= band.highest : score < band.highest;
        if (score >= band.lowest && below_top)
            return {QString::fromLatin1(band.label), QString::fromLatin1(band.color), score};
    }
    return {QString(), QString(), score};
}

int TextAnalyzer::word_count() {
    return statistics().words;
}

int TextAnalyzer::syllable_count() {
    return statistics().syllables;
}
