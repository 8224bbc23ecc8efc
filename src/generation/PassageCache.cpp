#include "generation/PassageCache.h"

#include "generation/TextScanner.h"

#include <vector>

namespace {
// Edits leave the pieces they replaced behind; past this many characters kept
// the cache starts afresh.
constexpr qsizetype MAX_KEPT_CHARACTERS = 4 * 1024 * 1024;

bool ends_sentence(char16_t unit) {
    return unit == u'.' || unit == u'!' || unit == u'?';
}

bool is_ascii_space(char16_t unit) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20;
}

// The text cut after every sentence mark followed by ASCII white space: there
// no word and no sentence is open, so each piece reads like a text of its own.
std::vector<QStringView> pieces_of(QStringView text) {
    std::vector<QStringView> pieces;
    const char16_t* const data = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 1; i < size; ++i) {
        if (is_ascii_space(data[i]) && ends_sentence(data[i - 1])) {
            pieces.push_back(text.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < size)
        pieces.push_back(text.mid(start));
    return pieces;
}
} // namespace

PassageCache& PassageCache::instance() {
    static PassageCache cache;
    return cache;
}

TextFigures PassageCache::measure(QStringView text) {
    const std::vector<QStringView> pieces = pieces_of(text);
    TextFigures total;
    std::vector<QStringView> unknown;
    {
        const std::lock_guard lock(_mutex);
        for (const QStringView piece : pieces) {
            // A key over the caller's characters, without a copy.
            const auto found = _pieces.constFind(QString::fromRawData(piece.data(), piece.size()));
            if (found != _pieces.constEnd())
                total += found.value();
            else
                unknown.push_back(piece);
        }
    }
    if (unknown.empty())
        return total;
    TextScanner scanner;
    for (const QStringView piece : unknown)
        scanner.add(piece);
    const std::vector<TextFigures> measured = scanner.figures();
    const std::lock_guard lock(_mutex);
    _pieces.reserve(_pieces.size() + static_cast<qsizetype>(unknown.size()));
    for (size_t i = 0; i < unknown.size(); ++i) {
        total += measured[i];
        if (_kept_characters >= MAX_KEPT_CHARACTERS) {
            _pieces.clear();
            _kept_characters = 0;
        }
        _pieces.insert(unknown[i].toString(), measured[i]);
        _kept_characters += unknown[i].size();
    }
    return total;
}

void PassageCache::clear() {
    const std::lock_guard lock(_mutex);
    _pieces.clear();
    _kept_characters = 0;
}
