#pragma once
#include "core/Json.h"

#include <QStringList>

class QWidget;

// Writes a content to a text file of the user's choice: one "name: value" line
// per element, in layout order, UTF-8.
class ContentExporter {
  public:
    // Whether some element has a non-empty value.
    static bool has_content(const QStringList& elements, const Json& values);
    // The export text; an element without value gets an empty value.
    static QString export_text(const QStringList& elements, const Json& values);
    // Asks for a directory and a file name, then writes "{chosen path}.txt".
    // Cancelling either dialog stops silently.
    // A failed write is reported with its reason, and a former file of that name is kept.
    static void export_content(QWidget* parent, const QStringList& elements, const Json& values);
};
