#include "storage/BulkNames.h"

#include "storage/DocumentName.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {
// The longest suffix a name may get: " (99999)".
constexpr int SUFFIX_ROOM = 8;

bool fits(const QString& name, int room_chars, int room_bytes) {
    return name.toUcs4().size() <= room_chars && name.toUtf8().size() <= room_bytes;
}

// The text cut to fit, between two characters as the user sees them (an
// emoji made of several code points stays whole), at a word end when one is
// near, with no space or dot left at the end.
QString shortened(const QString& text, int room_chars, int room_bytes) {
    if (fits(text, room_chars, room_bytes))
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (!fits(text.left(at), room_chars, room_bytes))
            break;
        cut = at;
    }
    QString kept = text.left(cut);
    const qsizetype space = kept.lastIndexOf(QLatin1Char(' '));
    if (space > kept.size() * 3 / 4)
        kept.truncate(space);
    while (!kept.isEmpty() && (kept.back().isSpace() || kept.back() == QLatin1Char('.')))
        kept.chop(1);
    return kept;
}

QString with_suffix(const QString& base, int number) {
    return number < 2 ? base : QStringLiteral("%1 (%2)").arg(base, QString::number(number));
}
} // namespace

BulkNames::BulkNames(const QStringList& existing_names) {
    for (const QString& name : existing_names)
        _taken.insert(name.toCaseFolded());
}

QString BulkNames::fallback_name() {
    return QStringLiteral("Untitled");
}

QString BulkNames::cleaned(const QString& topic) {
    QString name;
    name.reserve(topic.size());
    for (const QChar c : topic) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            name += QLatin1Char('-');
        // Line breaks, tabs, NUL and the invisible format marks become spaces.
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                 c.category() == QChar::Separator_Paragraph)
            name += QLatin1Char(' ');
        else
            name += c;
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    name = name.replace(spaces, QStringLiteral(" ")).trimmed();
    // A leading dot would hide the file; dots at the end read as a broken extension.
    while (!name.isEmpty() &&
           (name.front() == QLatin1Char('.') || name.front().isSpace() || name.front() == QLatin1Char('-')))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char('.') || name.back().isSpace()))
        name.chop(1);
    return shortened(name, DocumentName::MAX_LENGTH, DocumentName::MAX_BYTES);
}

bool BulkNames::is_taken(const QString& name) const {
    return _taken.contains(name.toCaseFolded());
}

QString BulkNames::name_for(const QString& topic) {
    QString base = cleaned(topic);
    if (base.isEmpty() || !DocumentName::new_name_problem(base).isEmpty())
        base = fallback_name();
    QString name = base;
    for (int number = 2; is_taken(name); ++number) {
        // Room for the suffix is made only when one is needed.
        const QString room =
            shortened(base, DocumentName::MAX_LENGTH - SUFFIX_ROOM, DocumentName::MAX_BYTES - SUFFIX_ROOM);
        name = with_suffix(room.isEmpty() ? fallback_name() : room, number);
    }
    _taken.insert(name.toCaseFolded());
    return name;
}
