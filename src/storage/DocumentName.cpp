/*
 * Checks a document name in two tiers: problem() refuses what would leave the folder or cannot be
 * a file name, and new_name_problem() adds the rules for a name about to be given. Each returns
 * the message of the first rule that fails, or an empty text when none fails.
 */
#include "storage/DocumentName.h"

#include <QList>

QString DocumentName::problem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("The name cannot be empty.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("The name cannot be \".\" or \"..\".");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("The name cannot contain \"/\" or \"\\\".");
    if (name.contains(QChar(0)))
        return QStringLiteral("The name cannot contain a NUL character.");
    // Counted in characters as the user sees them, not in UTF-16 units.
    if (name.toUcs4().size() > MAX_LENGTH)
        return QStringLiteral("The name cannot be longer than %1 characters.").arg(MAX_LENGTH);
    return {};
}

QString DocumentName::new_name_problem(const QString& name) {
    // Example: 150 copies of "é" pass problem(), since 150 characters are within 200, but take 300
    // UTF-8 bytes, over MAX_BYTES (255 - 32 = 223), so only the byte check below refuses them.
    const QString basic = problem(name);
    if (!basic.isEmpty())
        return basic;
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("The name cannot begin with a dot: the file would be hidden.");
    // The file system counts bytes: characters outside ASCII take two to four each.
    if (name.toUtf8().size() > MAX_BYTES)
        return QStringLiteral("The name is too long to be stored as a file: shorten it (at most %1 bytes, "
                              "and characters outside ASCII count for 2 to 4 bytes each).")
            .arg(MAX_BYTES);
    return {};
}
