#pragma once
#include "core/Json.h"

#include <QString>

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
        Outcome outcome = Outcome::Unreachable;
        QString text;
        bool ready() const { return outcome == Outcome::Ready; }
    };

    static Result run(const Json& target);
    static Result run(WordpressApi& api, const QString& user);

  private:
    static Result check_index(WordpressApi& api);
    static Result check_user(WordpressApi& api, const QString& user);
    static Result credentials_refused(const QString& code, long status, const QString& message,
                                      const QString& user);
};
