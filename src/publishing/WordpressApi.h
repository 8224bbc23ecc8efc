#pragma once
#include "core/Json.h"
#include "net/HttpHeaders.h"
#include "publishing/Media.h"
#include "publishing/MediaDetails.h"
#include "publishing/Post.h"
#include "publishing/PostResult.h"
#include "publishing/Term.h"
#include "publishing/WordpressAnswer.h"
#include "storage/ImageEntry.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HttpClient;
struct HttpResponse;
struct MultipartFile;

// The publishing client of the wordpress target: one site's REST interface,
// "{site}/wp-json/wp/v2", over HTTPS with Basic authentication by the
// target's user and application password. Built from one target document
// (host, user, password, post_type, post_status; host is a bare host name with
// an optional port, or a full site address: see SiteAddress). Redirects within
// the site are followed, at most MAX_REDIRECTS; the credentials never go to
// another host.
//
// Every call blocks its thread until the site answers or the connection fails.
// Build an instance on the thread that uses it. Failures are logged and
// answered with an empty record, false or nothing, except where a method says
// it raises. Neither the password nor the Authorization header is ever logged.
class WordpressApi : public QObject {
    Q_OBJECT
  public:
    // Writes the description a new term is created with (name, completion params).
    using DescriptionWriter = std::function<QString(const QString& name, const Json& params)>;

    // Bound on each request, so that a site that stalls or trickles its answer
    // cannot hold the calling thread for ever.
    static constexpr std::chrono::milliseconds DEFAULT_REQUEST_TIMEOUT{300000};
    static constexpr int MAX_REDIRECTS = 3;

    explicit WordpressApi(const Json& target_, QObject* parent = nullptr);
    ~WordpressApi() override;

    std::chrono::milliseconds request_timeout() const;
    void set_request_timeout(std::chrono::milliseconds timeout);

    // Checks params (validate_params, POST_PARAMS_RULES; std::invalid_argument
    // and nothing sent when a rule is broken), then POSTs them with a slug made from the
    // title unless they hold one. An empty post when the request fails or the answer has no id.
    Post create_post(const Json& params);
    // Reads the post, then POSTs params to it unchecked. False when the post
    // cannot be read (missing, or the site refused), nothing after another
    // failure of the read; the update's own transport or parsing failure is raised.
    PostResult update_post(long long post_id, const Json& params);
    // update_post without its first read, for a post this client has just
    // created or read: POSTs params to it. An empty post when the answer has no
    // id; a transport or parsing failure is raised.
    Post edit_post(long long post_id, const Json& params);
    // Moves the post to the site's trash; the post as read before, or nothing.
    // Errors of the read are raised.
    std::optional<Post> delete_post(long long id);
    // Nothing, without a request, for an id of 0 or less. Raises
    // WordpressApiPostNotFound when the answer has no id,
    // WordpressApiConnexionError for a status other than 200, and HttpError or
    // WordpressAnswerError when no answer or no JSON came back.
    std::optional<Post> get_post(long long id);
    // Creates a term in the collection term (such as "tags"). A name the site
    // already has counts as created: its id comes back with the name as sent.
    std::optional<Term> post_term(const QString& name, const QString& term, const QString& description);
    // The id of the term named exactly name, among those the site lists first.
    std::optional<long long> get_term(const QString& name, const QString& term);
    // Every term of the collection, page after page, in the site's order, with
    // names decoded from HTML and lower-cased. Empty when the site refuses.
    std::vector<Term> get_terms(const QString& term);
    // Uploads the pictures in order until one succeeds; its media record.
    // details, when given, go with the upload; a site whose answer does not
    // hold the alternative text as sent is given it again by describe_media
    // (Media::details_kept says whether that took).
    std::optional<Media> post_media(const std::vector<ImageEntry>& media_data,
                                    const MediaDetails& details = {});
    // Sets the alternative text and title of a media item; true when the
    // site's answer holds the alternative text as sent. Failures are logged.
    bool describe_media(long long media_id, const MediaDetails& details);
    // Writes meta fields of a post (edit_post with {"meta": meta}); the site's
    // record of the post, whose meta says what it kept. An empty post when the
    // answer has no id; a transport or parsing failure is raised.
    Post write_meta(long long post_id, const Json& meta);
    // update_post with featured_media.
    PostResult link_media_to_post(long long post_id, long long media_id);
    // terms: a map whose last key is the collection and whose value is the
    // comma-separated names. Attaches those names to the post, creating (each
    // with a written description) the ones the site lacks. False when the
    // post cannot be read; nothing when the tags could not be linked (logged).
    // Failures to reach the site or to write a description are raised.
    PostResult create_terms(long long post_id, const Json& terms, const Json& params);
    // create_terms for a post this client has just created or read: neither
    // reads it first nor again before linking (edit_post). Nothing when the
    // tags could not be linked (logged); other failures are raised.
    PostResult attach_terms(long long post_id, const Json& terms, const Json& params);

