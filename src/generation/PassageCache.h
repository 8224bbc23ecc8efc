#pragma once
#include "generation/TextFigures.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <mutex>

// The figures of texts measured piece by piece, each piece ending where a
// sentence has just ended (a ".", "!" or "?" followed by white space), and the
// figures of every piece kept by its text: a text edited in one place is
// measured again only there. Safe to use from any thread.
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
    std::mutex _mutex;
    QHash<QString, TextFigures> _pieces;
    qsizetype _kept_characters = 0;
};
