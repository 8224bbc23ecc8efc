#include "fakes/FakeWordpressServer.h"

#include "fakes/ConnectionReset.h"
#include "net/HttpClient.h"
#include "support/TestCertificate.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {
// serve cuts folder plus this prefix from the path, so routes and handler keys see paths such as
// "/posts/12", and redirect keeps the path from this prefix on.
const std::string PREFIX = "/wp-json/wp/v2";
// The statuses a client may set; refused_fields answers 400 for any other, so "trash" is reached
// only through DELETE.
const std::vector<std::string> STATUSES = {"publish", "future", "draft", "pending", "private"};
// The route bases that route treats as post collections; new_post stores "pages" as type "page"
// and any other base as "post".
const std::vector<std::string> POST_TYPES = {"posts", "pages"};

// Goes through unsigned char so that negative char values never reach tolower; term name
// comparisons, sorting and slugs all rely on it.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An empty or all-blank text gives "". For example, "  Go \n" has first 2 and last 3, so it gives
// the 2 characters "Go".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Application passwords are shown in groups; WordPress drops everything but letters and digits.
std::string password_key(const std::string& password) {
    // For example, "abcd efgh" and "abcdefgh" give the same key, so refusal accepts either form of
    // the stored password; letter case is kept.
    std::string key;
    for (const char c : password)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += c;
    return key;
}

// Lowercases the trimmed text and turns each space into a hyphen, leaving all other characters: "
// My Post " gives "my-post", and "A  B" gives "a--b".
std::string slug_of(const std::string& text) {
    std::string slug;
    for (const char c : lower(trimmed(text)))
        slug += (c == ' ') ? '-' : c;
    return slug;
}

// What wpautop does to a plain paragraph.
std::string rendered_paragraphs(const std::string& text) {
    // Text starting with '<' is taken as markup and only gets a trailing newline; "Hi" becomes
    // "<p>Hi</p>\n".
    if (text.empty())
        return {};
    return text.front() == '<' ? text + "\n" : "<p>" + text + "</p>\n";
}

// Accepts integer JSON numbers whether stored signed or unsigned; floats and digit strings such as
// "3" fail, which refused_fields turns into 400 replies.
bool is_id(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

// "2026-12-20T09:30:00" (what WordPress gives as date_gmt) of a time.
std::string gmt_text(std::chrono::system_clock::time_point time) {
    // Whole seconds since the epoch, printed in UTC with no zone or fraction; this is the form
    // apply_date stores when it takes the current time.
    return QDateTime::fromSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count(), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        .toStdString();
}

// A date_gmt as WordPress reads it: a date and time, with an optional zone; nothing when it is no date.
std::optional<std::chrono::system_clock::time_point> gmt_time(const std::string& text) {
    // Text Qt's ISO reader can't parse gives nullopt, which refused_fields reports as "Invalid
    // date." and apply_date counts as not ahead.
    QDateTime date = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // A time without a zone is read as UTC rather than the host's local time, so the same text
    // gives the same instant on every machine; an offset given in the text is kept.
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeSpec(Qt::UTC);
    return std::chrono::system_clock::time_point(std::chrono::seconds(date.toSecsSinceEpoch()));
}

// Only text made of digits alone counts: "", "-3", "+3" and "12a" give -1. route also requires a
// value above 0, so "0" is not an id there either.
long long id_of(const std::string& text) {
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::stoll(text);
}
} // namespace

// Holds the whole server behind the pointer. The certificate, server, thread and port are set up
// by the constructor before the listener thread starts; the fields from mutex down are shared with
// that thread and are read or written under mutex.
struct FakeWordpressServer::State {
    TestCertificate certificate;
    QTemporaryDir trust_dir;
    // HttpClient's CA file before this server replaced it; the destructor puts it back only when
    // trust_changed shows that trust_certificate succeeded.
    std::string trusted_before;
    bool trust_changed = false;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = -1;
    std::string error;
    std::string user;
    std::string password;

    mutable std::mutex mutex;
    std::condition_variable stopping_changed;
    bool stopping = false;
    std::vector<Request> requests;
    // The path is the part after the folder and REST prefix, so on("GET", "/posts/10", ...)
    // matches a GET of /wp-json/wp/v2/posts/10 when no folder is set.
    std::map<std::string, Handler> handlers; // "METHOD path"
    // Posts, pages and media share this counter from 10, so the first post created gets 10 and an
    // upload after it gets 11; reset() puts it back to 10.
    long long next_post_id = 10;
    // Tags and categories share one counter, starting at 2 because id 1 is taken by the preset
    // category.
    long long next_term_id = 2;
    // Where the site lives below the server's root ("" or "/blog"), and where
    // a request outside it is redirected to (none when empty).
    std::string folder;
    std::string moved_to;
    // Requests outside the site, with their Authorization header (never sent on).
    std::vector<std::string> outside;
    // A security layer in front of the REST API answers 403 with a page of its own.
    bool rest_blocked = false;
    // The web server drops the Authorization header before WordPress sees it.
    bool strips_authorization = false;
    // An older or altered media route that takes the file alone and ignores the fields beside it.
    bool ignores_media_fields = false;
    // As a fresh WordPress install is set: UTC, no named zone.
    std::string timezone_string;
    // Kept as Json and placed unchanged in the REST index, so a test chooses its JSON type.
    Json gmt_offset = 0;
    // Returned by /users/me; set_capabilities replaces the whole object.
    Json capabilities = default_capabilities();
    // Holds both posts and pages keyed by id; post_route checks the stored "type" against the
    // route base.
    std::map<long long, Json> posts;
    std::map<long long, Json> media;
    std::map<long long, Json> tags;
    // WordPress's own first category, which a post gets when none is given.
    std::map<long long, Json> categories = {{1, category_entry(1, "Uncategorized", "uncategorized")}};
    // The content of each post as last sent, before any rendering.
    std::map<long long, std::string> raw_contents;
    // The meta keys registered for the REST API, as WordPress 6.3+ has footnotes for posts.
    std::vector<std::string> registered_meta = default_meta();
    // A plug-in takes the meta writes and keeps none of them.
    bool drops_meta = false;

