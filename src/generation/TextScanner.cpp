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
    // A word, then marks if `marks`, then white space if `space`: the same as
    // adding them one by one, quicker inside a sentence.
    void add_word(bool marks, bool space) {
        if (_state == State::Body && !marks) {
            _words += space ? 1 : 0;
            _has_word = !space;
            return;
        }
        add(Kind::Word);
        if (marks)
            add(Kind::SentenceEnd);
        if (space)
            add(Kind::Space);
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

#ifdef __SSE2__
// For each length from 0 to 16, a mask of that many leading bytes.
struct Prefixes {
    alignas(16) char masks[17][16];
    constexpr Prefixes() : masks{} {
        for (int length = 0; length <= 16; ++length) {
            for (int i = 0; i < length; ++i)
                masks[length][i] = static_cast<char>(-1);
        }
    }
};
constexpr Prefixes PREFIXES;
#endif

// A word of at most 16 ASCII word characters as the bytes of its characters
// with the case bit set (so "Only" and "only" are one key, "_" becomes 0x7F),
// zero past its end. `readable` says how many characters may be read from
// `characters` on.
std::pair<quint64, quint64> short_key(const char16_t* characters, qsizetype length, qsizetype readable) {
#ifdef __SSE2__
    char16_t copy[16];
    if (Q_UNLIKELY(readable < 16)) {
        std::fill(std::copy(characters, characters + length, copy), copy + 16, u'\0');
        characters = copy;
    }
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + 8));
    // Saturates what lies past the word; it is masked off below.
    const __m128i bytes = _mm_or_si128(_mm_packus_epi16(first, second), _mm_set1_epi8(0x20));
    const __m128i inside = _mm_load_si128(reinterpret_cast<const __m128i*>(PREFIXES.masks[length]));
    const __m128i key = _mm_and_si128(bytes, inside);
    return {static_cast<quint64>(_mm_cvtsi128_si64(key)),
            static_cast<quint64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)))};
#else
    Q_UNUSED(readable);
    quint64 packed[2] = {0, 0};
    for (qsizetype i = 0; i < length; ++i)
        packed[i / 8] |= static_cast<quint64>(characters[i] | 0x20) << (8 * (i % 8));
    return {packed[0], packed[1]};
#endif
}

constexpr quint64 GOLDEN = 0x9E3779B97F4A7C15ULL;
} // namespace

inline size_t TextScanner::short_slot(quint64 low, quint64 high) const {
    // The top bits of the product, which every bit of the key moves; most
    // words fit in `low` alone.
    return static_cast<size_t>(((low ^ ((high << 29) | (high >> 35))) * GOLDEN) >> _short_shift);
}

inline int TextScanner::short_word_syllables(const char16_t* characters, qsizetype length,
                                             qsizetype readable) {
    const auto [low, high] = short_key(characters, length, readable);
    return short_word_syllables(low, high, characters, length);
}

namespace {
constexpr quint64 SYLLABLES_SHIFT = 56;
constexpr quint64 KEY_BITS = (1ULL << SYLLABLES_SHIFT) - 1;
} // namespace

inline int TextScanner::short_word_syllables(quint64 low, quint64 high, const char16_t* characters,
                                             qsizetype length) {
    const ShortKey& key = _short_slots[short_slot(low, high)];
    // A word has a character in `low`, a free slot none.
    if (Q_LIKELY(key.low == low && (key.high & KEY_BITS) == high))
        return static_cast<int>(key.high >> SYLLABLES_SHIFT);
    return probe_short_word(low, high, characters, length);
}

int TextScanner::probe_short_word(quint64 low, quint64 high, const char16_t* characters, qsizetype length) {
    const size_t mask = _short_slots.size() - 1;
    for (size_t slot = short_slot(low, high);; slot = (slot + 1) & mask) {
        ShortKey& key = _short_slots[slot];
        if (key.high == 0) {
            char16_t lower[SHORT_WORD];
            for (qsizetype i = 0; i < length; ++i)
                lower[i] = ASCII.lower[characters[i]];
            // A word of 15 letters has at most eight syllables: the count
            // fits in the top byte.
            const int syllables =
                std::clamp(Hyphenator::instance().syllables_of_lowered(QStringView(lower, length)), 1, 255);
            key = {low, high | (static_cast<quint64>(syllables) << SYLLABLES_SHIFT)};
            if (++_short_count * 4 > _short_slots.size())
                grow_short_slots();
            return syllables;
        }
        if (key.low == low && (key.high & KEY_BITS) == high)
            return static_cast<int>(key.high >> SYLLABLES_SHIFT);
    }
}

void TextScanner::add(QStringView piece, qsizetype readable_after) {
    if (!add_ascii(piece, readable_after))
        add_general(piece, readable_after);
}

