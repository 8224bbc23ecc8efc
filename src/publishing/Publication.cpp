#include "publishing/Publication.h"

#include "publishing/PublishingSource.h"

#include <QObject>

Publication Publication::of(const QObject* parent) {
    const auto* source = dynamic_cast<const PublishingSource*>(parent);
    return source ? source->publication() : Publication{};
}

QString Publication::target_path() const {
    return QStringLiteral("%1/targets/%2/%3").arg(content_type, target_name, target_conf);
}

long long Publication::remote_post_id() const {
    if (remote_id.is_number_integer() || remote_id.is_number_unsigned()) {
        const long long id = remote_id.get<long long>();
        return id > 0 ? id : 0;
    }
    if (remote_id.is_string()) {
        bool ok = false;
        const long long id = to_qstring(remote_id.get<std::string>()).trimmed().toLongLong(&ok);
        return ok && id > 0 ? id : 0;
    }
    return 0;
}