    // The base of the link and source_url values; it does not include folder.
    std::string site() const { return "https://127.0.0.1:" + std::to_string(port); }

    // The certificates trusted before, followed by this server's own.
    bool trust_certificate() {
        // Starts from the CA file in force, so servers trusted before this one stay trusted while
        // it lives.
        trusted_before = HttpClient::ca_file();
        QByteArray bundle;
        // An empty name or an unreadable former file adds nothing; the newline keeps the former
        // last certificate apart from this one.
        if (!trusted_before.empty()) {
            QFile former(QString::fromStdString(trusted_before));
            if (former.open(QIODevice::ReadOnly))
                bundle = former.readAll() + "\n";
        }
        QFile own(certificate.cert_path());
        // Returns before HttpClient is touched, so trust_changed stays false and the destructor
        // restores nothing.
        if (!trust_dir.isValid() || !own.open(QIODevice::ReadOnly))
            return false;
        bundle += own.readAll();
        QFile out(trust_dir.filePath(QStringLiteral("trusted.pem")));
        // A short write counts as a failure, like a failed open.
        if (!out.open(QIODevice::WriteOnly) || out.write(bundle) != bundle.size())
            return false;
        out.close();
        // The process-wide CA file is switched only after the bundle is fully written and closed.
        HttpClient::set_ca_file(out.fileName().toStdString());
        trust_changed = true;
        return true;
    }

    // The stored shape of a category, used for the preset entry and by insert_category, which adds
    // a description and link.
    static Json category_entry(long long id, const std::string& name, const std::string& slug) {
        Json category = Json::object();
        category["id"] = id;
        category["count"] = 0;
        category["description"] = "";
        category["name"] = name;
        category["slug"] = slug;
        category["taxonomy"] = "category";
        category["parent"] = 0;
        category["meta"] = Json::array();
        return category;
    }

    static std::vector<std::string> default_meta() { return {"footnotes"}; }

    // The post's meta as WordPress shows it: every registered key, or an empty
    // array (an empty PHP array) when none is registered.
    Json empty_meta() const {
        if (registered_meta.empty())
            return Json::array();
        // With the default keys this gives {"footnotes": ""}; after set_registered_meta with no
        // keys it gives [].
        Json meta = Json::object();
        for (const std::string& key : registered_meta)
            meta[key] = "";
        return meta;
    }

    // Registered keys take their value; others are ignored without an error, as WordPress does.
    void apply_meta(Json& post, const Json& meta) const {
        // A meta value that is not an object, or a server set to drop meta, leaves the post's meta
        // unchanged and reports no error.
        if (!meta.is_object() || drops_meta)
            return;
        for (auto it = meta.begin(); it != meta.end(); ++it)
            if (std::find(registered_meta.begin(), registered_meta.end(), it.key()) != registered_meta.end())
                post["meta"][it.key()] = it.value();
    }

    // The capabilities /users/me reports after construction and after reset().
    static Json default_capabilities() {
        return Json{{"edit_posts", true}, {"publish_posts", true}, {"upload_files", true}};
    }

    // WordPress's own refusal of the credentials, as its application-password check words it.
    std::optional<Reply> refusal(const Request& request) const {
        // With strips_authorization on, the header counts as absent and gets the same
        // not-logged-in 401 as a request that sent none.
        const std::string value = strips_authorization ? std::string() : request.header("Authorization");
        // rfind at position 0 is a prefix test, so the scheme must be exactly "Basic " in that
        // case.
        if (value.rfind("Basic ", 0) != 0)
            return error_reply(401, "rest_not_logged_in", "You are not currently logged in.");
        const std::string decoded =
            QByteArray::fromBase64(QByteArray::fromStdString(value.substr(6))).toStdString();
        // The split is at the first colon, so the user name has no colon and the password may
        // contain any.
        const auto colon = decoded.find(':');
        if (colon == std::string::npos || decoded.substr(0, colon) != user)
            return error_reply(401, "invalid_username",
                               "Unknown username. Check again or try your email address.");
        // Compared after password_key on both sides: "ab12 cd34" matches a stored "ab12cd34", but
        // "AB12CD34" does not, since case is kept.
        if (password_key(decoded.substr(colon + 1)) != password_key(password))
            return error_reply(401, "incorrect_password",
                               "The provided password is an invalid application password.");
        return std::nullopt;
    }

    // The fixed id 1 matches the author that new_post gives each post.
    Reply current_user() const {
        return json_reply(200,
                          Json{{"id", 1}, {"name", user}, {"slug", user}, {"capabilities", capabilities}});
    }

    // serve sends this for /wp-json without checking credentials; it lists the namespaces and the
    // application-passwords entry in authentication.
    Reply rest_index() const {
        return json_reply(
            200, Json{{"name", "Fake site"},
                      {"url", site()},
                      {"gmt_offset", gmt_offset},
                      {"timezone_string", timezone_string},
                      {"namespaces", Json::array({"oembed/1.0", "wp/v2"})},
                      {"authentication", {{"application-passwords", {{"endpoints", Json::object()}}}}}});
    }

