/*
 * Implements a blocking WordPress REST client. Every public call builds a route under api_url and
 * goes through send, exchange and transfer, which run the request on the one owned HttpClient,
 * follow same-site redirects and record the outcome in _last_answer. After that, parse reads the
 * body as JSON. Callers read _last_answer right after a failed call to log the site's own reason,
 * and it describes only the latest request. Post, media and term operations combine these steps:
 * create_terms and attach_terms list the collection's terms, create the missing ones with a
 * written description, then set the post's term ids in one update.
 */
#include "publishing/WordpressApi.h"

#include "publishing/SiteAddress.h"

#include "core/Exceptions.h"
#include "core/Logger.h"
#include "net/HttpClient.h"
#include "net/HttpError.h"
#include "publishing/ParamValidation.h"
#include "publishing/PictureFile.h"
#include "publishing/TermDescription.h"
#include "publishing/WordpressAnswerError.h"

#include <QByteArray>
#include <QFile>
#include <map>
#include <stdexcept>

namespace {
// WordPress gives at most 100 terms a page; a site with more than this many
// pages of terms is not read to its end.
constexpr int TERMS_PER_PAGE = 100;
// 100 pages of 100 terms: a listing stops after 10,000 terms.
constexpr int MAX_TERM_PAGES = 100;

// Empty when target is not an object or lacks the key, so a missing host, user or post_type yields
// an empty string rather than an exception.
QString text_of(const Json& target, const char* key) {
    return target.is_object() && target.contains(key) ? json_qstring(target.at(key)) : QString();
}

// Only a JSON string counts: a number or null under key gives an empty text, as does an answer
// that is not an object, such as a discarded parse.
QString string_member(const Json& answer, const char* key) {
    if (!answer.is_object() || !answer.contains(key) || !answer.at(key).is_string())
        return {};
    return to_qstring(answer.at(key).get<std::string>());
}

// The WordPress error of a refused request, for the log.
QString reason(const WordpressAnswer& answer) {
    // Without an answer, only the transport error is known.
    if (!answer.reached)
        return answer.transport_error;
    // Example: status 401, code "rest_forbidden" and message "Sorry" give "HTTP 401
    // rest_forbidden: Sorry"; missing parts are left out.
    QString text = QStringLiteral("HTTP %1").arg(answer.status);
    if (!answer.code.isEmpty())
        text += QLatin1Char(' ') + answer.code;
    if (!answer.message.isEmpty())
        text += QStringLiteral(": ") + answer.message;
    return text;
}

// The text fields of a multipart upload, from a JSON object of texts.
HttpClient::FormFields form_fields(const Json* fields) {
    // Each member of the object becomes one form field named by its key; a null pointer or a
    // non-object body gives an empty form.
    HttpClient::FormFields form;
    if (fields && fields->is_object())
        for (auto it = fields->begin(); it != fields->end(); ++it)
            form.emplace_back(it.key(), json_text(it.value()));
    return form;
}

QString what_of(const std::exception& error) {
    return QString::fromUtf8(error.what());
}
} // namespace

// describe_term captures this and reads api_key when it is called, so an api_key set after
// construction is still used.
WordpressApi::WordpressApi(const Json& target_, QObject* parent)
    : QObject(parent), target(target_), describe_term([this](const QString& name, const Json& params) {
          return TermDescription::write(name, params, api_key);
      }),
      _http(std::make_unique<HttpClient>()) {
    // The site address is checked once here. Its problem is kept and raised by every later
    // exchange instead of being thrown from the constructor.
    const SiteAddress address(host());
    api_url = address.rest_base();
    _address_problem = address.problem();
    post_type = text_of(target, "post_type");
    post_status = text_of(target, "post_status");
    // Basic credentials are "user:password" in base64. A missing user or password leaves that side
    // empty, and the header is still sent.
    const QString credentials = text_of(target, "user") + QLatin1Char(':') + text_of(target, "password");
    header.emplace_back("Authorization", "Basic " + credentials.toUtf8().toBase64().toStdString());
    _http->set_timeout(DEFAULT_REQUEST_TIMEOUT);
}

