/*
 * Maps category names to the ids a WordPress site uses, reading all its categories page by page
 * and creating the missing ones. resolve collects the ids and the sentences about categories the
 * user will not get; reason words the last answer for those sentences. A read failure leaves the
 * post without any categories, while a single failed creation drops only that name.
 */
#include "publishing/PostCategories.h"

#include "core/Logger.h"
#include "net/HttpError.h"
#include "net/HttpResponse.h"
#include "publishing/WordpressApi.h"

#include <algorithm>
#include <stdexcept>

namespace {
// As for tags: at most 100 a page, and no site is read beyond this many pages.
constexpr int PER_PAGE = 100;
constexpr int MAX_PAGES = 100;
} // namespace

// Example: an unreached site with no transport error gives the generic sentence; a reached site
// with status 500 and message "busy" gives "HTTP 500, busy".
QString PostCategories::reason(const WordpressApi& api) {
    const WordpressAnswer& answer = api.last_answer();
    if (!answer.reached)
        return answer.transport_error.isEmpty() ? QStringLiteral("the site could not be reached")
                                                : answer.transport_error;
    QString text = QStringLiteral("HTTP %1").arg(answer.status);
    if (!answer.message.isEmpty())
        text += QStringLiteral(", ") + answer.message;
    return text;
}

std::vector<Term> PostCategories::read(WordpressApi& api) {
    std::vector<Term> categories;
    // At most MAX_PAGES times PER_PAGE, that is 10000 categories, are read.
    for (int page = 1; page <= MAX_PAGES; ++page) {
        const HttpResponse response =
            api.read(QStringLiteral("/categories?per_page=%1&page=%2").arg(PER_PAGE).arg(page));
        const Json answer = Json::parse(response.body, nullptr, false);
        if (response.status != 200 || !answer.is_array())
            throw std::runtime_error(
                to_std(QStringLiteral("the site did not list its categories (%1)").arg(reason(api))));
        for (const Json& entry : answer) {
            const auto id = Post::whole_number(entry, "id");
            // Entries without a whole-number id or a string name are skipped; names go through
            // decode_html before they are compared.
            const Json name = entry.is_object() ? entry.value("name", Json()) : Json();
            if (id && name.is_string())
                categories.push_back(Term{id, WordpressApi::decode_html(json_qstring(name))});
        }
        // The site says how many pages there are; without that, a short page is the last.
        bool counted = false;
        const int pages = QString::fromStdString(response.header("X-WP-TotalPages")).toInt(&counted);
        // Example: with the header at 3, page 3 stops the loop. Without a usable header, a page of
        // 100 entries goes on, while a page of 37 stops it.
        if (counted ? page >= pages : answer.size() < static_cast<std::size_t>(PER_PAGE))
            break;
    }
    return categories;
}

PostCategories::Resolved PostCategories::resolve(WordpressApi& api, const QStringList& names) {
    Resolved resolved;
    // No names means no request at all.
    if (names.isEmpty())
        return resolved;
    std::vector<Term> known;
    // Any reading failure gives no ids and one sentence. HttpError is caught first for its own
    // text.
    try {
        known = read(api);
    } catch (const HttpError& error) {
        resolved.refusals
            << QStringLiteral("The post was published without its categories: %1.").arg(error.text());
        return resolved;
    } catch (const std::exception& error) {
        resolved.refusals << QStringLiteral("The post was published without its categories: %1.")
                                 .arg(QString::fromUtf8(error.what()));
        return resolved;
    }
    for (const QString& name : names) {
        // The match ignores case and takes the first one. A name given twice yields its id twice.
        const auto found = std::find_if(known.begin(), known.end(), [&name](const Term& term) {
            return term.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (found != known.end()) {
            resolved.ids.push_back(*found->id);
            continue;
        }
        // A creation that throws is logged and then counts as not created; the refusal then words
        // whatever the last request answered.
        std::optional<Term> created;
        try {
            // A name the site has meanwhile counts as created (term_exists gives its id).
            created = api.post_term(name, QStringLiteral("categories"), QString());
        } catch (const std::exception& error) {
            logger().error(QStringLiteral("the category %1 was not created: %2")
                               .arg(name, QString::fromUtf8(error.what())));
        }
        if (created && created->id) {
            resolved.ids.push_back(*created->id);
            // Added to known, so a later name equal to it ignoring case reuses the id instead of
            // creating it again.
            known.push_back(Term{created->id, name});
        } else {
            resolved.refusals << QStringLiteral("The site did not create the category \"%1\" (%2); the post "
                                                "has its other categories.")
                                     .arg(name, reason(api));
        }
    }
    return resolved;
}