    // The post types as /types?context=edit lists them: the site's own types,
    // the internal ones a client must leave out, and one served by another namespace.
    static Json post_types() {
        // Builds one entry of the list; hierarchical is false for every type.
        const auto type = [](const char* slug, const char* name, const char* route, bool viewable,
                             const char* space) {
            return Json{{"name", name},
                        {"slug", slug},
                        {"rest_base", route},
                        {"viewable", viewable},
                        {"rest_namespace", space},
                        {"hierarchical", false}};
        };
        // Six types: post, page and attachment are viewable in wp/v2, nav_menu_item and wp_block
        // are not viewable, and product sits in another namespace.
        return Json{
            {"post", type("post", "Posts", "posts", true, "wp/v2")},
            {"page", type("page", "Pages", "pages", true, "wp/v2")},
            {"attachment", type("attachment", "Media", "media", true, "wp/v2")},
            {"nav_menu_item", type("nav_menu_item", "Navigation Menu Items", "menu-items", false, "wp/v2")},
            {"wp_block", type("wp_block", "Patterns", "blocks", false, "wp/v2")},
            {"product", type("product", "Products", "products", true, "wc/store")}};
    }

    // The statuses as /statuses?context=edit lists them.
    static Json post_statuses() {
        Json statuses = Json::object();
        // Six statuses, trash included; only publish is marked public.
        for (const char* slug : {"publish", "future", "draft", "pending", "private", "trash"})
            statuses[slug] = Json{{"name", slug},
                                  {"slug", slug},
                                  {"public", std::string(slug) == "publish"},
                                  {"show_in_list", true}};
        return statuses;
    }

    // --- posts ---------------------------------------------------------------
    Json new_post(long long id, const std::string& type) const {
        // Since date_gmt is set here, apply_date keeps this fixed date for a post created without
        // date_gmt instead of using the current time.
        Json post = Json::object();
        post["id"] = id;
        post["date"] = "2024-05-02T14:03:11";
        post["date_gmt"] = "2024-05-02T14:03:11";
        post["slug"] = "";
        post["status"] = "draft";
        post["type"] = type == "pages" ? "page" : "post";
        post["link"] = site() + "/?p=" + std::to_string(id);
        post["title"] = Json{{"rendered", ""}};
        post["content"] = Json{{"rendered", ""}, {"protected", false}};
        post["excerpt"] = Json{{"rendered", ""}, {"protected", false}};
        post["author"] = 1;
        post["featured_media"] = 0;
        post["categories"] = Json::array({1});
        post["tags"] = Json::array();
        post["meta"] = empty_meta();
        return post;
    }

    // Checks the fields WordPress checks; an error reply when one is refused.
    std::optional<Reply> refused_fields(const Json& fields) const {
        // The checks run in this order and the first failure is the answer: a body with both a bad
        // status and bad tags gets the status error.
        if (fields.contains("status") && (!fields["status"].is_string() ||
                                          std::find(STATUSES.begin(), STATUSES.end(),
                                                    fields["status"].get<std::string>()) == STATUSES.end()))
            return error_reply(400, "rest_invalid_param", "Invalid parameter(s): status",
                               Json{{"params",
                                     {{"status", "status is not one of publish, future, draft, pending, "
                                                 "private."}}}});
        // 0 means no image and always passes; any other value must be the id of an uploaded media
        // item.
        if (fields.contains("featured_media")) {
            const Json& media_id = fields["featured_media"];
            if (!is_id(media_id) ||
                (media_id.get<long long>() != 0 && !media.count(media_id.get<long long>())))
                return error_reply(400, "rest_invalid_featured_media", "Invalid featured media ID.");
        }
        // Both taxonomies get the same check through a pointer to their map: an array of existing
        // term ids, where an empty array passes.
        for (const auto& [key, terms] :
             {std::pair<std::string, const std::map<long long, Json>*>{"tags", &tags},
              {"categories", &categories}}) {
            if (!fields.contains(key))
                continue;
            if (!fields[key].is_array())
                return error_reply(400, "rest_invalid_param", "Invalid parameter(s): " + key);
            for (const Json& term : fields[key])
                if (!is_id(term) || !terms->count(term.get<long long>()))
                    return error_reply(400, "rest_invalid_param", "Invalid parameter(s): " + key);
        }
        if (fields.contains("date_gmt") &&
            (!fields["date_gmt"].is_string() || !gmt_time(fields["date_gmt"].get<std::string>())))
            return error_reply(400, "rest_invalid_param", "Invalid parameter(s): date_gmt",
                               Json{{"params", {{"date_gmt", "Invalid date."}}}});
        // These must be strings because apply_fields reads them with get<std::string> without
        // checking the type.
        for (const char* text : {"title", "content", "excerpt", "slug"})
            if (fields.contains(text) && !fields[text].is_string())
                return error_reply(400, "rest_invalid_param", std::string("Invalid parameter(s): ") + text);
        return std::nullopt;
    }

    void apply_fields(Json& post, const Json& fields) const {
        // The title is only escaped, while content and excerpt are also wrapped by
        // rendered_paragraphs.
        if (fields.contains("title"))
            post["title"]["rendered"] = html_escape(fields["title"].get<std::string>());
        if (fields.contains("content"))
            post["content"]["rendered"] = rendered_paragraphs(fields["content"].get<std::string>());
        if (fields.contains("excerpt"))
            post["excerpt"]["rendered"] = rendered_paragraphs(fields["excerpt"].get<std::string>());
        if (fields.contains("status"))
            post["status"] = fields["status"];
        // Runs after the status is set, so a status sent together with a date is judged against
        // that date.
        apply_date(post, fields);
        // A slug that is sent wins. Otherwise a title makes the slug only while the post has none,
        // so "Hello World" on a new post gives "hello-world" and a later rename keeps it.
        if (fields.contains("slug"))
            post["slug"] = slug_of(fields["slug"].get<std::string>());
        else if (post["slug"].get<std::string>().empty() && fields.contains("title"))
            post["slug"] = slug_of(fields["title"].get<std::string>());
        if (fields.contains("featured_media"))
            post["featured_media"] = fields["featured_media"];
        if (fields.contains("tags"))
            post["tags"] = fields["tags"];
        // An empty categories array puts the post back in category 1.
        if (fields.contains("categories"))
            post["categories"] = fields["categories"].empty() ? Json::array({1}) : fields["categories"];
        if (fields.contains("meta"))
            apply_meta(post, fields["meta"]);
    }