WordpressApi::~WordpressApi() = default;

std::chrono::milliseconds WordpressApi::request_timeout() const {
    return _http->timeout();
}

void WordpressApi::set_request_timeout(std::chrono::milliseconds timeout) {
    _http->set_timeout(timeout);
}

QString WordpressApi::host() const {
    return text_of(target, "host").trimmed();
}

// Only spaces change: "My First Post" becomes "My-First-Post", while case, punctuation and tabs
// stay as they are.
QString WordpressApi::slug(const QString& text) {
    QString result = text;
    return result.replace(QLatin1Char(' '), QLatin1Char('-'));
}

// Example: " #News, news , ,Tech" gives ["News", "Tech"]. The second "news" matches the first
// regardless of case, the blank piece is dropped, and the first spelling seen is kept.
QStringList WordpressApi::term_names(const QString& text) {
    QStringList names;
    QStringList seen;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        // Trimming again after removing '#' turns "# tag" into "tag".
        const QString name = QString(piece.trimmed()).remove(QLatin1Char('#')).trimmed();
        const QString key = name.toLower();
        if (name.isEmpty() || seen.contains(key))
            continue;
        seen << key;
        names << name;
    }
    return names;
}

// Scans once, copying each character unless an '&' starts a reference closed by ';' soon after.
// Numeric references, decimal or hex, are tried before the named ones, and anything unrecognised
// is copied as is.
QString WordpressApi::decode_html(const QString& text) {
    static const std::map<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QString(QChar(0xA0))},
    };
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype end = text.at(i) == QLatin1Char('&') ? text.indexOf(QLatin1Char(';'), i) : -1;
        // end > i + 1 rejects "&;". end - i <= 10 limits the entity to nine characters, so a stray
        // '&' far from any ';' is copied literally.
        if (end > i + 1 && end - i <= 10) {
            const QString entity = text.mid(i + 1, end - i - 1);
            bool ok = false;
            uint code = 0;
            // "&#;" has no digits and no character after its '#' to look at.
            if (entity.startsWith(QLatin1Char('#')) && entity.size() > 1)
                code = entity.at(1).toLower() == QLatin1Char('x') ? entity.mid(2).toUInt(&ok, 16)
                                                                  : entity.mid(1).toUInt(&ok, 10);
            // Zero and values past 0x10FFFF are refused. "&#0;" then fails the named lookup too
            // and is copied as text, while "&#x41;" gives "A".
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t point = code;
                result += QString::fromUcs4(&point, 1);
                i = end + 1;
                continue;
            }
            const auto found = named.find(entity);
            if (found != named.end()) {
                result += found->second;
                i = end + 1;
                continue;
            }
        }
        // Only the '&' is copied, so the scan resumes on the next character: in "&&amp;" the first
        // '&' stays and "&amp;" still decodes.
        result += text.at(i++);
    }
    return result;
}

std::string WordpressApi::url(const QString& path) const {
    return to_std(api_url + path);
}

// For post_type "posts" and id 12 this is "/posts/12", which url() appends to api_url.
QString WordpressApi::post_path(long long id) const {
    return QLatin1Char('/') + post_type + QLatin1Char('/') + QString::number(id);
}

HttpResponse WordpressApi::read(const QString& route) {
    return send(Method::Get, route);
}

// The index is not a wp/v2 route, so the path is empty, and a redirect of the index never rewrites
// api_url.
HttpResponse WordpressApi::read_index() {
    return exchange(Method::Get, to_std(rest_root()), QString(), nullptr, nullptr);
}

