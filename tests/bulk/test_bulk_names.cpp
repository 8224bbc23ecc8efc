// Content names made from hostile topics: every name must pass the check a
// dialog applies to a typed name, and no two may clash, with existing
// contents or within one batch.
#include "storage/BulkNames.h"
#include "storage/DocumentName.h"

#include <QtTest>

class TestBulkNames : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void hostile_topics_data();
    void hostile_topics();
    void unique_in_batch_and_against_existing();
    void long_duplicates_keep_their_suffix();
};

// Each row pairs a topic with the exact name a fresh BulkNames must give it; the fallback name is
// read from BulkNames itself, so these rows do not depend on its text.
void TestBulkNames::hostile_topics_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("name");
    // One code point outside the basic plane, so two UTF-16 units in a QString; the emoji row
    // expects it kept unchanged beside plain text.
    const QString emoji = QStringLiteral("\U0001F436");
    // A family emoji: several code points joined, one character on screen.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    QTest::newRow("plain") << QStringLiteral("Best dog food") << QStringLiteral("Best dog food");
    // Both slash kinds become hyphens, so "Cats/dogs\\birds" gives "Cats-dogs-birds" rather than a
    // path of three parts.
    QTest::newRow("slashes") << QStringLiteral("Cats/dogs\\birds") << QStringLiteral("Cats-dogs-birds");
    // The leading "../../" leaves nothing behind, and the one slash left inside becomes a hyphen,
    // giving "etc-passwd".
    QTest::newRow("path out") << QStringLiteral("../../etc/passwd") << QStringLiteral("etc-passwd");
    // A topic of dots alone cleans to nothing, so the expected name is the fallback.
    QTest::newRow("dot dot") << QStringLiteral("..") << BulkNames::fallback_name();
    QTest::newRow("leading dot") << QStringLiteral(".hidden topic") << QStringLiteral("hidden topic");
    QTest::newRow("trailing dots") << QStringLiteral("Wait for it...") << QStringLiteral("Wait for it");
    QTest::newRow("line breaks and tabs")
        << QStringLiteral("  one\n\ttwo\r\nthree  ") << QStringLiteral("one two three");
    // An embedded NUL is expected to become a space, like other whitespace, rather than to cut the
    // name short.
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("a b");
    QTest::newRow("emoji kept") << emoji + QStringLiteral(" dogs") << emoji + QStringLiteral(" dogs");
    QTest::newRow("empty") << QString() << BulkNames::fallback_name();
    QTest::newRow("only spaces and slashes") << QStringLiteral(" / \\ ") << BulkNames::fallback_name();
    // Plain ASCII is one byte per character, so here the character limit is the one that cuts: 400
    // letters become MAX_LENGTH letters.
    QTest::newRow("400 letters") << QString(400, QLatin1Char('a'))
                                 << QString(DocumentName::MAX_LENGTH, QLatin1Char('a'));
    // 60 families are 60 characters but 1,080 bytes: cut whole, within the bytes.
    QString families;
    for (int i = 0; i < 60; ++i)
        families += family;
    QString kept;
    // Adds whole families while the UTF-8 size stays within MAX_BYTES, so the expected name is the
    // longest prefix of complete families and never ends inside one.
    while ((kept + family).toUtf8().size() <= DocumentName::MAX_BYTES)
        kept += family;
    QTest::newRow("many emoji families") << families << kept;
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("word ");
    // "word " repeated 60 times is 300 characters; left(199) is 39 copies of "word " plus "word",
    // so the expected name is 40 words that end on a word, with nothing left to trim.
    QTest::newRow("long text cut at a word end") << words << words.left(199).trimmed();
}

void TestBulkNames::hostile_topics() {
    QFETCH(QString, topic);
    QFETCH(QString, name);
    // A store built with no existing names, so no " (n)" suffix can appear in these rows.
    BulkNames names;
    const QString given = names.name_for(topic);
    QCOMPARE(given, name);
    // new_name_problem returns an empty string for an acceptable name; on failure its text becomes
    // the failure message.
    QVERIFY2(DocumentName::new_name_problem(given).isEmpty(),
             qPrintable(DocumentName::new_name_problem(given)));
}

void TestBulkNames::unique_in_batch_and_against_existing() {
    // Names already present are given at construction; the test shows they are compared without
    // regard to case.
    BulkNames names({QStringLiteral("Dogs"), QStringLiteral("cats (2)")});
    // "Dogs" exists, so the first free suffix, " (2)", is taken.
    QCOMPARE(names.name_for(QStringLiteral("Dogs")), QStringLiteral("Dogs (2)"));
    // "Dogs" and "Dogs (2)" are both taken, whatever their case, so this gets " (3)" while keeping
    // its own lower case.
    QCOMPARE(names.name_for(QStringLiteral("dogs")), QStringLiteral("dogs (3)"));
    // Only "cats (2)" exists, so plain "Cats" is still free.
    QCOMPARE(names.name_for(QStringLiteral("Cats")), QStringLiteral("Cats"));
    // "Cats (2)" is taken whatever its case.
    QCOMPARE(names.name_for(QStringLiteral("Cats")), QStringLiteral("Cats (3)"));
    // The fallback has not yet been given in this batch, so it comes without a suffix.
    QCOMPARE(names.name_for(QStringLiteral("..")), BulkNames::fallback_name());
    // An empty topic also cleans to the fallback, which the previous call took, so it gets " (2)".
    QCOMPARE(names.name_for(QString()), BulkNames::fallback_name() + QStringLiteral(" (2)"));
    // Placeholders in a topic stay as typed.
    QCOMPARE(names.name_for(QStringLiteral("50% off %1 deals")), QStringLiteral("50% off %1 deals"));
    // A second identical topic gets " (2)" like any other name; the "%1" stays as typed.
    QCOMPARE(names.name_for(QStringLiteral("50% off %1 deals")), QStringLiteral("50% off %1 deals (2)"));
    // Two topics that clean to the same name.
    QCOMPARE(names.name_for(QStringLiteral("a/b")), QStringLiteral("a-b"));
    // "a\\b" also cleans to "a-b", already given one line earlier, so the clash is found after
    // cleaning.
    QCOMPARE(names.name_for(QStringLiteral("a\\b")), QStringLiteral("a-b (2)"));
}

void TestBulkNames::long_duplicates_keep_their_suffix() {
    BulkNames names;
    // 400 characters are 800 bytes, beyond the limits, so the first name is cut.
    const QString topic(400, QChar(0x00E9)); // two bytes each in UTF-8
    const QString first = names.name_for(topic);
    const QString second = names.name_for(topic);
    // The second name must still end with " (2)" and pass the dialog's check, so room for the
    // suffix has to be left inside the limits rather than the suffix being added after the cut.
    QVERIFY(second.endsWith(QStringLiteral(" (2)")));
    QVERIFY(first != second);
    for (const QString& name : {first, second})
        QVERIFY2(DocumentName::new_name_problem(name).isEmpty(),
                 qPrintable(DocumentName::new_name_problem(name)));
}

// Builds main() with a QCoreApplication and no GUI, and runs every private slot of TestBulkNames.
QTEST_GUILESS_MAIN(TestBulkNames)
#include "test_bulk_names.moc"
