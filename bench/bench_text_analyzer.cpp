// Readability of a 5,000-word English body: the score and the three counts,
// as the status bar computes them on every keystroke.
#include "generation/TextAnalyzer.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <random>

namespace {
const char* const VOCABULARY[] = {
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
constexpr int VOCABULARY_SIZE = static_cast<int>(sizeof(VOCABULARY) / sizeof(VOCABULARY[0]));

// A deterministic English-like text: sentences of 6 to 24 words, a comma now
// and then, capitalised first words and ". ", "! " or "? " endings.
QString english_text(int words) {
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

void analyse(const QString& text, benchmark::State& state) {
    TextAnalyzer analyzer(text, QStringLiteral("English"));
    benchmark::DoNotOptimize(analyzer._count_sentence());
    benchmark::DoNotOptimize(analyzer._count_letter());
    benchmark::DoNotOptimize(analyzer._count_char());
    const Score score = analyzer._evaluate();
    benchmark::DoNotOptimize(score.value);
    state.counters["score"] = score.value;
}
} // namespace

// The body as the status bar sees it after a keystroke: every word has been
// seen before.
static void BM_FullAnalysis5000Words(benchmark::State& state) {
    const QString text = english_text(5000);
    {
        TextAnalyzer warm_up(text, QStringLiteral("English"));
        benchmark::DoNotOptimize(warm_up._evaluate());
    }
    for (auto _ : state)
        analyse(text, state);
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_FullAnalysis5000Words)->Unit(benchmark::kMicrosecond);

// Typing a new word: the text ends in a word the cache has never seen.
static void BM_FullAnalysis5000WordsNewWord(benchmark::State& state) {
    const QString text = english_text(5000);
    {
        TextAnalyzer warm_up(text, QStringLiteral("English"));
        benchmark::DoNotOptimize(warm_up._evaluate());
    }
    int typed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString edited = text + QStringLiteral(" unheardof") + QString::number(++typed, 36);
        state.ResumeTiming();
        analyse(edited, state);
    }
}
BENCHMARK(BM_FullAnalysis5000WordsNewWord)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