    // As wp_insert_post: a post dated a minute or more ahead is scheduled
    // ("future") instead of published, and a scheduled one whose date is not
    // that far ahead is published at once.
    static void apply_date(Json& post, const Json& fields) {
        const auto now = std::chrono::system_clock::now();
        if (fields.contains("date_gmt"))
            post["date_gmt"] = fields["date_gmt"].get<std::string>().substr(0, 19);
        else if (!post.contains("date_gmt"))
            post["date_gmt"] = gmt_text(now);
        // date copies date_gmt; gmt_offset is not applied to it.
        post["date"] = post["date_gmt"];
        const auto date = gmt_time(post["date_gmt"].get<std::string>());
        // Ahead means at least 60 seconds after now: a publish post dated 90 s ahead becomes
        // future, and a future post dated 30 s ahead becomes publish. An unparsable date is not
        // ahead.
        const bool ahead = date && *date - now >= std::chrono::minutes(1);
        if (post["status"] == "publish" && ahead)
            post["status"] = "future";
        else if (post["status"] == "future" && !ahead)
            post["status"] = "publish";
    }

    // Kept only when content is a string; raw_content() gives it back, or "" for an id never sent
    // content.
    void keep_raw(long long id, const Json& fields) {
        if (fields.contains("content") && fields["content"].is_string())
            raw_contents[id] = fields["content"].get<std::string>();
    }

    // Every field is checked before an id is taken, so a refused body uses no id.
    Reply create_post(const std::string& type, const Request& request) {
        const Json fields = request.json();
        if (!fields.is_object())
            return error_reply(400, "rest_invalid_json", "Invalid JSON body passed.");
        if (auto refused = refused_fields(fields))
            return *refused;
        const long long id = next_post_id++;
        Json post = new_post(id, type);
        apply_fields(post, fields);
        posts[id] = post;
        keep_raw(id, fields);
        return json_reply(201, post);
    }

    Reply post_route(const std::string& type, long long id, const Request& request) {
        const auto found = posts.find(id);
        // A post asked for through the other base is not found: GET /pages/10 is a 404 when 10 is
        // a post.
        if (found == posts.end() || found->second["type"] != (type == "pages" ? "page" : "post"))
            return error_reply(404, "rest_post_invalid_id", "Invalid post ID.");
        Json& post = found->second;
        if (request.method == "GET")
            return json_reply(200, post);
        // DELETE only moves the post to trash and keeps it in posts; a second DELETE gets 410.
        if (request.method == "DELETE") {
            if (post["status"] == "trash")
                return error_reply(410, "rest_already_trashed", "The post has already been deleted.");
            post["status"] = "trash";
            return json_reply(200, post);
        }
        // What remains here is a POST, since route passes only GET, POST and DELETE; it changes
        // the post with the same checks as create_post.
        const Json fields = request.json();
        if (!fields.is_object())
            return error_reply(400, "rest_invalid_json", "Invalid JSON body passed.");
        if (auto refused = refused_fields(fields))
            return *refused;
        apply_fields(post, fields);
        keep_raw(id, fields);
        return json_reply(200, post);
    }

    // --- media ---------------------------------------------------------------
    Reply upload(const Request& request) {
        // Needs a multipart part named "file" with content; a missing or empty one is answered 400
        // and takes no id.
        const auto file = std::find_if(request.files.begin(), request.files.end(),
                                       [](const Request::File& part) { return part.name == "file"; });
        if (file == request.files.end() || file->content.empty())
            return error_reply(400, "rest_upload_no_data", "No data supplied.");
        // Media ids come from the post counter, so posts and media never share an id.
        const long long id = next_post_id++;
        // With ignores_media_fields on, the title and alt_text sent beside the file are ignored,
        // and the title falls back to the file name.
        const std::string title = ignores_media_fields ? std::string() : form_field(request, "title");
        Json item = Json::object();
        item["id"] = id;
        // The slug is the file name up to its last dot: "My Photo.jpg" gives "my-photo"; a name
        // without a dot is used whole.
        item["slug"] = slug_of(file->filename.substr(0, file->filename.rfind('.')));
        item["type"] = "attachment";
        item["title"] =
            Json{{"rendered",
                  html_escape(title.empty() ? file->filename.substr(0, file->filename.rfind('.')) : title)}};
        item["alt_text"] = ignores_media_fields ? std::string() : sanitized(form_field(request, "alt_text"));
        // media_type is "image" whatever the upload is; mime_type is the content type the part was
        // sent with.
        item["media_type"] = "image";
        item["mime_type"] = file->content_type;
        // The URL depends only on the file name, so two uploads of the same name get the same
        // source_url.
        item["source_url"] = site() + "/wp-content/uploads/2024/05/" + file->filename;
        item["file_name"] = file->filename;
        item["file_size"] = file->content.size();
        media[id] = item;
        return json_reply(201, item);
    }

    // A text field of a multipart request (WordPress reads them as the request's parameters).
    static std::string form_field(const Request& request, const std::string& name) {
        // Only parts without a filename count as text fields, and the first one with the name
        // wins; "" when none is found.
        for (const Request::File& part : request.files)
            if (part.name == name && part.filename.empty())
                return part.content;
        return {};
    }

