#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

// What a bulk row may name, and what an empty cell takes: the bulk window's
// current choices. Handed to the import so that it needs no disk.
struct BulkImportChoices {
    QStringList content_types;
    // The template names of each content type.
    QMap<QString, QStringList> templates;
    QStringList targets;

    QString default_content_type;
    QString default_template;
    QString default_target;
    QStringList default_categories;

    // Dates without an offset are the site's; a date alone is at this time.
    QTimeZone time_zone = QTimeZone::utc();
    QTime default_time = QTime(9, 0);
};
