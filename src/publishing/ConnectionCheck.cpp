/*
 * Checks a WordPress target in stages, each returning a Result whose outcome sorts the trouble and
 * whose text tells the user what to do. The target overload of run builds a WordpressApi with a
 * shorter request timeout, and the api overload checks for a host, then reads the REST index, and
 * only when that is Ready reads /users/me with edit context. A 401 or 403 from /users/me is sorted
 * by the site's error code; an accepted user is checked for edit_posts, and then post types and
 * statuses are read into the ready Result as extras. After each request, last_answer is read for
 * the site's own code and message, so it must be read before the next request replaces it.
 */
#include "publishing/ConnectionCheck.h"

#include "net/HttpError.h"
#include "net/HttpResponse.h"
#include "publishing/WordpressApi.h"

#include <cstring>

namespace {
using Outcome = ConnectionCheck::Outcome;
using Result = ConnectionCheck::Result;

// An empty name when the target is not an object or its "user" is missing or not a string; the
// name only ever appears inside messages.
QString user_of(const Json& target) {
    return target.is_object() && target.contains("user") && target["user"].is_string()
               ? QString::fromStdString(target["user"].get<std::string>())
               : QString();
}

// True only when "namespaces" is an array holding the exact string "wp/v2"; any other index,
// including a body that did not parse as an object, counts as having no REST API.
bool offers_wp_v2(const Json& index) {
    if (!index.is_object() || !index.contains("namespaces") || !index["namespaces"].is_array())
        return false;
    for (const Json& name : index["namespaces"])
        if (name == "wp/v2")
            return true;
    return false;
}

// A refusal the site explained (a redirect elsewhere, its own words), or the bare status.
QString site_words(const WordpressApi& api) {
    // Describes whichever request ran last. Example: status 302 with message "Moved" gives "HTTP
    // 302: Moved"; with no message it is just "HTTP 302".
    const WordpressAnswer& answer = api.last_answer();
    QString words = QStringLiteral("HTTP %1").arg(answer.status);
    if (!answer.message.isEmpty())
        words += QStringLiteral(": ") + answer.message;
    return words;
}
} // namespace

// The api lives only for this one check and is dropped with it.
Result ConnectionCheck::run(const Json& target) {
    WordpressApi api(target);
    // A check the user waits for: a site silent for this long is as good as down.
    api.set_request_timeout(CHECK_TIMEOUT);
    return run(api, user_of(target));
}

// The order matters: without a host nothing goes on the network, and an index that is not Ready
// returns its own outcome before any credentials are sent.
Result ConnectionCheck::run(WordpressApi& api, const QString& user) {
    if (api.host().isEmpty())
        return {Outcome::AddressRefused,
                QStringLiteral("The target has no site address: write it in host, as "
                               "example.com or https://example.com/blog.")};
    const Result index = check_index(api);
    if (!index.ready())
        return index;
    return check_user(api, user);
}

