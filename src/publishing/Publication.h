#pragma once
#include "core/Json.h"

#include <QString>

class QObject;

// What publishing needs of a workspace, taken on the interface thread when a
// publishing or term worker is created, so that the worker never touches the
// workspace afterwards.
struct Publication {
    // Element name to value, as the content editor holds them (null when an
    // element has had no text).
    Json content = Json::object();
    // The target document is {content_type}/targets/{target_name}/{target_conf}.
    QString content_type;
    QString target_name;
    QString target_conf;
    // The published post's id: empty text before the first publication, else an integer.
    Json remote_id = "";
    // Completion parameters for term descriptions: the workspace's seo and html
    // switches merged with the window's style and language.
    Json params = Json::object();
    // The content's post options (PostOptions::to_json): categories, when, slug.
    // Empty for the defaults, which send the post as before these options existed.
    Json post_options = Json::object();

    // The snapshot of a parent that is a PublishingSource; an empty one otherwise.
    static Publication of(const QObject* parent);

    // The target document's path relative to the user data directory, without extension.
    QString target_path() const;
    // remote_id as a post id: 0 when it is empty or not a positive whole number.
    long long remote_post_id() const;
};
