#pragma once
#include <QString>
#include <optional>

// A term of one of the site's taxonomies (a tag): its id and its name.
struct Term {
    std::optional<long long> id;
    QString name;
};