inline int TextScanner::word_syllables(const char16_t* characters, qsizetype length, qsizetype readable) {
    return length <= SHORT_WORD ? short_word_syllables(characters, length, readable)
                                : long_word_syllables(characters, length, true);
}

qsizetype TextScanner::place_masks(QStringView piece, qsizetype readable_after) {
    const char16_t* const begin = piece.utf16();
    const qsizetype readable_end = piece.size() + readable_after;
    // The pieces of one batch come in the order of the text: the masks of
    // one serve the next unless it lies further on than they reach.
    const char16_t* const origin = _masks.origin();
    if (origin == nullptr || begin < origin || begin - origin > _masks.covered() ||
        origin + _masks.readable() != begin + readable_end)
        _masks.reset(begin, readable_end);
    const qsizetype from = begin - _masks.origin();
    _masks.cover(from + piece.size());
    return from;
}

bool TextScanner::add_ascii(QStringView piece, qsizetype readable_after) {
    AsciiReading reading;
    reading.from = place_masks(piece, readable_after);
    reading.to = reading.from + piece.size();
    for (qsizetype base = reading.from & ~63; base < reading.to; base += 64) {
        if ((_masks.window(base >> 6).non_ascii & reading.inside(base)) != 0)
            return false;
    }
    reading.origin = _masks.origin();
    reading.readable = _masks.readable();
    if (_word.size() < static_cast<size_t>(piece.size()) + 16)
        _word.resize(static_cast<size_t>(piece.size()) + 16);
    for (qsizetype base = reading.from & ~63; base < reading.to; base += 64)
        read_ascii_window(reading, base);
    if (reading.gathered)
        count_gathered(reading);
    TextFigures& figures = reading.figures;
    figures.sentences += reading.sentence_words > 2 ? 1 : 0;
    figures.chars = static_cast<int>(piece.size()) - reading.spaces;
    _pieces.push_back(figures);
    return true;
}

inline void TextScanner::read_ascii_window(AsciiReading& reading, qsizetype base) {
    AsciiWindow at;
    at.base = base;
    at.kinds = &_masks.window(base >> 6);
    at.within = reading.inside(base);
    const quint64 word = at.kinds->word & at.within;
    reading.figures.letters += CharacterMasks::count_bits(word);
    reading.spaces += CharacterMasks::count_bits(at.kinds->space & at.within);
    // Nothing before the piece belongs to its first word.
    const quint64 carry = base > reading.from ? _masks.window((base >> 6) - 1).word >> 63 : 0;
    at.starts = word & ~((word << 1) | carry);
    // A run of word characters begins a new word when white space lies
    // between it and the run before: adding the spaces to the runs of other
    // characters carries a bit into the word character after each run that
    // holds one.
    reading.gap_has_space =
        __builtin_add_overflow(~at.kinds->word, at.kinds->space, &at.begins_word) |
        __builtin_add_overflow(at.begins_word, static_cast<quint64>(reading.gap_has_space), &at.begins_word);
    if (reading.first_run)
        at.begins_word |= at.starts & (0 - at.starts);
    reading.first_run = reading.first_run && at.starts == 0;
    // Most windows: every run begins a word and none goes on past the window,
    // nor past the piece as the piece's characters end it.
    if (reading.gathered || (at.starts & ~at.begins_word) != 0 || (word >> 63) != 0) {
        read_runs(reading, at);
        return;
    }
    // Far enough from the end of the text, every word may be read 16
    // characters at once.
    if (base + 64 + 16 <= reading.readable) {
        read_whole_words(reading, at, [](qsizetype) { return qsizetype(16); });
    } else {
        const qsizetype readable = reading.readable;
        read_whole_words(reading, at, [readable](qsizetype start) { return readable - start; });
    }
}

template <typename Room>
inline void TextScanner::read_whole_words(AsciiReading& reading, const AsciiWindow& at, Room room_after) {
    const quint64 word = at.kinds->word & at.within;
    for (quint64 starts = at.starts; starts != 0; starts &= starts - 1) {
        const int offset = qCountTrailingZeroBits(starts);
        const qsizetype start = at.base + offset;
        if (start > reading.sentence_mark)
            begin_sentence(reading, at, offset);
        else
            ++reading.sentence_words;
        count_word(reading, start, qCountTrailingZeroBits(~(word >> offset)), room_after(start));
    }
}

