#include "generation/TextScanner.h"

#include "generation/Hyphenator.h"

#include <QChar>
#include <QString>
#include <QtAlgorithms>
#include <algorithm>
#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

struct AsciiTable {
    std::array<Kind, 128> kind{};
    std::array<char16_t, 128> lower{};
    AsciiTable() {
        for (char32_t code = 0; code < 128; ++code) {
            kind[code] = kind_of(code);
            lower[code] = static_cast<char16_t>(code >= U'A' && code <= U'Z' ? code + 32 : code);
        }
    }
};
const AsciiTable ASCII;

constexpr quint64 FNV_OFFSET = 14695981039346656037ULL;
constexpr quint64 FNV_PRIME = 1099511628211ULL;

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
            else if (kind == Kind::Space)
                close_word();
            else if (kind == Kind::Word)
                _has_word = true;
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
        return _kept;
    }

  private:
    enum class State : unsigned char { Seeking, Body, Marks };

    void start() {
        _state = State::Body;
        _words = 0;
        _has_word = true;
    }
    void close_word() {
        _words += _has_word ? 1 : 0;
        _has_word = false;
    }
    void finish() {
        close_word();
        _kept += _words > 2 ? 1 : 0;
        _state = State::Seeking;
    }

    State _state = State::Seeking;
    bool _has_word = false;
    int _words = 0;
    int _kept = 0;
};

// How many characters from `at` on are ASCII word characters (letters, digits,
// underscore), eight at a time where the SIMD unit allows.
qsizetype ascii_word_run(const char16_t* at, const char16_t* end) {
    const char16_t* unit = at;
#ifdef __SSE2__
    const __m128i case_bit = _mm_set1_epi16(0x20);
    for (; end - unit >= 8; unit += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(unit));
        // Signed comparisons: units from 0x8000 on are negative and fall out.
        const __m128i folded = _mm_or_si128(units, case_bit);
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi16(folded, _mm_set1_epi16('a' - 1)),
                                             _mm_cmplt_epi16(folded, _mm_set1_epi16('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16('0' - 1)),
                                            _mm_cmplt_epi16(units, _mm_set1_epi16('9' + 1)));
        const __m128i underscore = _mm_cmpeq_epi16(units, _mm_set1_epi16('_'));
        const auto word =
            static_cast<quint32>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore)));
        if (word != 0xFFFF)
            return (unit - at) + qCountTrailingZeroBits(~word) / 2;
    }
#endif
    while (unit < end && *unit < 0x80 && ASCII.kind[*unit] == Kind::Word)
        ++unit;
    return unit - at;
}

// A word of at most 16 ASCII word characters as the bytes of its characters
// with the case bit set (so "Only" and "only" are one key, "_" becomes 0x7F),
// zero past its end. `readable` says how many characters may be read from
// `characters` on.
std::pair<quint64, quint64> short_key(const char16_t* characters, qsizetype length, qsizetype readable) {
    quint64 packed[2] = {0, 0};
#ifdef __SSE2__
    char16_t copy[16] = {};
    if (Q_UNLIKELY(readable < 16)) {
        std::memcpy(copy, characters, static_cast<size_t>(length) * sizeof(char16_t));
        characters = copy;
    }
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + 8));
    // Saturates what lies past the word; it is masked off below.
    const __m128i bytes = _mm_or_si128(_mm_packus_epi16(first, second), _mm_set1_epi8(0x20));
    const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i inside = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(length)), positions);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), _mm_and_si128(bytes, inside));
#else
    Q_UNUSED(readable);
    for (qsizetype i = 0; i < length; ++i)
        packed[i / 8] |= static_cast<quint64>(characters[i] | 0x20) << (8 * (i % 8));
#endif
    return {packed[0], packed[1]};
}

constexpr quint64 GOLDEN = 0x9E3779B97F4A7C15ULL;
} // namespace