    // The slug of a title or name: every space becomes "-", nothing else changes.
    static QString slug(const QString& text);
    // The names of a comma-separated text: trimmed, "#" removed, empty ones and
    // repeats (regardless of letter case) left out.
    static QStringList term_names(const QString& text);
    // The text with HTML character references decoded (as the site sends names).
    static QString decode_html(const QString& text);
    // The term a creation answer gives: the new one (status 201), or, when the
    // site already has a term of that name, its id with the name as sent.
    static std::optional<Term> created_term(long status, const Json& answer, const QString& name);
    // The terms of one page of a listing, names decoded and lower-cased.
    static std::vector<Term> listed_terms(const Json& answer);

    // GET of a route of the site ("/users/me?context=edit"), and of the REST
    // index at the site's /wp-json/; the answer whatever its status (remembered
    // as last_answer), HttpError when none came.
    HttpResponse read(const QString& route);
    HttpResponse read_index();
    // The site's REST root ("https://example.com/blog/wp-json/"), where the index is.
    QString rest_root() const;

    // What the site answered to this client's latest request.
    const WordpressAnswer& last_answer() const { return _last_answer; }
    QString host() const;

    Json target;
    QString api_url;
    QString post_type;
    QString post_status;
    // The Authorization header sent with every request. Never log it.
    HttpHeaders header;
    // By default TermDescription::write.
    DescriptionWriter describe_term;
    // The OpenAI key the default describe_term writes with.
    QString api_key;

  private:
    enum class Method { Get, Post, Delete, Upload };
    // Sends one request, following the site's redirects, and remembers the
    // answer; HttpError when none came back or the site address cannot be used.
    // Upload sends file as multipart form data, with body's texts as its other fields.
    HttpResponse send(Method method, const QString& path, const Json* body = nullptr,
                      const MultipartFile* file = nullptr);
    // send() to a whole address; path: the route asked for, empty when the address is no route.
    HttpResponse exchange(Method method, std::string address, const QString& path, const Json* body,
                          const MultipartFile* file);
    HttpResponse transfer(Method method, const std::string& address, const Json* body,
                          const MultipartFile* file);
    static bool is_redirect(long status);
    std::string follow(const QUrl& next, const QString& path);
    HttpResponse send_media(const ImageEntry& entry, const MediaDetails& details);
    // Whether a media answer holds the alternative text as sent.
    static bool keeps_alt_text(const Json& answer, const MediaDetails& details);
    // Keeps the status of an answer, and WordPress's error code and message for a refusal.
    void remember(const HttpResponse& response);
    // The answer as JSON; WordpressAnswerError when it is not JSON.
    Json parse(const HttpResponse& response);
    std::string url(const QString& path) const;
    // The collection (last key of terms) and its names; std::invalid_argument without one.
    static std::pair<QString, QStringList> terms_request(const Json& terms);
    // The ids of names in collection, creating the ones the site lacks.
    Json term_ids(long long post_id, const QString& collection, const QStringList& names, const Json& params);
    // Sets the post's terms, after reading it again when read_first; nothing when refused (logged).
    PostResult link_terms(long long post_id, const QString& collection, const Json& ids, bool read_first);
    QString post_path(long long id) const;

    std::unique_ptr<HttpClient> _http;
    WordpressAnswer _last_answer;
    QString _address_problem;
};
