#pragma once
#include "generation/CharacterMasks.h"
#include "generation/TextFigures.h"

#include <QStringView>
#include <QtGlobal>
#include <vector>

// Counts the words, syllables, sentences, characters and letters of pieces of
// text: every distinct lower-cased word is looked up (or hyphenated) once,
// however often it occurs. Each piece is read as a text of its own. One
// scanner serves one batch. The kinds of the characters are worked out 64 at
// a time as bit masks: a piece all in ASCII is counted from them, its words
// read whole where they lie; a piece with characters beyond ASCII is read
// character by character, its ASCII words mostly whole from the masks.
class TextScanner {
  public:
    // Reads a piece; its figures come from figures(), in the order added.
    // `readable_after`: how many characters after the piece may be read
    // (never counted), so that its last words too are read many at a time.
    // The pieces of one batch are parts of one text that stays in place.
    void add(QStringView piece, qsizetype readable_after = 0);
    // The figures of every piece added.
    const std::vector<TextFigures>& figures() const { return _pieces; }

  private:
    // A word of at most SHORT_WORD ASCII word characters, one byte each with
    // the case bit set, zero past its end, compared as two integers; the top
    // byte of `high` holds its syllables (never zero), all zero when the slot
    // is free.
    struct ShortKey {
        quint64 low = 0;
        quint64 high = 0;
    };
    static constexpr qsizetype SHORT_WORD = 15;
    // Any other word, lower-cased in _pool.
    struct LongKey {
        quint64 hash;
        quint32 offset;
        quint32 length;
        int syllables;
    };

    // The syllables of a word, asked of the Hyphenator the first time it
    // occurs. `readable`: how many characters may be read from `characters` on.
    int short_word_syllables(const char16_t* characters, qsizetype length, qsizetype readable);
    int short_word_syllables(quint64 low, quint64 high, const char16_t* characters, qsizetype length);
    int probe_short_word(quint64 low, quint64 high, const char16_t* characters, qsizetype length);
    size_t short_slot(quint64 low, quint64 high) const;
    int long_word_syllables(const char16_t* characters, qsizetype length, bool ascii);
    void grow_short_slots();
    void grow_long_slots();

    // What is known while a piece all in ASCII is read, window after window.
    // Each run of word characters is looked up as a word when it is met. A run
    // that goes on the word of the run before ("don't") takes back what that
    // run counted: the runs are gathered in _word and the whole word is looked
    // up when the next one begins.
    struct AsciiReading {
        // The piece, from the masks' origin on.
        qsizetype from = 0;
        qsizetype to = 0;
        const char16_t* origin = nullptr;
        qsizetype readable = 0;
        TextFigures figures;
        int spaces = 0;
        // The last word: where its first run lies, its length, what it
        // counted, and whether its runs are gathered in _word.
        qsizetype word_start = 0;
        qsizetype length = 0;
        int counted = 0;
        bool gathered = false;
        // A sentence starts at a word character and its body goes on up to
        // the first mark; it counts the words begun in its body, the first
        // included. It is open while its mark lies ahead.
        qsizetype sentence_mark = -1;
        int sentence_words = 0;
        bool first_run = true;
        // Carried from window to window: a run of characters between words
        // that holds white space and goes on into the next window.
        bool gap_has_space = false;

        // The characters of the piece in the window at `base`.
        quint64 inside(qsizetype base) const {
            const quint64 after_from = base < from ? ~0ULL << (from - base) : ~0ULL;
            return to - base < 64 ? after_from & ((1ULL << (to - base)) - 1) : after_from;
        }
    };
    // One window of a piece: the runs of word characters that start in it
    // and those of them that begin a word.
    struct AsciiWindow {
        qsizetype base = 0;
        const CharacterMasks::Window* kinds = nullptr;
        quint64 within = 0;
        quint64 starts = 0;
        quint64 begins_word = 0;
    };

    // A piece all in ASCII, from the masks; false (and nothing counted) when
    // it is not.
    bool add_ascii(QStringView piece, qsizetype readable_after);
    void read_ascii_window(AsciiReading& reading, qsizetype base);
    // Every run of the window is a word of its own, ending in the window;
    // `room_after(start)`: how many characters may be read from `start` on.
    template <typename Room>
    void read_whole_words(AsciiReading& reading, const AsciiWindow& at, Room room_after);
    // Any window.
    void read_runs(AsciiReading& reading, const AsciiWindow& at);
    // Where the run that starts at `offset` in the window ends.
    qsizetype run_end(const AsciiReading& reading, const AsciiWindow& at, int offset) const;
    void begin_sentence(AsciiReading& reading, const AsciiWindow& at, int offset);
    void count_word(AsciiReading& reading, qsizetype start, qsizetype length, qsizetype room);
    // The run from `start` to `end` goes on the last word.
    void gather(AsciiReading& reading, qsizetype start, qsizetype end);
    void count_gathered(AsciiReading& reading);
    // Where the piece lies in _masks, which are made to cover it.
    qsizetype place_masks(QStringView piece, qsizetype readable_after);
    // Any piece, character by character.
    void add_general(QStringView piece, qsizetype readable_after);
    // The syllables of the word of `length` characters at `characters`, of
    // which `readable` may be read.
    int word_syllables(const char16_t* characters, qsizetype length, qsizetype readable);

    // The kinds of the characters of the pieces read all in ASCII.
    CharacterMasks _masks;
    // The kinds of the 64 characters from _block_start on, kept from piece to
    // piece of the one text (pieces read character by character).
    CharacterMasks::Window _block;
    const char16_t* _block_start = nullptr;
    // The characters of a word met in more than one run, kept between pieces
    // for its capacity.
    std::vector<char16_t> _word;
    // Open addressing, at most a quarter full, small enough to stay in the
    // nearest cache.
    std::vector<ShortKey> _short_slots = std::vector<ShortKey>(1024);
    // 64 less the bits of a slot number.
    int _short_shift = 64 - 10;
    size_t _short_count = 0;
    // Indices into _long_keys plus one, zero when free.
    std::vector<quint32> _long_slots = std::vector<quint32>(64, 0);
    std::vector<LongKey> _long_keys;
    // The lower-cased characters of the long words.
    std::vector<char16_t> _pool;
    std::vector<TextFigures> _pieces;
};
