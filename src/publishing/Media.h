#pragma once
#include <optional>

// A file uploaded to the site's media library.
struct Media {
    std::optional<long long> id;
};
