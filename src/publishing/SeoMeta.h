#pragma once
#include "core/Json.h"

#include <QString>
#include <QStringList>

// The SEO description and focus keywords of a post, written to the meta
// fields of the SEO plug-ins a site may run: Yoast SEO and Rank Math.
//
// A site takes a meta field through the REST API only when it is registered
// for it; the post's "meta" object in the site's answers lists exactly those.
// So only the fields the site shows are written, and the answer to the write
// tells whether the site kept them (a site may accept a field and discard
// what is written to it).
class SeoMeta {
  public:
    static const char* const YOAST_DESCRIPTION;
    static const char* const YOAST_KEYWORD;
    static const char* const RANK_MATH_DESCRIPTION;
    static const char* const RANK_MATH_KEYWORDS;

    // The meta fields to write for a content's element values: the excerpt
    // (as plain text) as description, the keywords as focus keywords (Yoast
    // takes one key phrase: the first; Rank Math a comma-separated list).
    // exposed: the post's "meta" in the site's answer. Empty when the site
    // shows none of the fields, or the content has neither text.
    static Json fields(const Json& content, const Json& exposed);
    // The keys of written whose value the answer's meta does not hold.
    static QStringList dropped(const Json& written, const Json& answer_meta);
    // The user's name of a field ("Yoast SEO description").
    static QString label(const QString& key);
};