    // What sanitize_text_field leaves of a one-line text: no line breaks, no runs of blanks.
    static std::string sanitized(const std::string& text) {
        std::string clean;
        for (const char c : text) {
            // Example: "a\n\n b\t" becomes "a b": each line break or tab turns into a space, a
            // blank after a blank or at the start is skipped, and trimmed drops the last one.
            const char blank = (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
            if (!(blank == ' ' && (clean.empty() || clean.back() == ' ')))
                clean += blank;
        }
        return trimmed(clean);
    }

    // POST media/{id}: the item's fields changed; title as text or as {"raw": text}.
    Reply update_media(long long id, const Request& request) {
        // Only alt_text and title are read from the body; other fields are ignored.
        const auto found = media.find(id);
        if (found == media.end())
            return error_reply(404, "rest_post_invalid_id", "Invalid post ID.");
        const Json fields = request.json();
        if (!fields.is_object())
            return error_reply(400, "rest_invalid_json", "Invalid JSON body passed.");
        Json& item = found->second;
        if (fields.contains("alt_text") && !fields["alt_text"].is_string())
            return error_reply(400, "rest_invalid_param", "Invalid parameter(s): alt_text");
        if (fields.contains("alt_text"))
            item["alt_text"] = sanitized(fields["alt_text"].get<std::string>());
        if (fields.contains("title")) {
            const Json& title = fields["title"];
            // The title may be a string or an object with a string "raw"; an object without "raw",
            // or with a non-string one, gets 400.
            const Json raw = title.is_object() ? title.value("raw", Json()) : title;
            if (!raw.is_string())
                return error_reply(400, "rest_invalid_param", "Invalid parameter(s): title");
            item["title"]["rendered"] = html_escape(raw.get<std::string>());
        }
        return json_reply(200, item);
    }

    // --- tags ----------------------------------------------------------------
    static std::vector<Json> sorted_terms(const std::map<long long, Json>& terms) {
        // Sorted by lowercase name; the stable sort keeps equal names in id order, the order of
        // the map.
        std::vector<Json> list;
        for (const auto& entry : terms)
            list.push_back(entry.second);
        std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
            return lower(a["name"].get<std::string>()) < lower(b["name"].get<std::string>());
        });
        return list;
    }

    std::vector<Json> sorted_tags() const { return sorted_terms(tags); }

    // per_page defaults to 10 and page to 1. Non-numeric values become -1 through id_of and get
    // 400, and a page past the end gets an empty list with 200.
    Reply list_terms(const std::map<long long, Json>& terms, const Request& request) {
        const std::string per_page_text = request.param("per_page");
        const std::string page_text = request.param("page");
        const long long per_page = per_page_text.empty() ? 10 : id_of(per_page_text);
        const long long page = page_text.empty() ? 1 : id_of(page_text);
        if (per_page < 1 || per_page > 100)
            return error_reply(400, "rest_invalid_param", "Invalid parameter(s): per_page");
        if (page < 1)
            return error_reply(400, "rest_invalid_param", "Invalid parameter(s): page");
        const std::vector<Json> all = sorted_terms(terms);
        Json list = Json::array();
        // Example: 25 terms with per_page 10 and page 3 start at index 20 and return 5 terms.
        for (std::size_t i = static_cast<std::size_t>((page - 1) * per_page);
             i < all.size() && list.size() < static_cast<std::size_t>(per_page); ++i)
            list.push_back(all[i]);
        Reply reply = json_reply(200, list);
        // Rounds up: 25 terms at 10 a page give (25 + 9) / 10 = 3 pages, and no terms give 0.
        const long long pages = (static_cast<long long>(all.size()) + per_page - 1) / per_page;
        reply.headers.emplace_back("X-WP-Total", std::to_string(all.size()));
        reply.headers.emplace_back("X-WP-TotalPages", std::to_string(pages));
        return reply;
    }

    // The name is trimmed and escaped, while the slug and description are stored as the caller
    // gives them.
    long long insert_tag(const std::string& name, const std::string& description, const std::string& slug) {
        const long long id = next_term_id++;
        Json tag = Json::object();
        tag["id"] = id;
        tag["count"] = 0;
        tag["description"] = description;
        tag["link"] = site() + "/tag/" + slug + "/";
        tag["name"] = html_escape(trimmed(name));
        tag["slug"] = slug;
        tag["taxonomy"] = "post_tag";
        tag["meta"] = Json::array();
        tags[id] = tag;
        return id;
    }

    long long insert_category(const std::string& name, const std::string& description,
                              const std::string& slug) {
        const long long id = next_term_id++;
        Json category = category_entry(id, html_escape(trimmed(name)), slug);
        category["description"] = description;
        category["link"] = site() + "/category/" + slug + "/";
        categories[id] = category;
        return id;
    }

    // POST tags or categories: the new term, or WordPress's refusal.
    Reply create_term(bool category, const Request& request) {
        // A reference to the map being changed, so the reply at the end reads the entry just
        // inserted.
        std::map<long long, Json>& terms = category ? categories : tags;
        const Json fields = request.json();
        if (!fields.is_object())
            return error_reply(400, "rest_invalid_json", "Invalid JSON body passed.");
        // A missing name and a blank name get different codes, as in WordPress.
        if (!fields.contains("name"))
            return error_reply(400, "rest_missing_callback_param", "Missing parameter(s): name",
                               Json{{"params", Json::array({"name"})}});
        if (!fields["name"].is_string() || trimmed(fields["name"].get<std::string>()).empty())
            return error_reply(400, "empty_term_name", "A name is required for this term.");
        const std::string name = fields["name"].get<std::string>();
        // Names compare after trimming, escaping and lowercasing, so " news " clashes with a
        // stored "News"; the refusal carries the existing id as term_id in data.
        const std::string stored = lower(html_escape(trimmed(name)));
        for (const auto& [id, term] : terms)
            if (lower(term["name"].get<std::string>()) == stored)
                return error_reply(400, "term_exists",
                                   "A term with the name provided already exists in this taxonomy.",
                                   Json{{"term_id", id}});
        const std::string description = fields.value("description", std::string());
        // The slug comes from a string slug if one is sent, else from the name.
        const std::string slug = slug_of(
            fields.contains("slug") && fields["slug"].is_string() ? fields["slug"].get<std::string>() : name);
        const long long id =
            category ? insert_category(name, description, slug) : insert_tag(name, description, slug);
        return json_reply(201, terms[id]);
    }

    // --- routing -------------------------------------------------------------
    Reply route(const Request& request) {
        // Every built-in route needs valid credentials; handlers added with on() are called by
        // answer instead of route and skip this check.
        if (const std::optional<Reply> refused = refusal(request))
            return *refused;
        if (request.method == "GET" && request.path == "/users/me")
            return current_user();
        if (request.method == "GET" && request.path == "/types")
            return json_reply(200, post_types());
        if (request.method == "GET" && request.path == "/statuses")
            return json_reply(200, post_statuses());
        // The leading '/' is dropped and a '/' added so the last piece is pushed: "/posts/12"
        // gives ["posts", "12"], and "/posts/" gives ["posts", ""], which matches no route.
        std::vector<std::string> parts;
        std::string piece;
        for (const char c : request.path.substr(1) + "/") {
            if (c == '/') {
                parts.push_back(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        const std::string& method = request.method;
        const bool post_type =
            !parts.empty() && std::find(POST_TYPES.begin(), POST_TYPES.end(), parts[0]) != POST_TYPES.end();
        // Only an exact collection path creates a post; "/posts/" has two parts and falls through
        // to the 404.
        if (post_type && parts.size() == 1 && method == "POST")
            return create_post(parts[0], request);
        if (post_type && parts.size() == 2 && id_of(parts[1]) > 0 &&
            (method == "GET" || method == "POST" || method == "DELETE"))
            return post_route(parts[0], id_of(parts[1]), request);
        if (parts == std::vector<std::string>{"media"} && method == "POST")
            return upload(request);
        if (parts.size() == 2 && parts[0] == "media" && id_of(parts[1]) > 0 && method == "POST")
            return update_media(id_of(parts[1]), request);
        // Both taxonomies take only the bare collection path, for listing with GET and creating
        // with POST.
        const bool taxonomy =
            parts == std::vector<std::string>{"tags"} || parts == std::vector<std::string>{"categories"};
        if (taxonomy && method == "GET")
            return list_terms(parts[0] == "tags" ? tags : categories, request);
        if (taxonomy && method == "POST")
            return create_term(parts[0] == "categories", request);
        // Any method or path not matched above gets WordPress's no-route reply.
        return error_reply(404, "rest_no_route", "No route was found matching the URL and request method.");
    }

    // Every request is recorded, refused ones included. route runs with the mutex held so that it
    // can change the maps, while a handler is copied and called after unlocking, so it may call
    // the server's locking methods.
    Reply answer(const Request& request) {
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(request);
            const auto found = handlers.find(request.method + " " + request.path);
            if (found != handlers.end())
                handler = found->second;
            else
                return route(request);
        }
        return handler(request);
    }

    void serve(const httplib::Request& in, httplib::Response& out) {
        // folder and moved_to are copied under the lock so that one request uses one consistent
        // setting.
        Reply reply;
        std::string site_folder;
        std::string site_moved_to;
        {
            std::lock_guard<std::mutex> lock(mutex);
            site_folder = folder;
            site_moved_to = moved_to;
        }
        const std::string route_start = site_folder + PREFIX;
        bool blocked = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            blocked = rest_blocked;
        }
        // The firewall answers everything under the folder's /wp-json with its own HTML 403,
        // before credentials are checked or the request is recorded.
        if (blocked && in.path.rfind(site_folder + "/wp-json", 0) == 0) {
            out.status = 403;
            out.set_content(
                "<html><body><h1>Forbidden</h1>Request blocked by the site's firewall.</body></html>",
                "text/html");
            return;
        }
        // The REST index is served with or without the trailing slash, without credentials and
        // without being recorded.
        if (in.path == site_folder + "/wp-json/" || in.path == site_folder + "/wp-json") {
            const Reply index = rest_index();
            out.status = index.status;
            out.set_content(index.body, index.content_type.c_str());
            return;
        }
        // Outside the site's REST routes, a moved site redirects; otherwise the request gets a
        // JSON 404 that is not recorded.
        if (in.path.rfind(route_start, 0) != 0 && !site_moved_to.empty()) {
            redirect(in, out, site_moved_to);
            return;
        }
        if (in.path.rfind(route_start, 0) != 0) {
            reply =
                error_reply(404, "rest_no_route", "No route was found matching the URL and request method.");
        } else {
            Request request;
            request.method = in.method;
            // The recorded path is relative to the prefix, and the prefix alone becomes "/".
            request.path = in.path.substr(route_start.size());
            if (request.path.empty())
                request.path = "/";
            for (const auto& [name, value] : in.params)
                request.query.emplace_back(name, value);
            for (const auto& [name, value] : in.headers)
                request.headers.emplace_back(name, value);
            request.body = in.body;
            request.remote_port = in.remote_port;
            for (const auto& [name, part] : in.files)
                request.files.push_back({part.name, part.filename, part.content_type, part.content});
            reply = answer(request);
        }
        // A stop during the delay returns at once and leaves the response as httplib made it.
        if (reply.delay.count() > 0 && !wait(reply.delay))
            return;
        // Resetting happens after the delay, so a test can make a request fail only after it has
        // waited.
        if (reply.reset) {
            ConnectionReset::reset(in, out);
            return;
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name, value);
        // With a byte interval set, the status and headers are sent and the body follows one byte
        // at a time through trickle.
        if (reply.byte_interval.count() > 0) {
            trickle(out, reply);
            return;
        }
        out.set_content(reply.body, reply.content_type.c_str());
    }

    // A site that moved: the route goes on at moved_to, with its query.
    void redirect(const httplib::Request& in, httplib::Response& out, const std::string& to) {
        {
            // The recorded entry is the path as it arrived, folder included.
            std::lock_guard<std::mutex> lock(mutex);
            outside.push_back(in.path);
        }
        const auto prefix = in.path.find(PREFIX);
        // The path from the prefix on is kept: a request for "/old/wp-json/wp/v2/posts" with
        // moved_to M gets M + "/wp-json/wp/v2/posts", and a path without the prefix is kept whole.
        std::string location = to + (prefix == std::string::npos ? in.path : in.path.substr(prefix));
        std::string query;
        for (const auto& [name, value] : in.params)
            query += (query.empty() ? "?" : "&") + name + "=" + httplib::detail::encode_query_param(value);
        out.status = 301;
        out.set_header("Location", location + query);
        out.set_content("", "text/html");
    }

    void trickle(httplib::Response& out, const Reply& reply) {
        // The body lives in a shared_ptr because the provider is called after this method returns;
        // each call waits the interval and writes one byte, and returns false when stopping ends
        // the wait.
        const auto body = std::make_shared<std::string>(reply.body);
        const auto interval = reply.byte_interval;
        out.set_content_provider(body->size(), reply.content_type,
                                 [this, body, interval](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (!wait(interval))
                                         return false;
                                     return sink.write(body->data() + offset, 1);
                                 });
    }

    // Returns false when the server began stopping during the wait.
    bool wait(std::chrono::milliseconds delay) {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns true when the full delay passed; stopping turns true only in shut_down, whose
        // notify wakes the wait at once.
        return !stopping_changed.wait_for(lock, delay, [this] { return stopping; });
    }

    void shut_down() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        // Wakes every waiting delay and trickle so that they end before the join.
        stopping_changed.notify_all();
        // A stop before the listening thread is up would be lost, and the join would wait forever.
        for (int i = 0; i < 5000 && server && thread.joinable() && !server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Both stop() and the destructor call this; the second call finds the thread joined and
        // only calls stop() on the server again.
        if (server)
            server->stop();
        if (thread.joinable())
            thread.join();
    }
};

