#include "generation/Hyphenator.h"

#include "core/Logger.h"
#include "generation/SyllableTable.h"

#include <QChar>
#include <cstdlib>
#include <hyphen.h>
#include <mutex>
#include <vector>

namespace {
// Words typed and retyped over a long session only grow the cache; past this
// many distinct words it starts afresh.
constexpr int MAX_CACHED_WORDS = 200000;

// Lower-casing can yield characters that are no word characters (a capital
// dotted I becomes i and a combining dot); they are dropped again.
QString word_characters_only(const QString& lower) {
    QString kept;
    kept.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char32_t code = lower.at(i).unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(lower.at(i).unicode(), lower.at(i + 1).unicode());
            length = 2;
        }
        if (code == U'_' || QChar::isLetterOrNumber(code))
            kept.append(lower.constData() + i, length);
        i += length - 1;
    }
    return kept;
}

void free_replacements(char** rep, int* pos, int* cut, int size) {
    if (rep) {
        for (int i = 0; i < size; ++i)
            std::free(rep[i]);
        std::free(rep);
    }
    std::free(pos);
    std::free(cut);
}
} // namespace

Hyphenator& Hyphenator::instance() {
    // Initialised once, thread-safely, on first use; never destroyed, so that
    // an analysis still running on a worker when the process exits finds it.
    static Hyphenator& hyphenator = *new Hyphenator(QUILLORY_HYPHEN_DICT);
    return hyphenator;
}

Hyphenator::Hyphenator(const char* dictionary_path) : _dict(hnj_hyphen_load(dictionary_path)) {
    if (!_dict) {
        logger().error(
            QStringLiteral("Cannot load the hyphenation patterns %1: every word counts as one syllable")
                .arg(QString::fromLocal8Bit(dictionary_path)));
        return;
    }
    // The file asks for three letters after the last break, which suits
    // typesetting; syllables take two at both ends, like the common
    // hyphenation libraries ("on-ly" has two syllables, "abil-i-ty" three).
    _dict->lhmin = 2;
    _dict->rhmin = 2;
}

Hyphenator::~Hyphenator() {
    if (_dict)
        hnj_hyphen_free(_dict);
}

int Hyphenator::syllables(const QString& word) {
    if (word.isEmpty())
        return 0;
    return syllables_of_lowered(lowered(word));
}

QString Hyphenator::lowered(QStringView word) {
    return word_characters_only(word.toString().toLower());
}

int Hyphenator::syllables_of_lowered(QStringView word) {
    // The table was counted with the same patterns: only they can stand for it.
    // It needs no lock and no copy of the word, so it is asked first.
    const int listed = _dict ? SyllableTable::syllables(word) : -1;
    if (listed >= 0)
        return listed;
    {
        const std::shared_lock lock(_cache_mutex);
        // A key over the caller's characters, without a copy.
        const auto found = _cache.constFind(QString::fromRawData(word.data(), word.size()));
        if (found != _cache.constEnd())
            return found.value();
    }
    const int count = hyphenation_points(word.toString()) + 1;
    const std::unique_lock lock(_cache_mutex);
    remember(word.toString(), count);
    return count;
}

void Hyphenator::clear_cache() {
    const std::unique_lock lock(_cache_mutex);
    _cache.clear();
}

void Hyphenator::remember(const QString& word, int count) {
    if (_cache.size() >= MAX_CACHED_WORDS)
        _cache.clear();
    _cache.insert(word, count);
}

int Hyphenator::hyphenation_points(const QString& lower_word) const {
    if (!_dict || lower_word.isEmpty())
        return 0;
    const QByteArray bytes = lower_word.toUtf8();
    const int size = static_cast<int>(bytes.size());
    std::vector<char> hyphens(static_cast<size_t>(size) + 5, '\0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    // For a UTF-8 dictionary the result is indexed by character: an odd digit
    // at i marks a break after character i.
    hnj_hyphen_hyphenate2(_dict, bytes.constData(), size, hyphens.data(), nullptr, &rep, &pos, &cut);
    free_replacements(rep, pos, cut, size);
    int points = 0;
    for (int i = 0; i < size && hyphens[static_cast<size_t>(i)] != '\0'; ++i)
        points += (hyphens[static_cast<size_t>(i)] - '0') & 1;
    return points;
}
