#include "generation/PassageCache.h"

#include "generation/CharacterMasks.h"
#include "generation/TextScanner.h"

#include <QHashFunctions>
#include <QtAlgorithms>
#include <algorithm>

namespace {
// Edits leave the pieces they replaced behind; past this many pieces kept the
// cache starts afresh.
constexpr size_t MAX_KEPT_PIECES = 1 << 16;

// A piece is taken for another only when the hashes and the lengths agree:
// among the at most 65,536 pieces kept, about once in 2^48 lookups.
constexpr size_t HASH_SEED = 0x5851F42D4C957F2DULL;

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
    // About a sentence a line.
    pieces.reserve(static_cast<size_t>(text.size() / 64) + 1);
    const char16_t* const data = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    const auto cut_after = [&](qsizetype mark) {
        if (mark + 1 < size && is_ascii_space(data[mark + 1])) {
            pieces.push_back(text.mid(start, mark + 2 - start));
            start = mark + 2;
        }
    };
    qsizetype at = 0;
    // Marks are rare: look for them 64 characters at a time.
    for (; size - at >= 64; at += 64) {
        for (quint64 found = CharacterMasks::marks_at(data + at); found != 0; found &= found - 1)
            cut_after(at + qCountTrailingZeroBits(found));
    }
    for (; at < size; ++at) {
        if (ends_sentence(data[at]))
            cut_after(at);
    }
    if (start < size)
        pieces.push_back(text.mid(start));
    return pieces;
}

size_t first_slot(quint64 hash, size_t slots) {
    return static_cast<size_t>(hash) & (slots - 1);
}
} // namespace

PassageCache& PassageCache::instance() {
    // Never destroyed, so that an analysis still running on a worker when the
    // process exits finds it.
    static PassageCache& cache = *new PassageCache;
    return cache;
}

PassageCache::Key PassageCache::key_of(QStringView piece) {
    const auto bytes = static_cast<size_t>(piece.size()) * sizeof(char16_t);
    return {qHashBits(piece.utf16(), bytes, HASH_SEED), piece.size()};
}

TextFigures PassageCache::measure(QStringView text) {
    const std::vector<QStringView> pieces = pieces_of(text);
    std::vector<Key> keys;
    keys.reserve(pieces.size());
    for (const QStringView piece : pieces)
        keys.push_back(key_of(piece));
    TextFigures total;
    std::vector<size_t> unknown;
    unknown.reserve(pieces.size());
    {
        const std::lock_guard lock(_mutex);
        for (size_t i = 0; i < keys.size(); ++i) {
            if (const TextFigures* known = find(keys[i]))
                total += *known;
            else
                unknown.push_back(i);
        }
    }
    if (unknown.empty())
        return total;
    TextScanner scanner;
    const char16_t* const text_end = text.utf16() + text.size();
    for (const size_t i : unknown)
        scanner.add(pieces[i], text_end - (pieces[i].utf16() + pieces[i].size()));
    const std::vector<TextFigures>& measured = scanner.figures();
    const std::lock_guard lock(_mutex);
    make_room(unknown.size());
    for (size_t i = 0; i < unknown.size(); ++i) {
        total += measured[i];
        insert(keys[unknown[i]], measured[i]);
    }
    return total;
}

const TextFigures* PassageCache::find(const Key& key) const {
    if (_slots.empty())
        return nullptr;
    for (size_t slot = first_slot(key.hash, _slots.size());; slot = (slot + 1) & (_slots.size() - 1)) {
        const quint32 taken = _slots[slot];
        if (taken == 0)
            return nullptr;
        const Entry& entry = _entries[taken - 1];
        if (entry.key == key)
            return &entry.figures;
    }
}

void PassageCache::insert(const Key& key, const TextFigures& figures) {
    if (_entries.size() >= MAX_KEPT_PIECES) {
        _entries.clear();
        std::fill(_slots.begin(), _slots.end(), 0);
    }
    for (size_t slot = first_slot(key.hash, _slots.size());; slot = (slot + 1) & (_slots.size() - 1)) {
        quint32& taken = _slots[slot];
        if (taken == 0) {
            _entries.push_back({key, figures});
            taken = static_cast<quint32>(_entries.size());
            return;
        }
        // The same piece twice in one text.
        if (_entries[taken - 1].key == key)
            return;
    }
}

void PassageCache::make_room(size_t count) {
    const size_t wanted = std::min(_entries.size() + count, MAX_KEPT_PIECES);
    if (_entries.capacity() < wanted)
        _entries.reserve(std::max(wanted, 2 * _entries.capacity()));
    if (wanted * 2 <= _slots.size())
        return;
    size_t size = std::max<size_t>(_slots.size(), 64);
    while (wanted * 2 > size)
        size *= 2;
    _slots.assign(size, 0);
    for (quint32 taken = 1; taken <= _entries.size(); ++taken) {
        size_t slot = first_slot(_entries[taken - 1].key.hash, size);
        while (_slots[slot] != 0)
            slot = (slot + 1) & (size - 1);
        _slots[slot] = taken;
    }
}

void PassageCache::clear() {
    const std::lock_guard lock(_mutex);
    std::vector<Entry>().swap(_entries);
    std::vector<quint32>().swap(_slots);
}