// Each failure below records error and returns early, so is_running() is false and no listener
// thread is started.
FakeWordpressServer::FakeWordpressServer(std::string user, std::string password)
    : _state(std::make_unique<State>()) {
    State& state = *_state;
    state.user = std::move(user);
    state.password = std::move(password);
    if (!state.certificate.is_valid()) {
        state.error = state.certificate.error().toStdString();
        return;
    }
    state.server = std::make_unique<httplib::SSLServer>(state.certificate.cert_path().toUtf8().constData(),
                                                        state.certificate.key_path().toUtf8().constData());
    if (!state.server->is_valid()) {
        state.error = "the TLS server could not load its certificate";
        return;
    }
    state.server->set_tcp_nodelay(true);
    // A client that keeps its connection sends every request of a publication over it.
    state.server->set_keep_alive_max_count(1000);
    // The lambda holds a reference to State, which stays at one address on the heap until the
    // destructor has joined the thread.
    const auto serve = [&state](const httplib::Request& in, httplib::Response& out) { state.serve(in, out); };
    state.server->Get(".*", serve);
    state.server->Post(".*", serve);
    state.server->Put(".*", serve);
    state.server->Patch(".*", serve);
    state.server->Delete(".*", serve);
    // Binding comes before trust and listen, so the port is known once the constructor returns.
    state.port = state.server->bind_to_any_port("127.0.0.1");
    if (state.port <= 0) {
        state.error = "no free port on 127.0.0.1";
        return;
    }
    if (!state.trust_certificate()) {
        state.error = "the certificate could not be added to the trusted ones";
        return;
    }
    // listen_after_bind runs on the port bound above; shut_down waits for it to start before
    // stopping it.
    state.thread = std::thread([&state] { state.server->listen_after_bind(); });
}

