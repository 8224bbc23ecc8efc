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
    const qsizetype from = place_masks(piece, readable_after);
    const qsizetype to = from + piece.size();
    // The characters of the piece in the window at `base`.
    const auto inside = [from, to](qsizetype base) {
        const quint64 after_from = base < from ? ~0ULL << (from - base) : ~0ULL;
        return to - base < 64 ? after_from & ((1ULL << (to - base)) - 1) : after_from;
    };
    for (qsizetype base = from & ~63; base < to; base += 64) {
        if ((_masks.window(base >> 6).non_ascii & inside(base)) != 0)
            return false;
    }
    const char16_t* const origin = _masks.origin();
    const qsizetype readable = _masks.readable();
    if (_word.size() < static_cast<size_t>(piece.size()) + 16)
        _word.resize(static_cast<size_t>(piece.size()) + 16);

    TextFigures figures;
    int spaces = 0;
    // Each run of word characters is looked up as a word when it is met. A
    // run that goes on the word of the run before ("don't") takes back what
    // that run counted: the runs are gathered in _word and the whole word is
    // looked up when the next one begins.
    qsizetype word_start = 0;
    qsizetype length = 0;
    int counted = 0;
    bool gathered = false;
    const auto count_gathered = [&] {
        figures.syllables += word_syllables(_word.data(), length, length + 16);
        gathered = false;
    };
    // A sentence starts at a word character and its body goes on up to the
    // first mark; it counts the words begun in its body, the first included.
    // A sentence is open while its mark lies ahead.
    qsizetype sentence_mark = -1;
    int sentence_words = 0;
    bool first_run = true;
    // Carried from window to window: a run of characters between words that
    // holds white space and goes on into the next window.
    bool gap_has_space = false;
    for (qsizetype base = from & ~63; base < to; base += 64) {
        const CharacterMasks::Window& window = _masks.window(base >> 6);
        const quint64 within = inside(base);
        const quint64 word = window.word & within;
        figures.letters += CharacterMasks::count_bits(word);
        spaces += CharacterMasks::count_bits(window.space & within);
        // Nothing before the piece belongs to its first word.
        const quint64 carry = base > from ? _masks.window((base >> 6) - 1).word >> 63 : 0;
        quint64 starts = word & ~((word << 1) | carry);
        // A run of word characters begins a new word when white space lies
        // between it and the run before: adding the spaces to the runs of
        // other characters carries a bit into the word character after each
        // run that holds one.
        quint64 begins_word = 0;
        gap_has_space =
            __builtin_add_overflow(~window.word, window.space, &begins_word) |
            __builtin_add_overflow(begins_word, static_cast<quint64>(gap_has_space), &begins_word);
        if (first_run)
            begins_word |= starts & (0 - starts);
        first_run = first_run && starts == 0;
        // A sentence begins at the first run of word characters past the
        // mark of the one before.
        const auto begin_sentence = [&](int offset) {
            figures.sentences += sentence_words > 2 ? 1 : 0;
            sentence_words = 1;
            // Marks are rare: most sentences end in the window they start in
            // or the next.
            const quint64 marks = window.mark & within & (~0ULL << offset);
            if (marks != 0) {
                sentence_mark = base + qCountTrailingZeroBits(marks);
                return;
            }
            const quint64 next = base + 64 < to ? _masks.window((base >> 6) + 1).mark : 0;
            sentence_mark = next != 0 ? std::min(base + 64 + qCountTrailingZeroBits(next), to)
                                      : _masks.first_set(&CharacterMasks::Window::mark, base + 64, to);
        };
        // Most windows: every run begins a word and none goes on past the
        // window, nor past the piece as the piece's characters end it.
        const auto read_simply = [&](auto room_after) {
            for (; starts != 0; starts &= starts - 1) {
                const int offset = qCountTrailingZeroBits(starts);
                const qsizetype start = base + offset;
                if (start > sentence_mark)
                    begin_sentence(offset);
                else
                    ++sentence_words;
                ++figures.words;
                word_start = start;
                length = qCountTrailingZeroBits(~(word >> offset));
                counted = word_syllables(origin + start, length, room_after(start));
                figures.syllables += counted;
            }
        };
        if (!gathered && (starts & ~begins_word) == 0 && (word >> 63) == 0) {
            // Far enough from the end of the text, every word may be read 16
            // characters at once.
            if (base + 64 + 16 <= readable)
                read_simply([](qsizetype) { return qsizetype(16); });
            else
                read_simply([readable](qsizetype start) { return readable - start; });
            continue;
        }
        for (; starts != 0; starts &= starts - 1) {
            const int offset = qCountTrailingZeroBits(starts);
            const qsizetype start = base + offset;
            // The run of word characters, most often ending in this window.
            qsizetype end = start + qCountTrailingZeroBits(~(window.word >> offset));
            if (end >= base + 64 && end < to) {
                // Into the next window, most often ending there.
                const quint64 next = ~_masks.window((base >> 6) + 1).word;
                end = next != 0 ? base + 64 + qCountTrailingZeroBits(next)
                                : _masks.first_clear(&CharacterMasks::Window::word, base + 128, to);
            }
            end = std::min(end, to);
            const bool goes_on = ((begins_word >> offset) & 1) == 0;
            if (start > sentence_mark)
                begin_sentence(offset);
            else
                sentence_words += goes_on ? 0 : 1;
            if (Q_UNLIKELY(goes_on)) {
                if (!gathered) {
                    std::copy(origin + word_start, origin + word_start + length, _word.data());
                    figures.syllables -= counted;
                    gathered = true;
                }
                std::copy(origin + start, origin + end, _word.data() + length);
                length += end - start;
                continue;
            }
            if (Q_UNLIKELY(gathered))
                count_gathered();
            ++figures.words;
            word_start = start;
            length = end - start;
            counted = word_syllables(origin + start, length, readable - start);
            figures.syllables += counted;
        }
    }
    if (gathered)
        count_gathered();
    figures.sentences += sentence_words > 2 ? 1 : 0;
    figures.chars = static_cast<int>(piece.size()) - spaces;
    _pieces.push_back(figures);
    return true;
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
