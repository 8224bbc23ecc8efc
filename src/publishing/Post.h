#pragma once
#include "core/Json.h"

#include <QString>
#include <optional>
#include <vector>

// A post of a WordPress site as the client reports it. Every field is empty
// when the site's answer lacks it; an empty post (no field at all) stands for
// a creation or update that yielded nothing.
struct Post {
    std::optional<long long> id;
    std::optional<QString> title;
    std::optional<QString> excerpt;
    std::optional<QString> content;
    std::optional<std::vector<long long>> tags;
    std::optional<std::vector<long long>> categories;
    std::optional<long long> featured_media;
    // Where the site shows the post, and its state there ("publish", "draft", "future"...).
    std::optional<QString> link;
    std::optional<QString> status;
    // The meta fields the site lets the REST API read and write, with their
    // values: an object, or an empty array when the site registers none.
    std::optional<Json> meta;

    bool is_empty() const {
        return !id && !title && !excerpt && !content && !tags && !categories && !featured_media;
    }

    // From the answer to a creation or an update: the rendered texts, the term
    // ids and the featured media.
    static Post from_answer(const Json& answer) {
        Post post;
        post.id = whole_number(answer, "id");
        post.title = rendered(answer, "title");
        post.excerpt = rendered(answer, "excerpt");
        post.content = rendered(answer, "content");
        post.tags = id_list(answer, "tags");
        post.categories = id_list(answer, "categories");
        post.featured_media = whole_number(answer, "featured_media");
        post.link = text(answer, "link");
        post.status = text(answer, "status");
        if (answer.is_object() && answer.contains("meta"))
            post.meta = answer.at("meta");
        return post;
    }

    // From the answer to a read: the id is the one asked for and the featured
    // media is not reported.
    static Post from_reading(long long asked_id, const Json& answer) {
        Post post = from_answer(answer);
        post.id = asked_id;
        post.featured_media.reset();
        return post;
    }

    // A whole number under key, or nothing when it is missing or of another kind.
    static std::optional<long long> whole_number(const Json& answer, const char* key) {
        if (!answer.is_object() || !answer.contains(key))
            return std::nullopt;
        const Json& value = answer.at(key);
        if (value.is_number_integer() || value.is_number_unsigned())
            return value.get<long long>();
        return std::nullopt;
    }

  private:
    static std::optional<QString> text(const Json& answer, const char* key) {
        if (!answer.is_object() || !answer.contains(key) || !answer.at(key).is_string())
            return std::nullopt;
        return QString::fromStdString(answer.at(key).get<std::string>());
    }
    static std::optional<QString> rendered(const Json& answer, const char* key) {
        if (!answer.is_object() || !answer.contains(key))
            return std::nullopt;
        const Json& object = answer.at(key);
        if (!object.is_object() || !object.contains("rendered") || !object.at("rendered").is_string())
            return std::nullopt;
        return to_qstring(object.at("rendered").get<std::string>());
    }

    static std::optional<std::vector<long long>> id_list(const Json& answer, const char* key) {
        if (!answer.is_object() || !answer.contains(key) || !answer.at(key).is_array())
            return std::nullopt;
        std::vector<long long> ids;
        for (const Json& value : answer.at(key))
            if (value.is_number_integer() || value.is_number_unsigned())
                ids.push_back(value.get<long long>());
        return ids;
    }
};
