#pragma once
#include <QHash>
#include <QString>
#include <QStringView>
#include <shared_mutex>
#include <vector>

struct _HyphenDict;

// Counts syllables with the US English hyphenation patterns: a word has one
// syllable more than it has hyphenation points. The dictionary is loaded once
// per process. Common words are not hyphenated at all but read from the
// SyllableTable; the count of every other lower-cased word seen is kept, so
// repeated analyses of a growing text only hyphenate the words that are new.
// Callers ask once per distinct word of a batch (TextScanner). Safe to use
// from any thread.
class Hyphenator {
  public:
    static Hyphenator& instance();

    Hyphenator(const Hyphenator&) = delete;
    Hyphenator& operator=(const Hyphenator&) = delete;

    // False when the patterns could not be read; every word then counts as
    // one syllable.
    bool is_loaded() const { return _dict != nullptr; }

    // The syllables of one word made of word characters only (letters, digits,
    // underscore), in any case; the word is lower-cased before hyphenation.
    int syllables(const QString& word);

    // The form a word is hyphenated and remembered under: lower case, with
    // what lower-casing turned into other than word characters left out.
    static QString lowered(QStringView word);

    // The syllables of a word already in its lowered() form. A word that
    // lowered to nothing still counts one syllable.
    int syllables_of_lowered(QStringView word);

    // The hyphenation points of a lower-case word, without the cache.
    int hyphenation_points(const QString& lower_word) const;

    // Forgets every count, so that the next words are hyphenated afresh.
    void clear_cache();

  private:
    explicit Hyphenator(const char* dictionary_path);
    ~Hyphenator();

    void remember(const QString& word, int count);

    _HyphenDict* _dict = nullptr;
    mutable std::shared_mutex _cache_mutex;
    QHash<QString, int> _cache;
};