inline void TextScanner::read_runs(AsciiReading& reading, const AsciiWindow& at) {
    for (quint64 starts = at.starts; starts != 0; starts &= starts - 1) {
        const int offset = qCountTrailingZeroBits(starts);
        const qsizetype start = at.base + offset;
        const qsizetype end = run_end(reading, at, offset);
        const bool goes_on = ((at.begins_word >> offset) & 1) == 0;
        if (start > reading.sentence_mark)
            begin_sentence(reading, at, offset);
        else
            reading.sentence_words += goes_on ? 0 : 1;
        if (Q_UNLIKELY(goes_on)) {
            gather(reading, start, end);
            continue;
        }
        if (Q_UNLIKELY(reading.gathered))
            count_gathered(reading);
        count_word(reading, start, end - start, reading.readable - start);
    }
}

inline qsizetype TextScanner::run_end(const AsciiReading& reading, const AsciiWindow& at, int offset) const {
    const qsizetype start = at.base + offset;
    // Most often in this window.
    qsizetype end = start + qCountTrailingZeroBits(~(at.kinds->word >> offset));
    if (end >= at.base + 64 && end < reading.to) {
        // Else most often in the next.
        const quint64 next = ~_masks.window((at.base >> 6) + 1).word;
        end = next != 0 ? at.base + 64 + qCountTrailingZeroBits(next)
                        : _masks.first_clear(&CharacterMasks::Window::word, at.base + 128, reading.to);
    }
    return std::min(end, reading.to);
}

inline void TextScanner::begin_sentence(AsciiReading& reading, const AsciiWindow& at, int offset) {
    reading.figures.sentences += reading.sentence_words > 2 ? 1 : 0;
    reading.sentence_words = 1;
    // Marks are rare: most sentences end in the window they start in or the
    // next.
    const quint64 marks = at.kinds->mark & at.within & (~0ULL << offset);
    if (marks != 0) {
        reading.sentence_mark = at.base + qCountTrailingZeroBits(marks);
        return;
    }
    const qsizetype after = at.base + 64;
    const quint64 next = after < reading.to ? _masks.window((at.base >> 6) + 1).mark : 0;
    reading.sentence_mark = next != 0 ? std::min(after + qCountTrailingZeroBits(next), reading.to)
                                      : _masks.first_set(&CharacterMasks::Window::mark, after, reading.to);
}

inline void TextScanner::count_word(AsciiReading& reading, qsizetype start, qsizetype length,
                                    qsizetype room) {
    ++reading.figures.words;
    reading.word_start = start;
    reading.length = length;
    reading.counted = word_syllables(reading.origin + start, length, room);
    reading.figures.syllables += reading.counted;
}

void TextScanner::gather(AsciiReading& reading, qsizetype start, qsizetype end) {
    const char16_t* const origin = reading.origin;
    if (!reading.gathered) {
        std::copy(origin + reading.word_start, origin + reading.word_start + reading.length, _word.data());
        reading.figures.syllables -= reading.counted;
        reading.gathered = true;
    }
    std::copy(origin + start, origin + end, _word.data() + reading.length);
    reading.length += end - start;
}

void TextScanner::count_gathered(AsciiReading& reading) {
    reading.figures.syllables += word_syllables(_word.data(), reading.length, reading.length + 16);
    reading.gathered = false;
}

void TextScanner::add_general(QStringView piece, qsizetype readable_after) {
    // Counted in locals, which stay in registers; characters are the word
    // characters and the others that are not white space.
    int words = 0;
    int syllables = 0;
    int letters = 0;
    int others = 0;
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
        ++words;
        const char16_t* characters = copied ? _word.data() : run;
        const qsizetype readable = copied ? length + 16 : end - run + readable_after;
        syllables += ascii && length <= SHORT_WORD ? short_word_syllables(characters, length, readable)
                                                   : long_word_syllables(characters, length, ascii);
        length = 0;
        copied = false;
        ascii = true;
    };
