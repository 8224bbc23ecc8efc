#include "generation/ModelShutdowns.h"

#include "core/Json.h"
#include "core/Logger.h"
#include "core/Utils.h"

#include <QFile>

const QHash<QString, QDate>& ModelShutdowns::known() {
    static const QHash<QString, QDate> table = read_table(table_path());
    return table;
}

QString ModelShutdowns::table_path() {
    return package_path(QStringLiteral("config/model_shutdowns.json"));
}

QHash<QString, QDate> ModelShutdowns::read_table(const QString& path) {
    QHash<QString, QDate> table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logger().warning(QStringLiteral("the table of model shutdowns %1 cannot be read: %2")
                             .arg(path, file.errorString()));
        return table;
    }
    const Json content = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!content.is_object() || !content.contains("models") || !content["models"].is_object()) {
        logger().warning(QStringLiteral("the table of model shutdowns %1 holds no models").arg(path));
        return table;
    }
    for (auto it = content["models"].begin(); it != content["models"].end(); ++it) {
        const QDate day =
            it.value().is_string() ? QDate::fromString(json_qstring(it.value()), Qt::ISODate) : QDate();
        if (day.isValid())
            table.insert(to_qstring(it.key()), day);
    }
    return table;
}

QDate ModelShutdowns::date_of(const QString& model, const QHash<QString, QDate>& listed,
                              const QHash<QString, QDate>& table) {
    const QString id = model.trimmed();
    if (id.isEmpty())
        return {};
    const QDate from_list = listed.value(id);
    return from_list.isValid() ? from_list : table.value(id);
}

bool ModelShutdowns::warns(const QDate& shutdown, const QDate& today) {
    return shutdown.isValid() && today.isValid() && today >= shutdown.addDays(-WARNING_DAYS);
}

QString ModelShutdowns::warning(const QString& model, const QDate& shutdown, const QDate& today) {
    if (!warns(shutdown, today))
        return {};
    const QString day = shutdown.toString(Qt::ISODate);
    if (today >= shutdown)
        return QStringLiteral("%1 was shut down on %2 and no longer answers. Choose another model.")
            .arg(model.trimmed(), day);
    return QStringLiteral("%1 will be shut down on %2. Choose another model before then.")
        .arg(model.trimmed(), day);
}

QString ModelShutdowns::short_warning(const QString& model, const QDate& shutdown, const QDate& today) {
    if (!warns(shutdown, today))
        return {};
    const QString day = shutdown.toString(Qt::ISODate);
    if (today >= shutdown)
        return QStringLiteral("Model %1 was shut down on %2").arg(model.trimmed(), day);
    return QStringLiteral("Model %1 shuts down on %2").arg(model.trimmed(), day);
}
