/*
 * Finds the time zone of the site a bulk row publishes to. The row's content type configuration
 * leads to the target holding the row's target name, that target's document gives the site's
 * connection settings, and SiteTimeZone asks the site.
 */
#include "workspace/BulkSiteZone.h"

#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"
#include "config/ContentTypeTargetConfig.h"
#include "publishing/SiteTimeZone.h"
#include "publishing/WordpressApi.h"
#include "storage/TargetManager.h"
#include "workspace/BulkRow.h"

#include <exception>

QTimeZone BulkSiteZone::read(const BulkRow& row, QString& problem) {
    if (row.target.isEmpty()) {
        problem = QStringLiteral("the first topic has no target");
        return {};
    }
    try {
        const auto type = ContentConfig()._get_type(row.content_type);
        const auto target = type ? type->target_holding(row.target) : nullptr;
        const auto document = target ? target->_target(row.target) : nullptr;
        if (!document) {
            problem = QStringLiteral("the target \"%1\" does not exist").arg(row.target);
            return {};
        }
        WordpressApi api(document->_read());
        return SiteTimeZone::read(api, problem);
    } catch (const std::exception& error) {
        problem = QString::fromUtf8(error.what());
        return {};
    }
}
