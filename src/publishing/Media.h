#pragma once
#include <optional>

// A file uploaded to the site's media library.
struct Media {
    std::optional<long long> id;
    // False when the site did not keep the alternative text and title sent with the picture.
    bool details_kept = true;
};
