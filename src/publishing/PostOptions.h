#pragma once
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// How one content is posted, chosen per content and kept in its document:
// the categories by name, when the post goes out (as the target says, at
// once, as a draft, or scheduled at a UTC date) and its slug (empty: made
// from the title at publication). A document without these keys means the
// defaults, which publish exactly as before they existed.
struct PostOptions {
    enum class When { Target, Now, Draft, Schedule };

    // The document keys, in the order they are written.
    static const QStringList KEYS;

    QStringList categories;
    When when = When::Target;
    // In UTC; only meaningful for Schedule.
    QDateTime date;
    QString slug;

    // From a content document, or from the object to_json() gives; absent or
    // unusable values fall back to the defaults.
    static PostOptions from_json(const Json& document);
    // Every key, defaults included, so that a save replaces former choices.
    Json to_json() const;
    bool is_default() const;
    bool operator==(const PostOptions& other) const;
    bool operator!=(const PostOptions& other) const { return !(*this == other); }

    static QString when_name(When when);
    static When when_of(const QString& name);

    // The status the post is sent with; empty when the target's post_status decides.
    QString status() const;
    // A scheduled date that is not in the future of now.
    bool has_passed(const QDateTime& now) const;
    // Adds status, date_gmt and slug to a post's fields, as far as they differ from the defaults.
    void apply_to(Json& fields) const;
    // The date as WordPress reads date_gmt ("2026-12-20T09:30:00", UTC without a zone).
    static QString date_gmt_text(const QDateTime& date);
};
