#include "core/Utils.h"
#include "generation/ImageQuery.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QSet>
#include <QtTest>

namespace {
const QString STYLE = QStringLiteral("The image must be in a %1 style.");
const QString LIGHT = QStringLiteral("The image scene must be lighting with %1.");
const QString MEDIUM = QStringLiteral("The image is paint with %1 medium.");
const QString EMOTION = QStringLiteral("The image must express an  %1 emotion.");

QString settings_path() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json");
}

// "none" removes the settings file; anything else is written as it stands.
void use_settings(const QString& text) {
    QFile::remove(settings_path());
    if (text == QLatin1String("none"))
        return;
    QFile file(settings_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

Json with_emotion() {
    Json options = Json::object();
    options["emotion"] = "positives";
    return options;
}

QString composed(const QString& description, const QString& painter, const QString& lighting,
                 const QString& medium, const QString& emotion) {
    return description + QLatin1Char('.') + STYLE.arg(painter) + QLatin1Char(' ') + LIGHT.arg(lighting) +
           QLatin1Char(' ') + MEDIUM.arg(medium) + QLatin1Char(' ') +
           (emotion.isNull() ? QString() : EMOTION.arg(emotion));
}
} // namespace

class TestImageQuery : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void vocabularies_in_their_order();
    void painters_are_thirty_distinct_names_with_accents();
    void composition_data();
    void composition();
    void defaults_spelled_out();
    void mode_and_max_result();
    void pick_emotion_data();
    void pick_emotion();
    void random_emotion_covers_its_list();
};

void TestImageQuery::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestImageQuery::vocabularies_in_their_order() {
    QCOMPARE(
        ImageQuery::_MEDIUM.join(QLatin1Char('|')),
        QStringLiteral("Acrylic|Watercolor|Oil|Pastel|Pen and ink|Graphite|Charcoal|Colored pencil|Marker|"
                       "Pencil crayon|Clay|Sculpture|Photography|Printmaking|Collage|Assemblage|"
                       "Textile art|Digital art"));
    QCOMPARE(ImageQuery::_MEDIUM.size(), 18);
    QCOMPARE(
        ImageQuery::_LIGHTING.join(QLatin1Char('|')),
        QStringLiteral("Natural light|Cinematic lighting|Contre-jour lighting|Dramatic lighting|"
                       "Tungsten light|Fluorescent light|Umbrella|Barn doors|Grid spot|Reflector|Lantern|"
                       "Icicle lights|String lights|Neon lights|Flood light|Spot light|Rainbow lighting|"
                       "Red light|Reflection|Side lighting|Stage lighting|Studio lighting|Sunset|"
                       "Task lighting|Uplight|UV light|Warm lighting|White light"));
    QCOMPARE(ImageQuery::_LIGHTING.size(), 28);
    QCOMPARE(ImageQuery::_EMOTIONS.size(), 2);
    QCOMPARE(ImageQuery::_EMOTIONS.value(QStringLiteral("positives")).join(QLatin1Char('|')),
             QStringLiteral("Joyful|Playful|Curious|Serene|Romantic|Enchanted|Inspired|Empowered|Motivated|"
                            "Proud|Confident|Grateful|Peaceful"));
    QCOMPARE(
        ImageQuery::_EMOTIONS.value(QStringLiteral("negatives")).join(QLatin1Char('|')),
        QStringLiteral("Terrified|Shocked|Anxious|Disturbed|Suspicious|Angry|Furious|Hateful|Frustrated|"
                       "Jealous|Envious|Sad|Depressed|Despairing|Hopeless|Nostalgic|Sentimental|Confused|"
                       "Lost|Overwhelmed"));
}

void TestImageQuery::painters_are_thirty_distinct_names_with_accents() {
    const QStringList& painters = ImageQuery::_PAINTERS;
    QCOMPARE(painters.size(), 30);
    QCOMPARE(QSet<QString>(painters.begin(), painters.end()).size(), 30);
    for (const QString& painter : painters)
        QVERIFY2(!painter.trimmed().isEmpty() && painter == painter.trimmed(), qPrintable(painter));
    // The accents are real letters, not mangled bytes.
    QVERIFY(painters.contains(QString::fromUtf8("Albrecht D\xc3\xbcrer")));
    QVERIFY(painters.contains(QString::fromUtf8("Diego Vel\xc3\xa1zquez")));
    QVERIFY(painters.contains(QString::fromUtf8("\xc3\x89"
                                                "douard Manet")));
    QVERIFY(painters.contains(QString::fromUtf8("Salvador Dal\xc3\xad")));
    QCOMPARE(painters.front(), QStringLiteral("Leonardo da Vinci"));
}