// An InvalidRequest error means the address could not even be made into a request, so it is
// AddressRefused with the error's own words; any other transport error is Unreachable.
Result ConnectionCheck::check_index(WordpressApi& api) {
    HttpResponse answer;
    try {
        answer = api.read_index();
    } catch (const HttpError& error) {
        if (error.kind == HttpError::Kind::InvalidRequest)
            return {Outcome::AddressRefused, QString::fromStdString(error.message)};
        return {
            Outcome::Unreachable,
            QStringLiteral("The site %1 could not be reached (%2). Check the address and that the site is "
                           "online.")
                .arg(api.host(), QString::fromStdString(error.message))};
    }
    // Parsed without exceptions, so a body that is not JSON simply yields a value that
    // offers_wp_v2 rejects.
    const Json index = Json::parse(answer.body, nullptr, false);
    if (answer.status == 200 && offers_wp_v2(index))
        return {Outcome::Ready, {}};
    // Any 3xx answer is reported as Unreachable, with the status and the site's message.
    if (answer.status >= 300 && answer.status < 400)
        return {Outcome::Unreachable,
                QStringLiteral("The site did not let Quillory in (%1).").arg(site_words(api))};
    // A 404, or a 200 without wp/v2, means no REST API at rest_root. Example: a 200 HTML page
    // fails to parse, so the user sees NoRestApi with HTTP 200.
    if (answer.status == 404 || (answer.status == 200 && !offers_wp_v2(index)))
        return {
            Outcome::NoRestApi,
            QStringLiteral("The site answers, but no WordPress REST API was found at %1 (HTTP %2). Check "
                           "the address, with the folder WordPress is installed in, and that its permalinks "
                           "are not set to \u201cPlain\u201d.")
                .arg(api.rest_root())
                .arg(answer.status)};
    // Every status left, such as 401, 403 or 500, ends here as RestBlocked; a 200 offering wp/v2
    // has already returned Ready.
    return {Outcome::RestBlocked,
            QStringLiteral(
                "The site answers, but its REST API is blocked (HTTP %1). A security plug-in or the "
                "host's firewall keeps Quillory out of %2: allow the REST API there, or ask your host.")
                .arg(answer.status)
                .arg(api.rest_root())};
}

// The index answered just before, so a transport failure here is reported as the site stopping,
// not as a wrong address.
Result ConnectionCheck::check_user(WordpressApi& api, const QString& user) {
    HttpResponse answer;
    try {
        answer = api.read(QStringLiteral("/users/me?context=edit"));
    } catch (const HttpError& error) {
        return {Outcome::Unreachable, QStringLiteral("The site stopped answering (%1). Try again later.")
                                          .arg(QString::fromStdString(error.message))};
    }
    // Taken right after the /users/me request, so the code and message belong to it.
    const WordpressAnswer& said = api.last_answer();
    if (answer.status == 401 || answer.status == 403)
        return credentials_refused(said.code, answer.status, said.message, user);
    const Json me = Json::parse(answer.body, nullptr, false);
    // Any status other than 200, 401 or 403, or a body that is not a JSON object, gives
    // RestBlocked.
    if (answer.status != 200 || !me.is_object())
        return {
            Outcome::RestBlocked,
            QStringLiteral("The site did not say who the user is (%1). A security plug-in may block part of "
                           "the REST API: allow it for Quillory, or ask your host.")
                .arg(site_words(api))};
    // Without "capabilities" the value is null, not an object, so the edit_posts test is skipped
    // and the user counts as able to post. With an object, a missing key or any value other than
    // the boolean true gives MayNotPost.
    const Json capabilities = me.value("capabilities", Json());
    if (capabilities.is_object() && capabilities.value("edit_posts", false) != true)
        return {Outcome::MayNotPost, QStringLiteral("The site accepts \u201c%1\u201d, but this user may not "
                                                    "create posts: give them the Author role or higher.")
                                         .arg(user)};
    Result ready{Outcome::Ready,
                 QStringLiteral("The site accepts \u201c%1\u201d, who may create posts: the target is ready.")
                     .arg(user)};
    // Fills the lists of the ready Result. A failure there leaves them empty and keeps the outcome
    // Ready.
    read_choices(api, capabilities, ready);
    return ready;
}

// The lists only help the user choose: a site that refuses them leaves them empty.
void ConnectionCheck::read_choices(WordpressApi& api, const Json& capabilities, Result& result) {
    // An HttpError from either request ends the reading. If /types already succeeded, post_types
    // stays filled; a non-200 answer leaves just that list empty.
    try {
        const HttpResponse types = api.read(QStringLiteral("/types?context=edit"));
        if (types.status == 200)
            result.post_types = post_types_of(Json::parse(types.body, nullptr, false));
        const HttpResponse statuses = api.read(QStringLiteral("/statuses?context=edit"));
        if (statuses.status == 200)
            result.post_statuses = post_statuses_of(Json::parse(statuses.body, nullptr, false), capabilities);
    } catch (const HttpError&) {
    }
}

