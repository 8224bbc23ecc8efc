#pragma once
#include "generation/TextFigures.h"

#include <QStringView>
#include <QtGlobal>
#include <vector>

// Counts the words, sentences, characters and letters of pieces of text in one
// pass over their characters, and their syllables afterwards: every distinct
// lower-cased word is looked up (or hyphenated) once, however often it occurs.
// Each piece is read as a text of its own. One scanner serves one batch.
class TextScanner {
  public:
    // Reads a piece; its figures come from figures(), in the order added.
    void add(QStringView piece);
    // The figures of every piece added, syllables included.
    std::vector<TextFigures> figures();

  private:
    // A word of at most 16 ASCII word characters, one byte each with the case
    // bit set: compared and hashed as two integers.
    struct ShortKey {
        quint64 low = 0;
        quint64 high = 0;
        quint32 length = 0; // zero: a free slot
        quint32 index = 0;
    };
    // Any other word, lower-cased in _pool.
    struct LongKey {
        quint64 hash;
        quint32 offset;
        quint32 length;
        quint32 index;
    };
    struct Word {
        quint32 offset;
        quint32 length;
    };

    // The index of a word in _words, added when new. `readable`: how many
    // characters may be read from `characters` on.
    quint32 short_word_index(const char16_t* characters, qsizetype length, qsizetype readable);
    quint32 probe_short_word(quint64 low, quint64 high, const char16_t* characters, qsizetype length);
    size_t short_slot(quint64 low, quint64 high) const;
    quint32 long_word_index(const char16_t* characters, qsizetype length, bool ascii);
    quint32 add_word(const char16_t* lower, qsizetype length);
    void grow_short_slots();
    void grow_long_slots();

    // The characters of a word met in more than one run, kept between pieces
    // for its capacity.
    std::vector<char16_t> _word;
    // The lower-cased characters of every distinct word.
    std::vector<char16_t> _pool;
    std::vector<Word> _words;
    // Open addressing, at most half full.
    std::vector<ShortKey> _short_slots = std::vector<ShortKey>(1024);
    size_t _short_count = 0;
    // Indices into _long_keys plus one, zero when free.
    std::vector<quint32> _long_slots = std::vector<quint32>(64, 0);
    std::vector<LongKey> _long_keys;
    // The word of every occurrence, piece after piece.
    std::vector<quint32> _occurrences;
    // Each piece's figures without syllables, and where its occurrences end.
    std::vector<std::pair<TextFigures, size_t>> _pieces;
};
