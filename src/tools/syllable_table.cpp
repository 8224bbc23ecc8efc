// Writes the syllable table of the common words at build time:
//   syllable_table PATTERNS WORD_LIST OUTPUT.cpp
// Each word is hyphenated with the patterns as the Hyphenator does (two
// letters kept at both ends); a word has one syllable more than its points.
#include <hyphen.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
int hyphenation_points(HyphenDict* dict, const std::string& word) {
    const int size = static_cast<int>(word.size());
    std::vector<char> hyphens(static_cast<size_t>(size) + 5, '\0');
    char** rep = nullptr;
    int* pos = nullptr;
    int* cut = nullptr;
    hnj_hyphen_hyphenate2(dict, word.c_str(), size, hyphens.data(), nullptr, &rep, &pos, &cut);
    if (rep) {
        for (int i = 0; i < size; ++i)
            std::free(rep[i]);
        std::free(rep);
    }
    std::free(pos);
    std::free(cut);
    int points = 0;
    for (int i = 0; i < size && hyphens[static_cast<size_t>(i)] != '\0'; ++i)
        points += (hyphens[static_cast<size_t>(i)] - '0') & 1;
    return points;
}

bool lower_ascii_letters(const std::string& word) {
    for (const char letter : word) {
        if (letter < 'a' || letter > 'z')
            return false;
    }
    return !word.empty();
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: syllable_table PATTERNS WORD_LIST OUTPUT.cpp\n";
        return 2;
    }
    HyphenDict* dict = hnj_hyphen_load(argv[1]);
    if (!dict) {
        std::cerr << "cannot read the hyphenation patterns " << argv[1] << "\n";
        return 1;
    }
    dict->lhmin = 2;
    dict->rhmin = 2;
    std::ifstream list(argv[2]);
    std::set<std::string> words;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string word;
        while (fields >> word) {
            if (!lower_ascii_letters(word)) {
                std::cerr << argv[2] << ": \"" << word << "\" is not a word of lower-case letters a to z\n";
                return 1;
            }
            words.insert(word);
        }
    }
    std::ofstream out(argv[3]);
    out << "// Written by src/tools/syllable_table.cpp when Quillory is built.\n"
        << "#include \"generation/SyllableTable.h\"\n\n"
        << "const SyllableTable::Entry SyllableTable::ENTRIES[] = {\n";
    for (const std::string& word : words)
        out << "    {\"" << word << "\", " << hyphenation_points(dict, word) + 1 << "},\n";
    out << "};\nconst size_t SyllableTable::SIZE = sizeof(ENTRIES) / sizeof(ENTRIES[0]);\n";
    hnj_hyphen_free(dict);
    return out ? 0 : 1;
}
