#include "publishing/ConnectionCheck.h"

#include "net/HttpError.h"
#include "net/HttpResponse.h"
#include "publishing/WordpressApi.h"

namespace {
using Outcome = ConnectionCheck::Outcome;
using Result = ConnectionCheck::Result;

QString user_of(const Json& target) {
    return target.is_object() && target.contains("user") && target["user"].is_string()
               ? QString::fromStdString(target["user"].get<std::string>())
               : QString();
}

bool offers_wp_v2(const Json& index) {
    if (!index.is_object() || !index.contains("namespaces") || !index["namespaces"].is_array())
        return false;
    for (const Json& name : index["namespaces"])
        if (name == "wp/v2")
            return true;
    return false;
}

QString root_of(const WordpressApi& api) {
    return api.api_url.left(api.api_url.lastIndexOf(QLatin1String("/wp/v2"))) + QLatin1Char('/');
}

// A refusal the site explained (a redirect elsewhere, its own words), or the bare status.
QString site_words(const WordpressApi& api) {
    const WordpressAnswer& answer = api.last_answer();
    QString words = QStringLiteral("HTTP %1").arg(answer.status);
    if (!answer.message.isEmpty())
        words += QStringLiteral(": ") + answer.message;
    return words;
}
} // namespace

Result ConnectionCheck::run(const Json& target) {
    WordpressApi api(target);
    return run(api, user_of(target));
}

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
    const Json index = Json::parse(answer.body, nullptr, false);
    if (answer.status == 200 && offers_wp_v2(index))
        return {Outcome::Ready, {}};
    if (answer.status >= 300 && answer.status < 400)
        return {Outcome::Unreachable,
                QStringLiteral("The site did not let Quillory in (%1).").arg(site_words(api))};
    if (answer.status == 404 || (answer.status == 200 && !offers_wp_v2(index)))
        return {
            Outcome::NoRestApi,
            QStringLiteral("The site answers, but no WordPress REST API was found at %1 (HTTP %2). Check "
                           "the address, with the folder WordPress is installed in, and that its permalinks "
                           "are not set to \u201cPlain\u201d.")
                .arg(root_of(api))
                .arg(answer.status)};
    return {Outcome::RestBlocked,
            QStringLiteral(
                "The site answers, but its REST API is blocked (HTTP %1). A security plug-in or the "
                "host's firewall keeps Quillory out of %2: allow the REST API there, or ask your host.")
                .arg(answer.status)
                .arg(root_of(api))};
}

Result ConnectionCheck::check_user(WordpressApi& api, const QString& user) {
    HttpResponse answer;
    try {
        answer = api.read(QStringLiteral("/users/me?context=edit"));
    } catch (const HttpError& error) {
        return {Outcome::Unreachable, QStringLiteral("The site stopped answering (%1). Try again later.")
                                          .arg(QString::fromStdString(error.message))};
    }
    const WordpressAnswer& said = api.last_answer();
    if (answer.status == 401 || answer.status == 403)
        return credentials_refused(said.code, answer.status, said.message, user);
    const Json me = Json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || !me.is_object())
        return {
            Outcome::RestBlocked,
            QStringLiteral("The site did not say who the user is (%1). A security plug-in may block part of "
                           "the REST API: allow it for Quillory, or ask your host.")
                .arg(site_words(api))};
    const Json capabilities = me.value("capabilities", Json());
    if (capabilities.is_object() && capabilities.value("edit_posts", false) != true)
        return {Outcome::MayNotPost, QStringLiteral("The site accepts \u201c%1\u201d, but this user may not "
                                                    "create posts: give them the Author role or higher.")
                                         .arg(user)};
    return {Outcome::Ready,
            QStringLiteral("The site accepts \u201c%1\u201d, who may create posts: the target is ready.")
                .arg(user)};
}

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
    if (code.startsWith(QLatin1String("application_passwords_disabled")))
        return {Outcome::PasswordsDisabled,
                QStringLiteral("Application passwords are turned off on this site (%1). Turn them on, or ask "
                               "the site's administrator or host.")
                    .arg(message)};
    QString words = QStringLiteral("HTTP %1").arg(status);
    if (!message.isEmpty())
        words += QStringLiteral(": ") + message;
    return {Outcome::CredentialsRefused,
            QStringLiteral("The site refused the credentials (%1). Check the user name and the application "
                           "password.")
                .arg(words)};
}
