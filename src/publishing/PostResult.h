#pragma once
#include "publishing/Post.h"

#include <optional>

// What updating a post gives back: a post record (empty when the site's
// answer had no id), false when the post could not be read first (missing or
// refused by the site), or nothing after another failure.
class PostResult {
  public:
    enum class Kind { Posted, False, Nothing };

    static PostResult of(Post post) { return PostResult(Kind::Posted, std::move(post)); }
    static PostResult false_() { return PostResult(Kind::False, {}); }
    static PostResult nothing() { return PostResult(Kind::Nothing, {}); }

    Kind kind() const { return _kind; }
    bool has_post() const { return _kind == Kind::Posted; }
    // The record; an empty post unless has_post().
    const Post& post() const { return _post; }
    // The posted record's id, when there is one.
    std::optional<long long> id() const { return has_post() ? _post.id : std::nullopt; }

  private:
    PostResult(Kind kind, Post post) : _kind(kind), _post(std::move(post)) {}
    Kind _kind;
    Post _post;
};
