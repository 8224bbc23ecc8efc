#pragma once
#include <QString>
#include <QStringList>

// What the application database needs to know of one content type to give it a
// record table: the type name (the table is "{type_name}_table") and its element
// labels in order (the text columns; the reserved label "name" is left out).
struct RecordTable {
    QString type_name;
    QStringList labels;
};
