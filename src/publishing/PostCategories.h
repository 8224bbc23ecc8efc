#pragma once
#include "core/Json.h"
#include "publishing/Term.h"

#include <QString>
#include <QStringList>
#include <vector>

class WordpressApi;

// The categories of a post on a WordPress site: the site's list, read page
// after page, and the ids of the names a content chose, the missing ones
// created (a plain creation: categories need no written description).
class PostCategories {
  public:
    // What the names gave: the ids to send, and one sentence per category the
    // site refused to create or could not list, in the site's own words.
    struct Resolved {
        Json ids = Json::array();
        QStringList refusals;
    };

    // Every category of the site with its name as the site shows it (decoded
    // from HTML). std::runtime_error with the user's sentence when the site
    // refuses or cannot be read; HttpError when it cannot be reached.
    static std::vector<Term> read(WordpressApi& api);
    // The ids of names (letter case does not matter), creating the ones the site lacks.
    static Resolved resolve(WordpressApi& api, const QStringList& names);

  private:
    // The site's reason for its latest answer.
    static QString reason(const WordpressApi& api);
};
