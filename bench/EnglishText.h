#pragma once
// A deterministic English-like text of common and less common words, shared
// by the benchmarks that measure readability.
#include <QString>
#include <algorithm>
#include <random>

namespace bench_text {
inline const char* const VOCABULARY[] = {
    "the",
    "of",
    "and",
    "to",
    "a",
    "in",
    "is",
    "you",
    "that",
    "it",
    "for",
    "on",
    "are",
    "with",
    "as",
    "they",
    "be",
    "at",
    "this",
    "have",
    "from",
    "or",
    "one",
    "by",
    "word",
    "but",
    "what",
    "all",
    "were",
    "when",
    "your",
    "can",
    "said",
    "there",
    "use",
    "each",
    "which",
    "how",
    "their",
    "will",
    "other",
    "about",
    "many",
    "then",
    "them",
    "these",
    "some",
    "would",
    "make",
    "like",
    "into",
    "time",
    "look",
    "more",
    "write",
    "number",
    "people",
    "water",
    "first",
    "called",
    "find",
    "long",
    "down",
    "little",
    "work",
    "know",
    "place",
    "year",
    "live",
    "back",
    "give",
    "most",
    "very",
    "after",
    "thing",
    "just",
    "name",
    "good",
    "sentence",
    "think",
    "great",
    "where",
    "help",
    "through",
    "much",
    "before",
    "line",
    "right",
    "mean",
    "same",
    "tell",
    "follow",
    "around",
    "form",
    "three",
    "small",
    "large",
    "another",
    "because",
    "different",
    "picture",
    "again",
    "change",
    "animal",
    "house",
    "point",
    "letter",
    "mother",
    "answer",
    "study",
    "learn",
    "should",
    "America",
    "world",
    "country",
    "plant",
    "school",
    "father",
    "never",
    "city",
    "earth",
    "thought",
    "under",
    "story",
    "something",
    "example",
    "always",
    "together",
    "important",
    "children",
    "river",
    "without",
    "second",
    "enough",
    "mountain",
    "family",
    "readability",
    "university",
    "information",
    "government",
    "development",
    "environment",
    "organisation",
    "technology",
    "communication",
    "experience",
    "community",
    "particularly",
    "opportunity",
    "understanding",
    "relationship",
    "significant",
    "individual",
    "available",
    "content",
    "generation",
    "publishing",
    "template",
    "configuration",
    "description",
    "keyword",
};
inline constexpr int VOCABULARY_SIZE = static_cast<int>(sizeof(VOCABULARY) / sizeof(VOCABULARY[0]));

// A deterministic English-like text: sentences of 6 to 24 words, a comma now
// and then, capitalised first words and ". ", "! " or "? " endings.
inline QString english_text(int words) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(0, VOCABULARY_SIZE - 1);
    std::uniform_int_distribution<int> length(6, 24);
    std::uniform_int_distribution<int> chance(0, 9);
    QString text;
    int written = 0;
    while (written < words) {
        const int sentence = std::min(length(random), words - written);
        for (int i = 0; i < sentence; ++i) {
            QString word = QString::fromLatin1(VOCABULARY[pick(random)]);
            if (i == 0)
                word[0] = word[0].toUpper();
            text += word;
            if (i + 1 < sentence)
                text += chance(random) == 0 ? QStringLiteral(", ") : QStringLiteral(" ");
        }
        const int ending = chance(random);
        text += ending == 0   ? QStringLiteral("! ")
                : ending == 1 ? QStringLiteral("? ")
                              : QStringLiteral(". ");
        if (chance(random) == 0)
            text += QStringLiteral("\n\n");
        written += sentence;
    }
    return text;
}
} // namespace bench_text
