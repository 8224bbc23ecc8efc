#pragma once
#include "core/Json.h"

#include <QString>

// What a featured picture is described with on the site: its alternative text
// (for readers who cannot see it, and for search engines) and its title in
// the media library.
struct MediaDetails {
    // Screen readers cut alternative text around this length.
    static constexpr int ALT_TEXT_LIMIT = 125;

    QString alt_text;
    QString title;

    bool is_empty() const { return alt_text.isEmpty() && title.isEmpty(); }

    // From a content's element values: the alternative text is the picture's
    // description (its "image" element) shortened; the title is the post's
    // title, or the description when there is none.
    static MediaDetails of(const Json& content);
    // text on one line, cut at the last word boundary within limit characters
    // ("…" marks the cut); a first word longer than limit is cut inside.
    static QString shortened(const QString& text, int limit = ALT_TEXT_LIMIT);
};
