#pragma once
#include "core/Json.h"

#include <QString>
#include <QStringList>
#include <chrono>

class WordpressApi;

// Checks a WordPress target the way its publishing will use it, in order:
// the site answers, its REST API can be reached, it accepts the user and the
// application password, and the user may create posts. The result says in
// one sentence what is wrong and what to do; the common troubles with
// application passwords each have their own: a user name that is the
// password's label, a wrong password, a server that strips the Authorization
// header, a firewall or plug-in that blocks the REST API.
//
// Blocking: run it on a worker thread.
class ConnectionCheck {
  public:
    enum class Outcome {
        Ready,
        Unreachable,
        AddressRefused,
        NoRestApi,
        RestBlocked,
        HeaderStripped,
        UnknownUser,
        WrongPassword,
        PasswordsDisabled,
        CredentialsRefused,
        MayNotPost,
    };
    struct Result {
        Result() = default;
        Result(Outcome outcome_, QString text_) : outcome(outcome_), text(std::move(text_)) {}

        Outcome outcome = Outcome::Unreachable;
        QString text;
        // Once the site accepted the user: the post types (REST route names)
        // and the statuses this user may give a post, as the site lists them.
        QStringList post_types;
        QStringList post_statuses;
        bool ready() const { return outcome == Outcome::Ready; }
    };

    // Each request of a check gives up after this long.
    static constexpr std::chrono::milliseconds CHECK_TIMEOUT{20000};

    static Result run(const Json& target);
    static Result run(WordpressApi& api, const QString& user);

    // The post types of /types that take posts through wp/v2, by route name
    // ("posts", "pages", a custom type's rest_base); internal types left out.
    static QStringList post_types_of(const Json& types);
    // The statuses a target may send that the site lists (/statuses) and the
    // user may set: publish and private need the publish_posts capability.
    static QStringList post_statuses_of(const Json& statuses, const Json& capabilities);

  private:
    static Result check_index(WordpressApi& api);
    static Result check_user(WordpressApi& api, const QString& user);
    static void read_choices(WordpressApi& api, const Json& capabilities, Result& result);
    static Result credentials_refused(const QString& code, long status, const QString& message,
                                      const QString& user);
};
