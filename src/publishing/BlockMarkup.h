#pragma once
#include "core/Json.h"

#include <QString>
#include <QStringList>

// A post body in the block editor's serialised form, so that it arrives as
// editable blocks instead of one "Classic" block.
//
// Paragraphs, headings, lists (with their items and nested lists) and quotes
// become their own blocks; any other element, and one of those carrying
// attributes the block would not keep, goes whole into a custom HTML block, so
// nothing of the body is lost. Text and inline elements between blocks become
// paragraphs. A body without any tag is plain text: each blank-line separated
// paragraph becomes a paragraph block, its characters escaped and its line
// breaks kept. A body that already holds blocks is left as it is.
class BlockMarkup {
  public:
    // The key of the target document that turns the conversion on, and the
    // values the target editor offers for it (the first one keeps the body as it is).
    static const char* const OPTION;
    static const QStringList CHOICES;

    // Whether the target document asks for block markup: "Yes" (any case),
    // "true" or true. A document without the key keeps the body as it is.
    static bool wanted(const Json& target);
    // The body in block markup; empty for a body of blanks.
    static QString from_body(const QString& body);
    // The post fields with their "content" in block markup when the target wants it.
    static Json apply(Json fields, const Json& target);
};
