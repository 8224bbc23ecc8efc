#pragma once
#include "core/Json.h"
#include "net/HttpHeaders.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A stand-in for a WordPress 6 site: an HTTPS server on 127.0.0.1 (a free
// port, its own thread, a certificate made for the run) that serves the REST
// routes under /wp-json/wp/v2 the way WordPress does, keeps its posts, media
// and tags in memory and records every request.
//
//   POST {posts|pages}            201, the created post ("draft" unless a status is given)
//   GET/POST {posts|pages}/{id}   200, the post / the updated post; 404 rest_post_invalid_id
//   DELETE {posts|pages}/{id}     200, the post moved to the trash; 410 when already there
//   POST media (multipart "file") 201, the attachment, with the alt_text and title
//                                 fields sent beside the file; 400 rest_upload_no_data
//   POST media/{id}               200, the attachment with alt_text and title (text or
//                                 {"raw": text}) changed; 404 rest_post_invalid_id
//   GET tags                      200, sorted by name, 10 a page unless per_page (at most 100),
//                                 X-WP-Total and X-WP-TotalPages headers
//   POST tags                     201, the term; 400 term_exists (with data.term_id) for a
//                                 name it has, compared without regard to case; 400
//                                 empty_term_name for an empty name
//   GET/POST categories           the same for categories; the site starts with
//                                 "Uncategorized" (id 1), which a post gets when none is given
// A post's status and date_gmt work as in wp_insert_post: "publish" dated a
// minute or more ahead becomes "future", "future" not dated that far ahead
// becomes "publish". Its slug is lower-cased with spaces as "-".
// Posts carry a "meta" object of the keys registered for the REST API (by
// default "footnotes", as WordPress 6.3+ registers it): a write to another key
// is ignored without an error, as WordPress does.
// Every request needs the Basic credentials given at construction (the
// password's spaces do not count, as for application passwords); others get
// 401 rest_not_logged_in. Names and titles come back HTML-escaped ("R&D" as
// "R&amp;D"). Unknown routes get 404 rest_no_route.
//
// While it lives, the HTTP layer trusts its certificate in addition to the one
// trusted before it started (so a fake OpenAI server made earlier keeps working).
// Connections are kept alive between requests, as a web server does.
class FakeWordpressServer {
  public:
    struct Request {
        std::string method;
        std::string path; // the route after /wp-json/wp/v2, such as "/posts/12"
        std::vector<std::pair<std::string, std::string>> query;
        HttpHeaders headers;
        std::string body;
        struct File {
            std::string name;
            std::string filename;
            std::string content_type;
            std::string content;
        };
        std::vector<File> files;
        // The client's port: the requests of one connection share it.
        int remote_port = -1;

        std::string header(const std::string& name) const { return header_value(headers, name); }
        // The first query parameter of that name, or empty text.
        std::string param(const std::string& name) const;
        // The body as JSON; a discarded value when it is not JSON.
        Json json() const;
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::string content_type = "application/json; charset=UTF-8";
        HttpHeaders headers;
        // Waited before answering; cut short when the server stops.
        std::chrono::milliseconds delay{0};
        // The connection is reset instead of answered (after the delay).
        bool reset = false;
        // When set, the body goes out one byte at a time, this long apart
        // (a site that trickles its answer); cut short when the server stops.
        std::chrono::milliseconds byte_interval{0};
    };

    using Handler = std::function<Reply(const Request&)>;

    static constexpr const char* DEFAULT_USER = "editor";
    static constexpr const char* DEFAULT_PASSWORD = "abcd EFGH 1234 ijkl MNOP 5678";

    explicit FakeWordpressServer(std::string user = DEFAULT_USER, std::string password = DEFAULT_PASSWORD);
    ~FakeWordpressServer();
    FakeWordpressServer(const FakeWordpressServer&) = delete;
    FakeWordpressServer& operator=(const FakeWordpressServer&) = delete;

    // False when the certificate could not be made or the server did not start; error() says why.
    bool is_running() const;
    std::string error() const;
    int port() const;
    std::string host() const; // 127.0.0.1:{port}
    // A target document for this site, keys as the target editor writes them.
    Json target(const std::string& post_type = "posts", const std::string& post_status = "publish") const;

    // Answers method and route (such as "POST", "/tags") with handler instead of the site.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Stops answering: the site is down from now on.
    void stop();
    // The site lives in folder below the root ("/blog"); a request outside it
    // gets a 301 to moved_to + its route, when moved_to is given.
    void move_site(const std::string& folder, const std::string& moved_to = {});
    // The paths of the requests that came outside the site.
    std::vector<std::string> requests_outside() const;
    // A firewall in front of the REST API answers every /wp-json request with a 403 page.
    void set_rest_blocked(bool blocked);
    // The web server drops the Authorization header (WordPress then sees no credentials).
    void set_strips_authorization(bool strips);
    // What GET /users/me?context=edit says the user may do.
    void set_capabilities(const Json& capabilities);
    // The post meta keys registered for the REST API (shown in every post's
    // "meta"); drops: a plug-in accepts writes to them and keeps none.
    void set_registered_meta(const std::vector<std::string>& keys, bool drops = false);
    // The zone the REST index gives: an IANA name ("" when the site is set to
    // an offset) and the offset in hours, as a number or as text ("5.5").
    void set_time_zone(const std::string& timezone_string, const Json& gmt_offset);
    // The media route takes the file and ignores the fields beside it (alt_text stays empty).
    void set_ignores_media_fields(bool ignores);

    // The site's content. Ids of posts and media share one sequence, as in WordPress.
    long long add_post(const Json& fields);
    long long add_tag(const std::string& name, const std::string& description = "");
    long long add_category(const std::string& name);
    Json post(long long id) const; // null when there is none
    // The post's content exactly as last sent (WordPress's raw content); empty when none was.
    std::string raw_content(long long id) const;
    std::vector<Json> posts() const;
    std::vector<Json> tags() const;       // sorted by name
    std::vector<Json> categories() const; // sorted by name, "Uncategorized" included
    std::vector<Json> media() const;      // each with its bytes' size and the file name as sent

    std::vector<Request> requests() const;
    // The requests of one method and route.
    std::vector<Request> requests_to(const std::string& method, const std::string& path) const;
    void clear_requests();
    // Forgets the site's content, the scripted routes and the requests.
    void reset();

    static Reply json_reply(int status, const Json& body);
    static Reply error_reply(int status, const std::string& code, const std::string& message,
                             const Json& extra_data = Json::object());
    static std::string html_escape(const std::string& text);

  private:
    struct State;
    std::unique_ptr<State> _state;
};