size_t TextScanner::short_slot(quint64 low, quint64 high) const {
    return static_cast<size_t>(((low ^ (high * GOLDEN)) * GOLDEN) >> 40) & (_short_slots.size() - 1);
}

inline quint32 TextScanner::short_word_index(const char16_t* characters, qsizetype length,
                                             qsizetype readable) {
    const auto [low, high] = short_key(characters, length, readable);
    // Most words are found at their first slot.
    const ShortKey& key = _short_slots[short_slot(low, high)];
    if (Q_LIKELY(key.low == low && key.high == high && key.length != 0))
        return key.index;
    return probe_short_word(low, high, characters, length);
}

quint32 TextScanner::probe_short_word(quint64 low, quint64 high, const char16_t* characters,
                                      qsizetype length) {
    const size_t mask = _short_slots.size() - 1;
    for (size_t slot = short_slot(low, high);; slot = (slot + 1) & mask) {
        ShortKey& key = _short_slots[slot];
        if (key.low == low && key.high == high && key.length != 0)
            return key.index;
        if (key.length != 0)
            continue;
        char16_t lower[16];
        for (qsizetype i = 0; i < length; ++i)
            lower[i] = ASCII.lower[characters[i]];
        key = {low, high, static_cast<quint32>(length), add_word(lower, length)};
        if (++_short_count * 2 > _short_slots.size())
            grow_short_slots();
        return static_cast<quint32>(_words.size() - 1);
    }
}

void TextScanner::add(QStringView piece) {
    TextFigures figures;
    SentenceCounter sentences;
    const char16_t* unit = piece.utf16();
    const char16_t* const end = unit + piece.size();
    // A word is never longer than its piece; the slack lets a short word be
    // read 16 characters at once.
    if (_word.size() < static_cast<size_t>(piece.size()) + 16)
        _word.resize(static_cast<size_t>(piece.size()) + 16);
    // The word being read: its first run of characters where it lies, and
    // all of them in _word once it has more than one run.
    const char16_t* run = nullptr;
    qsizetype length = 0;
    bool copied = false;
    bool ascii = true;
    const auto append = [&](const char16_t* from, qsizetype count) {
        if (length == 0) {
            run = from;
        } else {
            if (!copied)
                std::copy(run, run + length, _word.data());
            copied = true;
            std::copy(from, from + count, _word.data() + length);
        }
        length += count;
    };
    const auto close_word = [&] {
        if (length == 0)
            return;
        ++figures.words;
        const char16_t* characters = copied ? _word.data() : run;
        const qsizetype readable = copied ? length + 16 : end - run;
        _occurrences.push_back(ascii && length <= 16 ? short_word_index(characters, length, readable)
                                                     : long_word_index(characters, length, ascii));
        length = 0;
        copied = false;
        ascii = true;
    };
    while (unit < end) {
        if (*unit < 0x80) {
            // A run of ASCII word characters or white space at once: the
            // sentence counter sees a run as it sees its first character.
            const Kind kind = ASCII.kind[*unit];
            if (kind == Kind::Word) {
                const qsizetype count = ascii_word_run(unit, end);
                append(unit, count);
                figures.letters += static_cast<int>(count);
                figures.chars += static_cast<int>(count);
                unit += count;
            } else if (kind == Kind::Space) {
                close_word();
                do
                    ++unit;
                while (unit < end && *unit < 0x80 && ASCII.kind[*unit] == Kind::Space);
            } else {
                ++figures.chars;
                ++unit;
            }
            sentences.add(kind);
            continue;
        }
        // Counts are in code points: a surrogate pair is one character.
        char32_t code = *unit;
        qsizetype units_of_code = 1;
        if (QChar::isHighSurrogate(code) && end - unit > 1 && QChar::isLowSurrogate(unit[1])) {
            code = QChar::surrogateToUcs4(unit[0], unit[1]);
            units_of_code = 2;
        }
        const Kind kind = kind_of(code);
        figures.chars += kind != Kind::Space ? 1 : 0;
        if (kind == Kind::Word) {
            ++figures.letters;
            append(unit, units_of_code);
            ascii = false;
        } else if (kind == Kind::Space) {
            close_word();
        }
        sentences.add(kind);
        unit += units_of_code;
    }
    close_word();
    figures.sentences = sentences.count();
    _pieces.emplace_back(figures, _occurrences.size());
}

