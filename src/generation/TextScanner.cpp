#include "generation/TextScanner.h"

#include "generation/Hyphenator.h"

#include <QChar>
#include <QString>
#include <array>
#include <cstring>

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
} // namespace

void TextScanner::add(QStringView piece) {
    TextFigures figures;
    SentenceCounter sentences;
    const char16_t* const units = piece.utf16();
    const qsizetype size = piece.size();
    // The word being read: its word characters, lower-cased while they are
    // ASCII, and their hash. A word is never longer than its piece.
    if (_word.size() < static_cast<size_t>(size))
        _word.resize(static_cast<size_t>(size));
    char16_t* const word = _word.data();
    qsizetype length = 0;
    quint64 hash = FNV_OFFSET;
    bool ascii = true;
    const auto close_word = [&] {
        if (length == 0)
            return;
        ++figures.words;
        _occurrences.push_back(ascii ? word_index(word, length, hash) : non_ascii_word_index(word, length));
        length = 0;
        hash = FNV_OFFSET;
        ascii = true;
    };
    const auto is_ascii = [units, size](qsizetype at, Kind kind) {
        return at < size && units[at] < 0x80 && ASCII.kind[units[at]] == kind;
    };
    qsizetype i = 0;
    while (i < size) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            // A run of ASCII word characters or white space at once: the
            // sentence counter sees a run as it sees its first character.
            const Kind kind = ASCII.kind[unit];
            qsizetype end = i + 1;
            if (kind == Kind::Word) {
                for (end = i; is_ascii(end, Kind::Word); ++end) {
                    const char16_t lower = ASCII.lower[units[end]];
                    word[length++] = lower;
                    hash = (hash ^ lower) * FNV_PRIME;
                }
                figures.letters += static_cast<int>(end - i);
                figures.chars += static_cast<int>(end - i);
            } else if (kind == Kind::Space) {
                close_word();
                while (is_ascii(end, Kind::Space))
                    ++end;
            } else {
                ++figures.chars;
            }
            sentences.add(kind);
            i = end;
            continue;
        }
        // Counts are in code points: a surrogate pair is one character.
        char32_t code = unit;
        qsizetype units_of_code = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            code = QChar::surrogateToUcs4(unit, units[i + 1]);
            units_of_code = 2;
        }
        const Kind kind = kind_of(code);
        figures.chars += kind != Kind::Space ? 1 : 0;
        if (kind == Kind::Word) {
            ++figures.letters;
            for (qsizetype k = 0; k < units_of_code; ++k)
                word[length++] = units[i + k];
            ascii = false;
        } else if (kind == Kind::Space) {
            close_word();
        }
        sentences.add(kind);
        i += units_of_code;
    }
    close_word();
    figures.sentences = sentences.count();
    _pieces.emplace_back(figures, _occurrences.size());
}

quint32 TextScanner::non_ascii_word_index(const char16_t* characters, qsizetype length) {
    const QString lower = Hyphenator::lowered(QStringView(characters, length));
    quint64 hash = FNV_OFFSET;
    for (const QChar character : lower)
        hash = (hash ^ character.unicode()) * FNV_PRIME;
    return word_index(reinterpret_cast<const char16_t*>(lower.constData()), lower.size(), hash);
}

quint32 TextScanner::word_index(const char16_t* lower, qsizetype length, quint64 hash) {
    const size_t mask = _slots.size() - 1;
    for (size_t slot = (hash ^ (hash >> 29)) & mask;; slot = (slot + 1) & mask) {
        const quint32 taken = _slots[slot];
        if (taken == 0) {
            const auto index = static_cast<quint32>(_words.size());
            _words.push_back({hash, static_cast<quint32>(_pool.size()), static_cast<quint32>(length)});
            _pool.insert(_pool.end(), lower, lower + length);
            _slots[slot] = index + 1;
            if (_words.size() * 2 > _slots.size())
                grow_slots();
            return index;
        }
        const Word& known = _words[taken - 1];
        if (known.hash == hash && known.length == length &&
            std::memcmp(_pool.data() + known.offset, lower, static_cast<size_t>(length) * 2) == 0)
            return taken - 1;
    }
}

void TextScanner::grow_slots() {
    _slots.assign(_slots.size() * 2, 0);
    const size_t mask = _slots.size() - 1;
    for (quint32 index = 0; index < _words.size(); ++index) {
        const quint64 hash = _words[index].hash;
        size_t slot = (hash ^ (hash >> 29)) & mask;
        while (_slots[slot] != 0)
            slot = (slot + 1) & mask;
        _slots[slot] = index + 1;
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