// The server is stopped before the former CA file is restored, so no request is answered once the
// trust is changed back.
FakeWordpressServer::~FakeWordpressServer() {
    _state->shut_down();
    if (_state->trust_changed)
        HttpClient::set_ca_file(_state->trusted_before);
}

// Stays true after stop(), since stop() changes neither error nor port.
bool FakeWordpressServer::is_running() const {
    return _state->error.empty() && _state->port > 0;
}

std::string FakeWordpressServer::error() const {
    return _state->error;
}

int FakeWordpressServer::port() const {
    return _state->port;
}

std::string FakeWordpressServer::host() const {
    return "127.0.0.1:" + std::to_string(_state->port);
}

// The connection settings a client would use for this site: host with port, the credentials, and
// the given post type and status.
Json FakeWordpressServer::target(const std::string& post_type, const std::string& post_status) const {
    Json document = Json::object();
    document["host"] = host();
    document["password"] = _state->password;
    document["post_status"] = post_status;
    document["post_type"] = post_type;
    document["user"] = _state->user;
    return document;
}

void FakeWordpressServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->handlers[method + " " + path] = std::move(handler);
}

void FakeWordpressServer::stop() {
    _state->shut_down();
}

// The fields go straight to apply_fields without refused_fields or keep_raw, so they must have the
// right types, and raw_content() stays "" for such posts.
long long FakeWordpressServer::add_post(const Json& fields) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    const long long id = _state->next_post_id++;
    Json post = _state->new_post(id, "posts");
    _state->apply_fields(post, fields);
    _state->posts[id] = post;
    return id;
}

