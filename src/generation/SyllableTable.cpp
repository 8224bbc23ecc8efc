#include "generation/SyllableTable.h"

#include <cstring>
#include <vector>

namespace {
quint64 hash_of(const char* word, size_t length) {
    quint64 hash = 14695981039346656037ULL;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(word[i])) * 1099511628211ULL;
    return hash;
}

// The entries by the hash of their word, open addressing at most a quarter
// full: a lookup costs one hash and about one comparison. Built once per
// process, like the patterns the Hyphenator loads.
class Index {
  public:
    Index() {
        size_t size = 64;
        while (size < 4 * static_cast<size_t>(SyllableTable::end() - SyllableTable::begin()))
            size *= 2;
        _slots.assign(size, nullptr);
        for (const SyllableTable::Entry* entry = SyllableTable::begin(); entry != SyllableTable::end();
             ++entry) {
            size_t slot = hash_of(entry->word, std::strlen(entry->word)) & (size - 1);
            while (_slots[slot])
                slot = (slot + 1) & (size - 1);
            _slots[slot] = entry;
        }
    }

    const SyllableTable::Entry* find(const char* word, size_t length) const {
        const size_t mask = _slots.size() - 1;
        for (size_t slot = hash_of(word, length) & mask; _slots[slot]; slot = (slot + 1) & mask) {
            const char* listed = _slots[slot]->word;
            if (std::strncmp(listed, word, length) == 0 && listed[length] == '\0')
                return _slots[slot];
        }
        return nullptr;
    }

  private:
    std::vector<const SyllableTable::Entry*> _slots;
};
} // namespace

int SyllableTable::syllables(QStringView lower_word) {
    // Every listed word is short and made of the letters a to z.
    char word[32];
    if (lower_word.isEmpty() || lower_word.size() >= static_cast<qsizetype>(sizeof(word)))
        return -1;
    for (qsizetype i = 0; i < lower_word.size(); ++i) {
        const char16_t letter = lower_word[i].unicode();
        if (letter < u'a' || letter > u'z')
            return -1;
        word[i] = static_cast<char>(letter);
    }
    // Never destroyed: an analysis may still run on a worker at exit.
    static const Index& index = *new Index;
    const Entry* found = index.find(word, static_cast<size_t>(lower_word.size()));
    return found ? found->syllables : -1;
}
