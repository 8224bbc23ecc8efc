#pragma once
#include "core/Json.h"

#include <QString>

// What a paid call was made for, kept with its ledger row so that costs can be
// told per content type, template and element. An empty label is unknown and
// stored as NULL, as in rows recorded before labels existed.
struct UsageLabels {
    QString content_type;
    QString template_name;
    QString element;

    // Sets the label columns of a ledger row.
    void apply_to(Json& row) const;
    // The same labels for another element (a picture, a term description).
    UsageLabels for_element(const QString& other) const;
};
