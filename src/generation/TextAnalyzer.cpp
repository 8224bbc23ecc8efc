#include "generation/TextAnalyzer.h"

#include "core/Logger.h"
#include "generation/Hyphenator.h"
#include "generation/TextAnalyserSignals.h"

#include <QChar>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {
enum class Kind : unsigned char { Space, Word, SentenceEnd, Other };

// White space as the common regular-expression engines see it: the ASCII
// controls and separators, the no-break spaces, the typographic spaces and the
// line and paragraph separators; the zero-width space is not among them.
bool is_space(char32_t code) {
    if (code < 0x80)
        return (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x20);
    switch (code) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return code >= 0x2000 && code <= 0x200A;
    }
}

Kind kind_of(char32_t code) {
    if (code == U'.' || code == U'!' || code == U'?')
        return Kind::SentenceEnd;
    if (is_space(code))
        return Kind::Space;
    // Letters and digits of any script and the underscore; combining marks
    // are not word characters.
    if (code == U'_' || QChar::isLetterOrNumber(code))
        return Kind::Word;
    return Kind::Other;
}

// Counts the words of a piece of text: the runs between white space that keep
// at least one word character once punctuation is removed.
class WordCounter {
  public:
    // Returns true when the character closes a word.
    bool add(Kind kind) {
        if (kind == Kind::Space)
            return close();
        if (kind == Kind::Word)
            _has_word = true;
        return false;
    }
    bool close() {
        const bool closed = _has_word;
        _has_word = false;
        _count += closed ? 1 : 0;
        return closed;
    }
    int count() const { return _count; }
    void reset() { *this = WordCounter(); }

  private:
    bool _has_word = false;
    int _count = 0;
};

// A sentence is a run that starts at a word character, goes on up to the next
// ".", "!" or "?" and takes that run of marks along; runs of two words or
// fewer are not counted.
class SentenceCounter {
  public:
    void add(Kind kind) {
        switch (_state) {
        case State::Seeking:
            if (kind == Kind::Word)
                start();
            return;
        case State::Body:
            if (kind == Kind::SentenceEnd)
                _state = State::Marks;
            _words.add(kind);
            return;
        case State::Marks:
            if (kind == Kind::SentenceEnd)
                return;
            finish();
            if (kind == Kind::Word)
                start();
            return;
        }
    }
    int count() {
        if (_state != State::Seeking)
            finish();
        return std::max(1, _kept);
    }

  private:
    enum class State { Seeking, Body, Marks };

    void start() {
        _state = State::Body;
        _words.reset();
        _words.add(Kind::Word);
    }
    void finish() {
        _words.close();
        if (_words.count() > 2)
            ++_kept;
        _state = State::Seeking;
    }

    State _state = State::Seeking;
    WordCounter _words;
    int _kept = 0;
};
} // namespace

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
    Statistics stats;
    WordCounter words;
    SentenceCounter sentences;
    // The word characters of every word, one after the other, and a view of
    // each word on them; reserved up front so that the views stay valid.
    std::vector<QChar> word_characters;
    word_characters.reserve(static_cast<size_t>(_text.size()));
    std::vector<QStringView> word_views;
    size_t word_start = 0;
    const auto close_word = [&] {
        word_views.emplace_back(word_characters.data() + word_start,
                                static_cast<qsizetype>(word_characters.size() - word_start));
        word_start = word_characters.size();
    };
    const QChar* const data = _text.constData();
    const qsizetype size = _text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Counts are in code points: a surrogate pair is one character.
        char32_t code = data[i].unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < size && data[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(data[i], data[i + 1]);
            length = 2;
        }
        const Kind kind = kind_of(code);
        if (kind != Kind::Space)
            ++stats.chars;
        if (kind == Kind::Word) {
            ++stats.letters;
            word_characters.insert(word_characters.end(), data + i, data + i + length);
        }
        if (words.add(kind))
            close_word();
        sentences.add(kind);
        i += length - 1;
    }
    if (words.close())
        close_word();
    stats.syllables = Hyphenator::instance().syllables(word_views);
    stats.words = words.count();
    stats.sentences = sentences.count();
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
