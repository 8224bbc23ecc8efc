#pragma once
#include "generation/Score.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class TextAnalyserSignals;

// Scores a text for readability with the Flesch Reading Ease formula, names the
// difficulty band of the score with its display colour, and counts the text's
// sentences, characters and letters. Every text is measured with the English
// constants and rules, whatever its language. The text is read once, on the
// first question, and the figures are kept for the life of the analyser;
// texts that share sentences with ones measured before are measured again
// only where they differ (PassageCache).
class TextAnalyzer : public QObject {
    Q_OBJECT
  public:
    // A difficulty band: scores from `lowest` up to `highest` (included only
    // when `includes_highest`).
    struct Band {
        const char* label;
        double lowest;
        double highest;
        bool includes_highest;
        const char* color;
    };
    // In the order in which a score is tested.
    static const std::array<Band, 7> _BANDS;
    static const QStringList _SUPPORTED_LANGUAGES;

    TextAnalyzer(const QString& text, const QString& language, QObject* parent = nullptr);

    const QString& text() const { return _text; }
    const QString& language() const { return _language; }
    TextAnalyserSignals* signal() const { return _signal; }

    // Whether the first two letters of a language name, in lower case, are
    // one of the supported codes (English and French are, German is not).
    static bool is_supported_language(const QString& language);

    Score _evaluate();
    int _count_sentence();
    int _count_char();
    int _count_letter();
    static Score _get_difficulty_color(double score);

    int word_count();
    int syllable_count();

    // Half away from zero, to `decimals` places.
    static double round_half_away(double value, int decimals);

  private:
    struct Statistics {
        int words = 0;
        int syllables = 0;
        int sentences = 1;
        int chars = 0;
        int letters = 0;
    };
    const Statistics& statistics();

    QString _text;
    QString _language;
    TextAnalyserSignals* _signal;
    std::optional<Statistics> _statistics;
};