quint32 TextScanner::long_word_index(const char16_t* characters, qsizetype length, bool ascii) {
    QString lowered;
    if (ascii) {
        lowered.resize(length);
        for (qsizetype i = 0; i < length; ++i)
            lowered[i] = QChar(ASCII.lower[characters[i]]);
    } else {
        lowered = Hyphenator::lowered(QStringView(characters, length));
    }
    const auto* lower = reinterpret_cast<const char16_t*>(lowered.constData());
    const qsizetype size = lowered.size();
    quint64 hash = FNV_OFFSET;
    for (qsizetype i = 0; i < size; ++i)
        hash = (hash ^ lower[i]) * FNV_PRIME;
    const size_t mask = _long_slots.size() - 1;
    for (size_t slot = (hash ^ (hash >> 29)) & mask;; slot = (slot + 1) & mask) {
        const quint32 taken = _long_slots[slot];
        if (taken == 0) {
            const quint32 index = add_word(lower, size);
            _long_keys.push_back({hash, _words.back().offset, static_cast<quint32>(size), index});
            _long_slots[slot] = static_cast<quint32>(_long_keys.size());
            if (_long_keys.size() * 2 > _long_slots.size())
                grow_long_slots();
            return index;
        }
        const LongKey& known = _long_keys[taken - 1];
        if (known.hash == hash && known.length == size &&
            std::equal(lower, lower + size, _pool.data() + known.offset))
            return known.index;
    }
}

quint32 TextScanner::add_word(const char16_t* lower, qsizetype length) {
    const auto index = static_cast<quint32>(_words.size());
    _words.push_back({static_cast<quint32>(_pool.size()), static_cast<quint32>(length)});
    _pool.insert(_pool.end(), lower, lower + length);
    return index;
}

void TextScanner::grow_short_slots() {
    std::vector<ShortKey> old(_short_slots.size() * 2);
    old.swap(_short_slots);
    const size_t mask = _short_slots.size() - 1;
    for (const ShortKey& key : old) {
        if (key.length == 0)
            continue;
        size_t slot = short_slot(key.low, key.high);
        while (_short_slots[slot].length != 0)
            slot = (slot + 1) & mask;
        _short_slots[slot] = key;
    }
}

void TextScanner::grow_long_slots() {
    _long_slots.assign(_long_slots.size() * 2, 0);
    const size_t mask = _long_slots.size() - 1;
    for (quint32 taken = 1; taken <= _long_keys.size(); ++taken) {
        const quint64 hash = _long_keys[taken - 1].hash;
        size_t slot = (hash ^ (hash >> 29)) & mask;
        while (_long_slots[slot] != 0)
            slot = (slot + 1) & mask;
        _long_slots[slot] = taken;
    }
}

std::vector<TextFigures> TextScanner::figures() {
    std::vector<QStringView> words;
    words.reserve(_words.size());
    for (const Word& word : _words)
        words.emplace_back(_pool.data() + word.offset, static_cast<qsizetype>(word.length));
    const std::vector<int> syllables = Hyphenator::instance().syllables_of_lowered(words);
    std::vector<TextFigures> result;
    result.reserve(_pieces.size());
    size_t occurrence = 0;
    for (const auto& [figures, end] : _pieces) {
        TextFigures piece = figures;
        for (; occurrence < end; ++occurrence)
            piece.syllables += syllables[_occurrences[occurrence]];
        result.push_back(piece);
    }
    return result;
}
