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
    struct Word {
        quint64 hash;
        quint32 offset;
        quint32 length;
    };

    // The index of a lower-cased word in _words, added when new.
    quint32 word_index(const char16_t* lower, qsizetype length, quint64 hash);
    quint32 non_ascii_word_index(const char16_t* characters, qsizetype length);
    void grow_slots();

    // The word being read, kept between pieces for its capacity.
    std::vector<char16_t> _word;
    std::vector<char16_t> _pool;
    std::vector<Word> _words;
    // Open addressing: an index into _words plus one, zero when free.
    std::vector<quint32> _slots = std::vector<quint32>(1024, 0);
    // The word of every occurrence, piece after piece.
    std::vector<quint32> _occurrences;
    // Each piece's figures without syllables, and where its occurrences end.
    std::vector<std::pair<TextFigures, size_t>> _pieces;
};
