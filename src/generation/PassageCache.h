#pragma once
#include "generation/TextFigures.h"

#include <QStringView>
#include <QtGlobal>
#include <mutex>
#include <vector>

// The figures of texts measured piece by piece, each piece ending where a
// sentence has just ended (a ".", "!" or "?" followed by white space), and the
// figures of every piece kept: a text edited in one place is measured again
// only there. Pieces are known by their length and a 64-bit hash of their
// characters, not by their text, so that looking a text up reads it once and
// keeps nothing of it. Safe to use from any thread.
class PassageCache {
  public:
    static PassageCache& instance();

    PassageCache() = default;
    PassageCache(const PassageCache&) = delete;
    PassageCache& operator=(const PassageCache&) = delete;

    // The figures of a whole text; the same as reading it in one piece.
    TextFigures measure(QStringView text);

    // Forgets every piece, so that the next texts are read afresh.
    void clear();

  private:
    struct Key {
        quint64 hash;
        qsizetype length;
        bool operator==(const Key& other) const { return hash == other.hash && length == other.length; }
    };
    struct Entry {
        Key key;
        TextFigures figures;
    };

    static Key key_of(QStringView piece);
    const TextFigures* find(const Key& key) const;
    void insert(const Key& key, const TextFigures& figures);
    // Room for `count` more pieces, at most half the slots taken.
    void make_room(size_t count);

    std::mutex _mutex;
    std::vector<Entry> _entries;
    // Open addressing: an index into _entries plus one, zero when free.
    std::vector<quint32> _slots;
};