void TestImageQuery::composition_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("emotion_option");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");

    const QString painter = ImageQuery::_PAINTERS.front();
    const QString none; // no emotion sentence
    QTest::newRow("no file, emotion option")
        << "none" << true << "A cat on a roof"
        << composed("A cat on a roof", painter, "Natural light", "Acrylic", "Joyful");
    QTest::newRow("no file, no option ends with a space")
        << "none" << false << "A cat" << composed("A cat", painter, "Natural light", "Acrylic", none);
    QTest::newRow("key and switch only, option")
        << "{\"openaikey\": \"sk-x\", \"text analyzer\": \"Yes\"}" << true << "A cat"
        << composed("A cat", painter, "Natural light", "Acrylic", "Joyful");
    QTest::newRow("key and switch only, no option")
        << "{\"openaikey\": \"sk-x\", \"text analyzer\": \"Yes\"}" << false << "A cat"
        << composed("A cat", painter, "Natural light", "Acrylic", none);
    QTest::newRow("all four settings")
        << "{\"painter\": \"Claude Monet\", \"lighting\": \"Sunset\", \"medium\": \"Oil\", \"emotion\": "
           "\"Sad\"}"
        << true << "A harbour" << composed("A harbour", "Claude Monet", "Sunset", "Oil", "Sad");
    QTest::newRow("stored emotion without the option")
        << "{\"emotion\": \"Serene\"}" << false << "A lake"
        << composed("A lake", painter, "Natural light", "Acrylic", "Serene");
    QTest::newRow("one setting, others default")
        << "{\"medium\": \"Charcoal\"}" << false << "A tree"
        << composed("A tree", painter, "Natural light", "Charcoal", none);
    QTest::newRow("value outside the vocabulary stands")
        << "{\"painter\": \"My Aunt\", \"lighting\": \"candles\"}" << true << "A room"
        << composed("A room", "My Aunt", "candles", "Acrylic", "Joyful");
    QTest::newRow("accented painter from settings")
        << QString::fromUtf8("{\"painter\": \"Paul C\xc3\xa9zanne\"}") << false << "Apples"
        << composed("Apples", QString::fromUtf8("Paul C\xc3\xa9zanne"), "Natural light", "Acrylic", none);
    QTest::newRow("null setting keeps the default")
        << "{\"painter\": null, \"emotion\": null}" << false << "A dog"
        << composed("A dog", painter, "Natural light", "Acrylic", none);
    QTest::newRow("description with a full stop")
        << "none" << true << "A cat." << composed("A cat.", painter, "Natural light", "Acrylic", "Joyful");
    QTest::newRow("empty description starts with a full stop")
        << "none" << false << "" << composed("", painter, "Natural light", "Acrylic", none);
    QTest::newRow("placeholder-like text is kept")
        << "{\"painter\": \"%2 {painter}\"}" << false << "%1 {x}"
        << composed("%1 {x}", "%2 {painter}", "Natural light", "Acrylic", none);
    QTest::newRow("empty settings file")
        << "" << false << "A cat" << composed("A cat", painter, "Natural light", "Acrylic", none);
}

void TestImageQuery::composition() {
    QFETCH(QString, settings);
    QFETCH(bool, emotion_option);
    QFETCH(QString, description);
    QFETCH(QString, expected);
    use_settings(settings);
    const ImageQuery query(description, QString(), emotion_option ? with_emotion() : Json::object());
    QCOMPARE(query.prompt(), expected);
}

void TestImageQuery::defaults_spelled_out() {
    // The sentences word for word, two spaces after "an" included.
    use_settings(QStringLiteral("none"));
    const ImageQuery query(QStringLiteral("Sky"), QString(), with_emotion());
    QCOMPARE(query.prompt(),
             QStringLiteral("Sky.The image must be in a Leonardo da Vinci style. The image scene "
                            "must be lighting with Natural light. The image is paint with "
                            "Acrylic medium. The image must express an  Joyful emotion."));
    // Only the presence of the option matters, not its value.
    Json other = Json::object();
    other["emotion"] = "negatives";
    QVERIFY(ImageQuery(QStringLiteral("Sky"), QString(), other).prompt().endsWith(EMOTION.arg("Joyful")));
}

void TestImageQuery::mode_and_max_result() {
    use_settings(QStringLiteral("none"));
    const ImageQuery query(QStringLiteral("x"), QStringLiteral("picture"));
    QCOMPARE(query.mode(), QStringLiteral("picture"));
    QVERIFY(query.max_result().is_null());
    QVERIFY(ImageQuery().mode().isEmpty());
}

void TestImageQuery::pick_emotion_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("first");
    QTest::newRow("positives") << "positives" << 13 << "Joyful";
    QTest::newRow("negatives") << "negatives" << 20 << "Terrified";
    QTest::newRow("unknown type") << "neutral" << 0 << "";
    QTest::newRow("type is case-sensitive") << "Positives" << 0 << "";
}

void TestImageQuery::pick_emotion() {
    QFETCH(QString, type);
    QFETCH(int, size);
    QFETCH(QString, first);
    const QStringList all = ImageQuery::_pick_emotion(type);
    QCOMPARE(all.size(), size);
    QCOMPARE(all.value(0), first);
    const QStringList one = ImageQuery::_pick_emotion(type, true);
    QCOMPARE(one.size(), size == 0 ? 0 : 1);
    if (size > 0)
        QVERIFY(all.contains(one.front()));
}

void TestImageQuery::random_emotion_covers_its_list() {
    // Uniform choice: 2000 draws from 13 entries reach every one of them.
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i)
        seen.insert(ImageQuery::_pick_emotion(QStringLiteral("positives"), true).front());
    QCOMPARE(seen.size(), 13);
}

QTEST_GUILESS_MAIN(TestImageQuery)
#include "test_image_query.moc"
