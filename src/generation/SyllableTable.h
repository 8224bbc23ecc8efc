#pragma once
#include <QStringView>
#include <cstddef>

// The syllables of common English words, counted when Quillory is built with
// the same patterns as the Hyphenator (src/tools/syllable_table.cpp): looking a
// word up here costs far less than hyphenating it.
class SyllableTable {
  public:
    struct Entry {
        const char* word;
        int syllables;
    };

    // The syllables of a lower-case word, or -1 when the table does not list it.
    static int syllables(QStringView lower_word);

    // Sorted by word.
    static const Entry* begin() { return ENTRIES; }
    static const Entry* end() { return ENTRIES + SIZE; }

  private:
    static const Entry ENTRIES[];
    static const size_t SIZE;
};