#ifdef __SSE2__
    // A short word of ASCII characters, in one run of word characters
    // and maybe marks and other characters after it, and the white space
    // after that, read at once from the kinds of the characters: most words
    // are. Whatever the order of the marks and the others, the sentence ends
    // with the first mark, once white space or the end follows.
    const auto read_whole_word = [&](quint64 space, quint64 word, quint64 non_ascii, quint64 stop) -> bool {
        if (stop == 0)
            return false;
        const quint32 length_of_token = qCountTrailingZeroBits(stop);
        if (length_of_token == 0 || ((non_ascii >> length_of_token) & 1) != 0)
            return false;
        // Past the piece, word characters may follow.
        const quint32 letters_of_word = std::min(qCountTrailingZeroBits(~word), length_of_token);
        const quint64 trailing = ((1ULL << length_of_token) - 1) & ~((1ULL << letters_of_word) - 1);
        if ((word & trailing) != 0 || letters_of_word > SHORT_WORD)
            return false;
        ++words;
        letters += static_cast<int>(letters_of_word);
        others += static_cast<int>(length_of_token - letters_of_word);
        syllables += short_word_syllables(unit, letters_of_word, end - unit + readable_after);
        // Marks are rare: they are looked for only among what follows a word.
        bool marks = false;
        for (quint32 after = letters_of_word; after < length_of_token; ++after)
            marks = marks || ASCII.kind[unit[after]] == Kind::SentenceEnd;
        unit += length_of_token;
        const bool space_after = ((space >> length_of_token) & 1) != 0;
        // The run of white space within what is known; the rest, if any, is
        // read as a run of its own.
        if (space_after)
            unit += qCountTrailingZeroBits(~(space >> length_of_token));
        sentences.add_word(marks, space_after);
        return true;
    };
    // Whether _block holds the kinds of the characters from `unit` on up to
    // the end of the word there (or of the piece), worked out anew if not.
    const auto block_at_unit = [&]() -> bool {
        if (_block_start != nullptr && unit >= _block_start && unit - _block_start < 64) {
            const auto offset = static_cast<int>(unit - _block_start);
            if (((_block.space | _block.non_ascii) >> offset) != 0 || end - _block_start <= 64)
                return true;
        }
        if (end - unit + readable_after < 64)
            return false;
        _block = CharacterMasks::window_at(unit);
        _block_start = unit;
        return true;
    };
    // Word after word while the next one starts in the same block. The kinds
    // are worked out apart from where the words fall, so that they are ready
    // before they are needed.
    const auto read_words_in_block = [&]() -> bool {
        bool read = false;
        while (block_at_unit()) {
            const auto offset = static_cast<int>(unit - _block_start);
            const qsizetype inside = end - _block_start;
            const quint64 past = inside < 64 ? ~0ULL << inside : 0;
            const quint64 space = _block.space & ~past;
            const quint64 non_ascii = _block.non_ascii & ~past;
            if (!read_whole_word(space >> offset, (_block.word & ~past) >> offset, non_ascii >> offset,
                                 (space | non_ascii | past) >> offset))
                break;
            read = true;
            const qsizetype next = unit - _block_start;
            if (unit >= end || next >= 64 || ((_block.word >> next) & 1) == 0)
                break;
        }
        return read;
    };
#endif
    while (unit < end) {
        if (*unit < 0x80) {
            // A run of ASCII word characters or white space at once: the
            // sentence counter sees a run as it sees its first character.
            const Kind kind = ASCII.kind[*unit];
#ifdef __SSE2__
            if (kind == Kind::Word && length == 0 && read_words_in_block())
                continue;
#endif
            if (kind == Kind::Word) {
                const qsizetype count = ascii_word_run(unit, end);
                append(unit, count);
                letters += static_cast<int>(count);
                unit += count;
            } else if (kind == Kind::Space) {
                close_word();
                do
                    ++unit;
                while (unit < end && *unit < 0x80 && ASCII.kind[*unit] == Kind::Space);
            } else {
                ++others;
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
        others += kind == Kind::Other || kind == Kind::SentenceEnd ? 1 : 0;
        if (kind == Kind::Word) {
            ++letters;
            append(unit, units_of_code);
            ascii = false;
        } else if (kind == Kind::Space) {
            close_word();
        }
        sentences.add(kind);
        unit += units_of_code;
    }
    close_word();
    TextFigures figures;
    figures.words = words;
    figures.syllables = syllables;
    figures.sentences = sentences.count();
    figures.chars = letters + others;
    figures.letters = letters;
    _pieces.push_back(figures);
}

int TextScanner::long_word_syllables(const char16_t* characters, qsizetype length, bool ascii) {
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
            const int syllables = Hyphenator::instance().syllables_of_lowered(lowered);
            _long_keys.push_back(
                {hash, static_cast<quint32>(_pool.size()), static_cast<quint32>(size), syllables});
            _pool.insert(_pool.end(), lower, lower + size);
            _long_slots[slot] = static_cast<quint32>(_long_keys.size());
            if (_long_keys.size() * 2 > _long_slots.size())
                grow_long_slots();
            return syllables;
        }
        const LongKey& known = _long_keys[taken - 1];
        if (known.hash == hash && known.length == size &&
            std::equal(lower, lower + size, _pool.data() + known.offset))
            return known.syllables;
    }
}

void TextScanner::grow_short_slots() {
    std::vector<ShortKey> old(_short_slots.size() * 2);
    old.swap(_short_slots);
    --_short_shift;
    const size_t mask = _short_slots.size() - 1;
    for (const ShortKey& key : old) {
        if (key.high == 0)
            continue;
        size_t slot = short_slot(key.low, key.high & KEY_BITS);
        while (_short_slots[slot].high != 0)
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
