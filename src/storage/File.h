#pragma once
#include <QString>

// One entry of a document listing: the document's name (its file name without
// ".json") and the absolute path of its file.
struct File {
    QString name;
    QString path;
};