// The slug is made from the name with slug_of, as when a client creates a tag without a slug.
long long FakeWordpressServer::add_tag(const std::string& name, const std::string& description) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->insert_tag(name, description, slug_of(name));
}

// An unknown id gives a null Json.
Json FakeWordpressServer::post(long long id) const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    const auto found = _state->posts.find(id);
    return found == _state->posts.end() ? Json() : found->second;
}

std::vector<Json> FakeWordpressServer::posts() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    std::vector<Json> list;
    for (const auto& entry : _state->posts)
        list.push_back(entry.second);
    return list;
}

long long FakeWordpressServer::add_category(const std::string& name) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->insert_category(name, "", slug_of(name));
}

// Sorted by name as the listing route returns them, not by id.
std::vector<Json> FakeWordpressServer::categories() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return State::sorted_terms(_state->categories);
}

std::vector<Json> FakeWordpressServer::tags() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->sorted_tags();
}

std::vector<Json> FakeWordpressServer::media() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    std::vector<Json> list;
    for (const auto& entry : _state->media)
        list.push_back(entry.second);
    return list;
}

std::vector<FakeWordpressServer::Request> FakeWordpressServer::requests() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->requests;
}

// Filters a copy taken under the lock; the path is relative to the REST prefix, such as "/posts".
std::vector<FakeWordpressServer::Request> FakeWordpressServer::requests_to(const std::string& method,
                                                                           const std::string& path) const {
    std::vector<Request> matching;
    for (const Request& request : requests())
        if (request.method == method && request.path == path)
            matching.push_back(request);
    return matching;
}

// Clears only the record; posts, terms, handlers and settings stay.
void FakeWordpressServer::clear_requests() {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->requests.clear();
}

// Puts the data, counters, handlers and site settings back to the values State starts with; the
// certificate, credentials, port and listener stay.
void FakeWordpressServer::reset() {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->requests.clear();
    _state->handlers.clear();
    _state->posts.clear();
    _state->media.clear();
    _state->tags.clear();
    _state->categories = {{1, State::category_entry(1, "Uncategorized", "uncategorized")}};
    _state->next_post_id = 10;
    _state->next_term_id = 2;
    _state->folder.clear();
    _state->rest_blocked = false;
    _state->strips_authorization = false;
    _state->capabilities = State::default_capabilities();
    _state->raw_contents.clear();
    _state->registered_meta = State::default_meta();
    _state->drops_meta = false;
    _state->ignores_media_fields = false;
    _state->timezone_string.clear();
    _state->gmt_offset = 0;
    _state->moved_to.clear();
    _state->outside.clear();
}

// An empty folder puts the site at the server's root, and an empty moved_to turns redirects off.
void FakeWordpressServer::move_site(const std::string& folder, const std::string& moved_to) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->folder = folder;
    _state->moved_to = moved_to;
}

void FakeWordpressServer::set_rest_blocked(bool blocked) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->rest_blocked = blocked;
}

void FakeWordpressServer::set_strips_authorization(bool strips) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->strips_authorization = strips;
}

void FakeWordpressServer::set_capabilities(const Json& capabilities) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->capabilities = capabilities;
}

void FakeWordpressServer::set_registered_meta(const std::vector<std::string>& keys, bool drops) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->registered_meta = keys;
    _state->drops_meta = drops;
}

void FakeWordpressServer::set_ignores_media_fields(bool ignores) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->ignores_media_fields = ignores;
}

void FakeWordpressServer::set_time_zone(const std::string& timezone_string, const Json& gmt_offset) {
    std::lock_guard<std::mutex> lock(_state->mutex);
    _state->timezone_string = timezone_string;
    _state->gmt_offset = gmt_offset;
}

std::string FakeWordpressServer::raw_content(long long id) const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    const auto found = _state->raw_contents.find(id);
    return found == _state->raw_contents.end() ? std::string() : found->second;
}

std::vector<std::string> FakeWordpressServer::requests_outside() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->outside;
}

// The first query parameter with the name wins; "" when there is none.
std::string FakeWordpressServer::Request::param(const std::string& name) const {
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return {};
}

// Parsing without exceptions gives a discarded value for a body that is not JSON, so the routes'
// object check answers 400 rest_invalid_json.
Json FakeWordpressServer::Request::json() const {
    return Json::parse(body, nullptr, false);
}

// Only status and body are set; the content type and other fields keep Reply's defaults.
FakeWordpressServer::Reply FakeWordpressServer::json_reply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

FakeWordpressServer::Reply FakeWordpressServer::error_reply(int status, const std::string& code,
                                                            const std::string& message,
                                                            const Json& extra_data) {
    Json data = Json::object();
    data["status"] = status;
    // extra_data is merged after status, so a "status" key in it would replace the number; a null
    // extra_data adds nothing.
    for (auto it = extra_data.begin(); it != extra_data.end(); ++it)
        data[it.key()] = it.value();
    Json body = Json::object();
    body["code"] = code;
    body["message"] = message;
    body["data"] = data;
    return json_reply(status, body);
}

// Escapes only &, < and >, with quotes unchanged: "a & b" becomes "a &amp; b", and text that is
// already escaped is escaped again.
std::string FakeWordpressServer::html_escape(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