// Keyed by type slug. Entries that are not objects, "attachment", and types whose "viewable" is
// given but not true are skipped; a missing viewable counts as viewable. Example:
// {"post":{"rest_base":"posts"},"book":{"rest_base":"books","rest_namespace":"shop/v1"}} gives
// ["posts"].
QStringList ConnectionCheck::post_types_of(const Json& types) {
    QStringList names;
    if (!types.is_object())
        return names;
    for (auto it = types.begin(); it != types.end(); ++it) {
        const Json& type = it.value();
        if (!type.is_object() || it.key() == "attachment" || type.value("viewable", true) != true)
            continue;
        // A type served by a namespace of its own is not under the client's wp/v2 routes.
        const Json space = type.value("rest_namespace", Json("wp/v2"));
        const Json route = type.value("rest_base", Json());
        if (space == "wp/v2" && route.is_string() && !route.get<std::string>().empty())
            names << QString::fromStdString(route.get<std::string>());
    }
    return names;
}

QStringList ConnectionCheck::post_statuses_of(const Json& statuses, const Json& capabilities) {
    // Capabilities that are not an object mean the site did not report them, and then every listed
    // status is offered. Example: /statuses with draft, publish and future, and publish_posts
    // false, gives ["draft"]; "future" is never offered.
    const bool may_publish = !capabilities.is_object() || capabilities.value("publish_posts", false) == true;
    QStringList names;
    if (!statuses.is_object())
        return names;
    // The statuses a target can send, in the order a user picks them most.
    for (const char* status : {"draft", "publish", "pending", "private"}) {
        const bool needs_publishing =
            std::strcmp(status, "publish") == 0 || std::strcmp(status, "private") == 0;
        if (statuses.contains(status) && (may_publish || !needs_publishing))
            names << QString::fromLatin1(status);
    }
    return names;
}

// The code is the site's error code, tested in a fixed order; an empty or unknown code falls
// through to CredentialsRefused.
Result ConnectionCheck::credentials_refused(const QString& code, long status, const QString& message,
                                            const QString& user) {
    if (code == QLatin1String("rest_not_logged_in"))
        return {
            Outcome::HeaderStripped,
            QStringLiteral("The site never received your credentials: its web server removes the "
                           "Authorization header before WordPress sees it. Ask your host to pass the header "
                           "on (for Apache, the CGIPassAuth On directive).")};
    if (code == QLatin1String("invalid_username") || code == QLatin1String("invalid_email"))
        return {
            Outcome::UnknownUser,
            QStringLiteral("The site knows no user \u201c%1\u201d. Write the WordPress user name you log in "
                           "with, not the name given to the application password.")
                .arg(user)};
    if (code == QLatin1String("incorrect_password"))
        return {
            Outcome::WrongPassword,
            QStringLiteral("The site refused the application password of \u201c%1\u201d. Create a new one "
                           "in WordPress (Users \u203a Profile \u203a Application Passwords) and paste it "
                           "here; the account's own password does not work.")
                .arg(user)};
    // Tested as a prefix, so every code beginning with it counts.
    if (code.startsWith(QLatin1String("application_passwords_disabled")))
        return {Outcome::PasswordsDisabled,
                QStringLiteral("Application passwords are turned off on this site (%1). Turn them on, or ask "
                               "the site's administrator or host.")
                    .arg(message)};
    // Example: status 403 with no message gives "HTTP 403".
    QString words = QStringLiteral("HTTP %1").arg(status);
    if (!message.isEmpty())
        words += QStringLiteral(": ") + message;
    return {Outcome::CredentialsRefused,
            QStringLiteral("The site refused the credentials (%1). Check the user name and the application "
                           "password.")
                .arg(words)};
}
