#include "publishing/MediaDetails.h"

namespace {
QString element_text(const Json& content, const char* name) {
    return content.is_object() && content.contains(name) ? json_qstring(content.at(name)).simplified()
                                                         : QString();
}
} // namespace

MediaDetails MediaDetails::of(const Json& content) {
    const QString description = element_text(content, "image");
    const QString title = element_text(content, "title");
    return MediaDetails{shortened(description), title.isEmpty() ? shortened(description) : title};
}

QString MediaDetails::shortened(const QString& text, int limit) {
    const QString line = text.simplified();
    if (line.size() <= limit)
        return line;
    // One character of the limit goes to the mark of the cut.
    const qsizetype room = limit - 1;
    qsizetype cut = line.lastIndexOf(QLatin1Char(' '), room);
    if (cut <= 0)
        cut = room;
    QString kept = line.left(cut);
    // A sentence's end or a comma just before the cut reads badly before the mark.
    while (!kept.isEmpty() && QStringLiteral(",;:.-").contains(kept.back()))
        kept.chop(1);
    return kept + QChar(0x2026);
}
