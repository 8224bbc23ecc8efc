#pragma once

// What the readability analysis counts in a piece of text. Figures of pieces
// cut where a sentence has just ended add up to those of the whole text.
struct TextFigures {
    int words = 0;
    int syllables = 0;
    // Runs of more than two words closed by ".", "!" or "?" (or by the end).
    int sentences = 0;
    // Characters other than white space, and word characters, in code points.
    int chars = 0;
    int letters = 0;

    TextFigures& operator+=(const TextFigures& other) {
        words += other.words;
        syllables += other.syllables;
        sentences += other.sentences;
        chars += other.chars;
        letters += other.letters;
        return *this;
    }
    bool operator==(const TextFigures& other) const {
        return words == other.words && syllables == other.syllables && sentences == other.sentences &&
               chars == other.chars && letters == other.letters;
    }
};
