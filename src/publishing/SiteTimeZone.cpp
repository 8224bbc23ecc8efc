#include "publishing/SiteTimeZone.h"

#include "core/Json.h"
#include "core/Utils.h"
#include "net/HttpError.h"
#include "net/HttpResponse.h"
#include "publishing/PublishingPlan.h"
#include "publishing/WordpressApi.h"

QTimeZone SiteTimeZone::read(WordpressApi& api, QString& problem) {
    HttpResponse answer;
    try {
        answer = api.read_index();
    } catch (const HttpError& error) {
        problem = QStringLiteral("the site %1 could not be reached (%2)")
                      .arg(api.host(), QString::fromStdString(error.message));
        return {};
    }
    const QTimeZone zone =
        answer.status == 200 ? of_index(QByteArray::fromStdString(answer.body)) : QTimeZone();
    if (!zone.isValid())
        problem = QStringLiteral("the site %1 did not say its time zone (HTTP %2)")
                      .arg(api.host())
                      .arg(answer.status);
    return zone;
}

QTimeZone SiteTimeZone::of_index(const QByteArray& body) {
    const Json index = Json::parse(body.toStdString(), nullptr, false);
    if (!index.is_object())
        return {};
    const QString name = index.contains("timezone_string") && index["timezone_string"].is_string()
                             ? to_qstring(index["timezone_string"].get<std::string>())
                             : QString();
    // WordPress gives the offset as a number or as its option's text ("5.5").
    bool has_offset = false;
    double offset = 0;
    if (index.contains("gmt_offset")) {
        const Json& value = index["gmt_offset"];
        if (value.is_number()) {
            offset = value.get<double>();
            has_offset = true;
        } else if (value.is_string()) {
            offset = to_qstring(value.get<std::string>()).toDouble(&has_offset);
        }
    }
    if (name.isEmpty() && !has_offset)
        return {};
    return PublishingPlan::site_time_zone(name, offset);
}
