#include "generation/SyllableTable.h"

#include <algorithm>
#include <cstring>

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
    word[lower_word.size()] = '\0';
    const Entry* found = std::lower_bound(begin(), end(), word, [](const Entry& entry, const char* wanted) {
        return std::strcmp(entry.word, wanted) < 0;
    });
    return found != end() && std::strcmp(found->word, word) == 0 ? found->syllables : -1;
}