// An api_url ending in "/blog/wp-json/wp/v2" gives one ending in "/blog/wp-json/". Without
// "/wp/v2", lastIndexOf gives -1 and left keeps the whole api_url.
QString WordpressApi::rest_root() const {
    // The index is the REST root, one level above the wp/v2 routes.
    return api_url.left(api_url.lastIndexOf(QLatin1String("/wp/v2"))) + QLatin1Char('/');
}

HttpResponse WordpressApi::send(Method method, const QString& path, const Json* body,
                                const MultipartFile* file) {
    return exchange(method, url(path), path, body, file);
}

HttpResponse WordpressApi::exchange(Method method, std::string address, const QString& path, const Json* body,
                                    const MultipartFile* file) {
    // Cleared first, so a caller never sees the answer of an earlier request. A bad site address
    // fails here, before any network use.
    _last_answer = WordpressAnswer{};
    if (!_address_problem.isEmpty()) {
        _last_answer.transport_error = _address_problem;
        throw HttpError(HttpError::Kind::InvalidRequest, to_std(_address_problem));
    }
    // Each turn sends one request, and an answer that is not a redirect, or a redirect without a
    // Location, is final. At most MAX_REDIRECTS + 1 requests go out: with 3, a fourth redirect is
    // returned as it came.
    for (int redirects = 0;; ++redirects) {
        const HttpResponse response = transfer(method, address, body, file);
        const QString location = QString::fromStdString(response.header("Location"));
        if (!is_redirect(response.status) || location.isEmpty()) {
            remember(response);
            return response;
        }
        const QUrl next = SiteAddress::redirect_target(QString::fromStdString(address), location);
        // The redirect itself is remembered, so a refused or exhausted redirect leaves its status,
        // such as 301, in _last_answer beside the message set below.
        remember(response);
        // Following to another site would resend the Authorization header, so the redirect
        // response is returned without being followed.
        if (!SiteAddress::same_site(QUrl(QString::fromStdString(address)), next)) {
            _last_answer.message =
                QStringLiteral(
                    "the site sends its requests on to %1, another address, where your password is "
                    "not sent. Write the address the site uses now in the target's host")
                    .arg(next.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
            return response;
        }
        if (redirects >= MAX_REDIRECTS) {
            _last_answer.message =
                QStringLiteral("the site redirected the request more than %1 times; write the "
                               "address the site uses now in the target's host")
                    .arg(MAX_REDIRECTS);
            return response;
        }
        // A 303 asks for a GET; the other redirect codes keep the method and body.
        if (response.status == 303)
            method = Method::Get;
        address = follow(next, path);
    }
}

bool WordpressApi::is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Later requests go straight to where the site moved, when the new address
// still ends with the route asked for.
std::string WordpressApi::follow(const QUrl& next, const QString& path) {
    const QString moved = next.toString(QUrl::FullyEncoded);
    logger().info(QStringLiteral("the WordPress site redirects to %1").arg(next.toString(QUrl::RemoveQuery)));
    // Example: asking for "/posts/5" and being sent to ".../new/wp-json/wp/v2/posts/5" sets
    // api_url to ".../new/wp-json/wp/v2", so later calls skip the redirect. A moved address that
    // no longer ends with the route leaves api_url as it was.
    if (!path.isEmpty() && moved.endsWith(path))
        api_url = moved.left(moved.size() - path.size());
    return to_std(moved);
}

HttpResponse WordpressApi::transfer(Method method, const std::string& address, const Json* body,
                                    const MultipartFile* file) {
    // A transport failure is noted in _last_answer before it is rethrown, so reason() can report
    // it.
    try {
        switch (method) {
        case Method::Get:
            return _http->get(address, header);
        case Method::Post:
            return _http->post_json(address, body ? *body : Json::object(), header);
        case Method::Delete:
            return _http->del(address, header);
        case Method::Upload:
            // Upload dereferences file; send_media is the caller that passes one.
            return _http->post_multipart(address, form_fields(body), *file, header);
        }
    } catch (const HttpError& error) {
        _last_answer.transport_error = error.text();
        throw;
    }
    return {};
}

void WordpressApi::remember(const HttpResponse& response) {
    _last_answer.reached = true;
    _last_answer.status = response.status;
    // Only refusals, status 400 or more, are read for code and message. With exceptions off, a
    // body that is not JSON leaves both empty instead of throwing.
    if (response.status >= 400) {
        const Json answer = Json::parse(response.body, nullptr, false);
        _last_answer.code = string_member(answer, "code");
        _last_answer.message = string_member(answer, "message");
    }
}

Json WordpressApi::parse(const HttpResponse& response) {
    // With exceptions off, invalid JSON comes back as a discarded value, which is turned into
    // WordpressAnswerError below.
    Json answer = Json::parse(response.body, nullptr, false);
    if (answer.is_discarded()) {
        // A refused redirect has said why already.
        if (_last_answer.message.isEmpty())
            _last_answer.message = QStringLiteral("the answer is not JSON");
        throw WordpressAnswerError("the WordPress site answered HTTP " + std::to_string(response.status) +
                                   " with something that is not JSON");
    }
    return answer;
}

Post WordpressApi::create_post(const Json& params) {
    validate_params(params);
    Json body = params;
    // A slug the user chose stays; otherwise the title gives it.
    if (!params.contains("slug"))
        body["slug"] = to_std(slug(json_qstring(params.at("title"))));
    Json answer;
    try {
        // Transport and parsing failures are logged and answered with an empty Post instead of
        // being raised.
        answer = parse(send(Method::Post, QLatin1Char('/') + post_type, &body));
    } catch (const std::exception& error) {
        logger().error(QStringLiteral("Cannot create post: %1").arg(what_of(error)));
        return Post{};
    }
    // An answer without a whole-number id, such as a refusal's error object, also gives an empty
    // Post, logged with the site's reason.
    if (!Post::whole_number(answer, "id")) {
        logger().error(QStringLiteral("Cannot create post: %1").arg(reason(_last_answer)));
        return Post{};
    }
    return Post::from_answer(answer);
}

PostResult WordpressApi::update_post(long long post_id, const Json& params) {
    std::optional<Post> post;
    // Failures of the read map to results: a refused read or a missing post gives false, and any
    // other exception gives nothing. Exceptions of edit_post below pass through.
    try {
        post = get_post(post_id);
    } catch (const WordpressApiConnexionError& error) {
        logger().error(QStringLiteral("%1 (%2)").arg(error.text(), reason(_last_answer)));
        return PostResult::false_();
    } catch (const WordpressApiPostNotFound& error) {
        logger().error(QStringLiteral("%1 (%2)").arg(error.text(), reason(_last_answer)));
        return PostResult::false_();
    } catch (const std::exception& error) {
        logger().error(
            QStringLiteral("cannot read the post %1 to update it: %2").arg(post_id).arg(what_of(error)));
        return PostResult::nothing();
    }
    // get_post answers nothing only for an id of 0 or less, which counts as a post that cannot be
    // read.
    if (!post)
        return PostResult::false_();
    // Edits the id the site returned for the post.
    return PostResult::of(edit_post(*post->id, params));
}

Post WordpressApi::edit_post(long long post_id, const Json& params) {
    const Json answer = parse(send(Method::Post, post_path(post_id), &params));
    const auto id = Post::whole_number(answer, "id");
    // An id of 0 counts as missing, so an answer with "id": 0 gives an empty Post.
    return id && *id != 0 ? Post::from_answer(answer) : Post{};
}

std::optional<Post> WordpressApi::delete_post(long long id) {
    // The post is read first, so the caller gets its record; read errors propagate.
    const std::optional<Post> post = get_post(id);
    if (!post)
        return std::nullopt;
    HttpResponse response;
    try {
        // Only transport failures are caught here. Any status other than 200, including a refusal,
        // gives nothing without a log line.
        response = send(Method::Delete, post_path(*post->id));
    } catch (const HttpError&) {
        logger().info(QStringLiteral("cannot delete the post with id %1").arg(*post->id));
        return std::nullopt;
    }
    if (response.status != 200)
        return std::nullopt;
    return post;
}

std::optional<Post> WordpressApi::get_post(long long id) {
    if (id <= 0)
        return std::nullopt;
    const HttpResponse response = send(Method::Get, post_path(id));
    // Parsing comes before the status check. A non-JSON answer raises WordpressAnswerError, and a
    // JSON error object without an id raises WordpressApiPostNotFound even for a 401.
    // WordpressApiConnexionError is reached only by a non-200 answer that still holds an id.
    const Json answer = parse(response);
    if (!Post::whole_number(answer, "id"))
        throw WordpressApiPostNotFound(id, "cannot find post with id :" + std::to_string(id) +
                                               " in your wordpress remote website");
    if (response.status != 200)
        throw WordpressApiConnexionError();
    return Post::from_reading(id, answer);
}

std::optional<Term> WordpressApi::post_term(const QString& name, const QString& term,
                                            const QString& description) {
    Json body = Json::object();
    body["name"] = to_std(name);
    body["slug"] = to_std(slug(name));
    body["description"] = to_std(description);
    HttpResponse response;
    try {
        // Only transport failures are caught; a body that is not JSON still raises
        // WordpressAnswerError from parse.
        response = send(Method::Post, QLatin1Char('/') + term, &body);
    } catch (const HttpError& error) {
        logger().error(QStringLiteral("term creation fail with error : %1").arg(error.text()));
        return std::nullopt;
    }
    const std::optional<Term> created = created_term(response.status, parse(response), name);
    if (!created)
        logger().warning(QStringLiteral("the term %1 was not created: %2").arg(name, reason(_last_answer)));
    return created;
}

std::optional<Term> WordpressApi::created_term(long status, const Json& answer, const QString& name) {
    // A 201 answer without an id still gives a Term, with no id, which term_ids treats as not
    // created.
    if (status == 201)
        return Term{Post::whole_number(answer, "id"), decode_html(string_member(answer, "name"))};
    // Example: a refusal {"code":"term_exists","data":{"term_id":7}} gives Term{7, name}; any
    // other code gives nothing.
    if (string_member(answer, "code") == QLatin1String("term_exists")) {
        const Json data = answer.value("data", Json::object());
        return Term{Post::whole_number(data, "term_id"), name};
    }
    return std::nullopt;
}

// Names are lower-cased so that term_ids can match them against names written in any case; an
// entry without an id gives a Term with no id.
std::vector<Term> WordpressApi::listed_terms(const Json& answer) {
    std::vector<Term> terms;
    for (const Json& entry : answer)
        terms.push_back(
            Term{Post::whole_number(entry, "id"), decode_html(string_member(entry, "name")).toLower()});
    return terms;
}

// Reads only the first page, at the site's default size, and compares the raw name exactly,
// without the decoding and lower-casing of get_terms.
std::optional<long long> WordpressApi::get_term(const QString& name, const QString& term) {
    if (term.isEmpty())
        return std::nullopt;
    const HttpResponse response = send(Method::Get, QLatin1Char('/') + term);
    const Json answer = parse(response);
    if (response.status != 200 || !answer.is_array())
        return std::nullopt;
    for (const Json& entry : answer)
        if (string_member(entry, "name") == name)
            return Post::whole_number(entry, "id");
    return std::nullopt;
}

std::vector<Term> WordpressApi::get_terms(const QString& term) {
    std::vector<Term> terms;
    for (int page = 1; page <= MAX_TERM_PAGES; ++page) {
        const HttpResponse response = send(
            Method::Get, QStringLiteral("/%1?per_page=%2&page=%3").arg(term).arg(TERMS_PER_PAGE).arg(page));
        // A refusal, an empty body, a non-array or an empty page ends the listing with what was
        // gathered, so a refusal on page 1 gives an empty list. A non-JSON body still raises from
        // parse.
        if (response.status != 200 || QByteArray::fromStdString(response.body).trimmed().isEmpty())
            break;
        const Json answer = parse(response);
        if (!answer.is_array() || answer.empty())
            break;
        const std::vector<Term> listed = listed_terms(answer);
        terms.insert(terms.end(), listed.begin(), listed.end());
        // The site says how many pages there are; without that, a short page is the last.
        bool counted = false;
        const int pages = QString::fromStdString(response.header("X-WP-TotalPages")).toInt(&counted);
        // Example: with X-WP-TotalPages 3, the loop stops after page 3. Without a readable header,
        // a page of 40 terms is the last, while a full page of 100 asks for the next.
        if (counted ? page >= pages : answer.size() < static_cast<std::size_t>(TERMS_PER_PAGE))
            break;
    }
    return terms;
}

HttpResponse WordpressApi::send_media(const ImageEntry& entry, const MediaDetails& details) {
    MultipartFile part;
    part.field_name = "file";
    part.file_name = to_std(entry.name);
    part.mime_type = "image/jpeg";                           // whatever the picture's real format
    part.data = PictureFile::read(entry.path).toStdString(); // regular files only, bounded
    // The media route takes the item's fields beside the file, in the same form.
    Json fields = Json::object();
    // Empty alt text and title are left out of the upload fields rather than sent blank.
    if (!details.alt_text.isEmpty())
        fields["alt_text"] = to_std(details.alt_text);
    if (!details.title.isEmpty())
        fields["title"] = to_std(details.title);
    return send(Method::Upload, QStringLiteral("/media"), &fields, &part);
}

bool WordpressApi::keeps_alt_text(const Json& answer, const MediaDetails& details) {
    // No alt text asked for leaves nothing to keep, so the answer is true; otherwise the answer's
    // "alt_text" must match exactly.
    return details.alt_text.isEmpty() || string_member(answer, "alt_text") == details.alt_text;
}

bool WordpressApi::describe_media(long long media_id, const MediaDetails& details) {
    Json body = Json::object();
    // alt_text is sent even when empty, while title goes only when given.
    body["alt_text"] = to_std(details.alt_text);
    if (!details.title.isEmpty())
        body["title"] = to_std(details.title);
    // Every failure, thrown or answered, ends as a logged warning and false, never an exception.
    try {
        const Json answer = parse(send(Method::Post, QStringLiteral("/media/%1").arg(media_id), &body));
        if (Post::whole_number(answer, "id") && keeps_alt_text(answer, details))
            return true;
        logger().warning(QStringLiteral("the site did not keep the alternative text of the picture %1: %2")
                             .arg(media_id)
                             .arg(reason(_last_answer)));
    } catch (const std::exception& error) {
        logger().warning(
            QStringLiteral("cannot describe the picture %1: %2").arg(media_id).arg(what_of(error)));
    }
    return false;
}

Post WordpressApi::write_meta(long long post_id, const Json& meta) {
    Json body = Json::object();
    body["meta"] = meta;
    return edit_post(post_id, body);
}

std::optional<Media> WordpressApi::post_media(const std::vector<ImageEntry>& media_data,
                                              const MediaDetails& details) {
    // Each picture is tried in turn, and a failure that raises is logged before the next is tried.
    // Nothing comes back when the list is empty or every picture failed.
    for (const ImageEntry& entry : media_data) {
        try {
            const HttpResponse response = send_media(entry, details);
            const Json answer = parse(response);
            const auto id = Post::whole_number(answer, "id");
            // A refusal is logged with the site's own reason.
            if (!id)
                throw std::runtime_error(
                    to_std(response.status >= 400
                               ? reason(_last_answer)
                               : reason(_last_answer) + QStringLiteral(": the answer has no id")));
            // A site that ignored the fields of the upload is asked once more, on the item itself.
            const bool kept = keeps_alt_text(answer, details) || describe_media(*id, details);
            return Media{id, kept};
        } catch (const std::exception& error) {
            logger().error(
                QStringLiteral("cannot upload the picture %1: %2").arg(entry.name, what_of(error)));
        }
    }
    return std::nullopt;
}

PostResult WordpressApi::link_media_to_post(long long post_id, long long media_id) {
    Json params = Json::object();
    params["featured_media"] = media_id;
    return update_post(post_id, params);
}

std::pair<QString, QStringList> WordpressApi::terms_request(const Json& terms) {
    if (!terms.is_object() || terms.empty())
        throw std::invalid_argument("no term collection is given");
    // Takes the last member in the object's iteration order. With only {"tags": "#a, b"}, that is
    // "tags" with ["a", "b"].
    return {to_qstring(std::prev(terms.end()).key()),
            term_names(json_qstring(std::prev(terms.end()).value()))};
}

PostResult WordpressApi::create_terms(long long post_id, const Json& terms, const Json& params) {
    const auto [collection, names] = terms_request(terms);
    // The post is read first, so that no description is paid for when the post cannot take the terms.
    const std::optional<Post> post = get_post(post_id);
    if (!post)
        return PostResult::false_();
    // With read_first true, link_terms reads the post again through update_post before writing.
    return link_terms(*post->id, collection, term_ids(*post->id, collection, names, params), true);
}

PostResult WordpressApi::attach_terms(long long post_id, const Json& terms, const Json& params) {
    const auto [collection, names] = terms_request(terms);
    // No read first: when the post is missing, the edit's answer has no id, and link_terms gives
    // nothing.
    return link_terms(post_id, collection, term_ids(post_id, collection, names, params), false);
}

Json WordpressApi::term_ids(long long post_id, const QString& collection, const QStringList& names,
                            const Json& params) {
    std::map<QString, long long> known;
    // Site terms are keyed by lower-cased name, and emplace keeps the first id when two site terms
    // share a name.
    for (const Term& site_term : get_terms(collection))
        if (site_term.id)
            known.emplace(site_term.name, *site_term.id);

    Json ids = Json::array();
    for (const QString& name : names) {
        // The user's name is lower-cased too, so "News" finds a site term "news".
        const auto found = known.find(name.toLower());
        if (found != known.end()) {
            ids.push_back(found->second);
            continue;
        }
        // describe_term runs only for names the site lacks, one completion per new term. Its
        // exceptions are not caught here.
        const std::optional<Term> created = post_term(name, collection, describe_term(name, params));
        // A term that could not be created, or came back without an id, is left out, and the post
        // keeps the other terms.
        if (created && created->id)
            ids.push_back(*created->id);
        else
            logger().warning(
                QStringLiteral("the post %1 is published without the term %2").arg(post_id).arg(name));
    }
    return ids;
}

PostResult WordpressApi::link_terms(long long post_id, const QString& collection, const Json& ids,
                                    bool read_first) {
    Json update = Json::object();
    // The collection name is the field, so for "tags" the body is {"tags": [ids]}.
    update[to_std(collection)] = ids;
    try {
        const PostResult result =
            read_first ? update_post(post_id, update) : PostResult::of(edit_post(post_id, update));
        // A result without an id is turned into the link error, so each such case is logged once
        // and gives nothing.
        if (!result.id())
            throw WordpressApiLinkTagToPostError();
        return result;
    } catch (const WordpressApiLinkTagToPostError& error) {
        logger().error(QStringLiteral("%1 %2 (%3)").arg(error.text()).arg(post_id).arg(reason(_last_answer)));
        return PostResult::nothing();
    }
}
