// The picture model, size and quality on the image settings page: the choices
// follow the model, and a file written before they existed opens on allowed ones.
#include "core/Settings.h"
#include "core/Utils.h"
#include "gui/settings/ImageSettingsWidget.h"
#include "support/TestEnvironment.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {
QStringList items_of(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

void store_settings(const Json& fields) {
    Json settings = fields;
    settings["text analyzer"] = "Yes";
    create_file(QStringLiteral("settings.json"), settings);
}
} // namespace

class TestImageSettings : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void choices_follow_the_model_data();
    void choices_follow_the_model();
    void opens_on_allowed_choices_data();
    void opens_on_allowed_choices();
    void controls_are_named();
};

void TestImageSettings::initTestCase() {
    TestEnvironment::require_scratch_home();
}

void TestImageSettings::choices_follow_the_model_data() {
    QTest::addColumn<QString>("size");    // chosen under gpt-image-1
    QTest::addColumn<QString>("quality"); // chosen under gpt-image-1
    QTest::addColumn<QString>("model");   // then chosen or typed
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QStringList>("qualities");
    QTest::addColumn<QString>("kept_size");
    QTest::addColumn<QString>("kept_quality");

    const QStringList current{"1024x1024", "1536x1024", "1024x1536", "auto"};
    const QStringList current_qualities{"auto", "low", "medium", "high"};
    QTest::newRow("gpt-image-1-mini keeps both")
        << "1024x1536"
        << "high"
        << "gpt-image-1-mini" << current << current_qualities << "1024x1536"
        << "high";
    QTest::newRow("dall-e-3 takes the nearest wide size")
        << "1536x1024"
        << "high"
        << "dall-e-3" << QStringList{"1024x1024", "1792x1024", "1024x1792"} << QStringList{"standard", "hd"}
        << "1792x1024"
        << "standard";
    QTest::newRow("dall-e-3 has no auto size")
        << "auto"
        << "low"
        << "dall-e-3" << QStringList{"1024x1024", "1792x1024", "1024x1792"} << QStringList{"standard", "hd"}
        << "1024x1024"
        << "standard";
    QTest::newRow("dall-e-2 has squares and no quality")
        << "1024x1536"
        << "medium"
        << "dall-e-2" << QStringList{"1024x1024", "512x512", "256x256"} << QStringList{} << "1024x1024"
        << "";
    QTest::newRow("a server's own model") << "1536x1024"
                                          << "low"
                                          << "flux-schnell" << current << current_qualities << "1536x1024"
                                          << "low";
}

void TestImageSettings::choices_follow_the_model() {
    QFETCH(QString, size);
    QFETCH(QString, quality);
    QFETCH(QString, model);
    QFETCH(QStringList, sizes);
    QFETCH(QStringList, qualities);
    QFETCH(QString, kept_size);
    QFETCH(QString, kept_quality);
    store_settings(Json::object());
    ImageSettingsWidget editor;
    QCOMPARE(editor.model_box->currentText(), QStringLiteral("gpt-image-1"));
    QCOMPARE(items_of(editor.model_box),
             (QStringList{"gpt-image-1", "gpt-image-1-mini", "dall-e-3", "dall-e-2"}));
    editor.size_box->setCurrentText(size);
    editor.quality_box->setCurrentText(quality);

    editor.model_box->setCurrentText(model);
    QCOMPARE(items_of(editor.size_box), sizes);
    QCOMPARE(items_of(editor.quality_box), qualities);
    QCOMPARE(editor.size_box->currentText(), kept_size);
    QCOMPARE(editor.quality_box->currentText(), kept_quality);
    QCOMPARE(editor.quality_box->isEnabled(), !qualities.isEmpty());
}

void TestImageSettings::opens_on_allowed_choices_data() {
    QTest::addColumn<QString>("model"); // "" for none stored
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("shown_size");
    QTest::addColumn<QString>("shown_quality");

    QTest::newRow("old 256 file") << ""
                                  << "size"
                                  << "256x256"
                                  << ""
                                  << "1024x1024"
                                  << "auto";
    QTest::newRow("old 512 with dall-e-2") << "dall-e-2"
                                           << "size"
                                           << "512x512"
                                           << ""
                                           << "512x512"
                                           << "";
    QTest::newRow("stored choices") << "gpt-image-1-mini"
                                    << "image size"
                                    << "1024x1536"
                                    << "low"
                                    << "1024x1536"
                                    << "low";
    QTest::newRow("quality of another model") << "dall-e-3"
                                              << "image size"
                                              << "1792x1024"
                                              << "high"
                                              << "1792x1024"
                                              << "standard";
}

void TestImageSettings::opens_on_allowed_choices() {
    QFETCH(QString, model);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, quality);
    QFETCH(QString, shown_size);
    QFETCH(QString, shown_quality);
    Json fields = Json::object();
    if (!model.isEmpty())
        fields["image model"] = to_std(model);
    fields[to_std(key)] = to_std(stored);
    if (!quality.isEmpty())
        fields["image quality"] = to_std(quality);
    store_settings(fields);

    ImageSettingsWidget editor;
    QCOMPARE(editor.model_box->currentText(), model.isEmpty() ? QStringLiteral("gpt-image-1") : model);
    QCOMPARE(editor.size_box->currentText(), shown_size);
    QCOMPARE(editor.quality_box->currentText(), shown_quality);
}

void TestImageSettings::controls_are_named() {
    store_settings(Json::object());
    ImageSettingsWidget editor;
    for (const QComboBox* box : {editor.model_box, editor.size_box, editor.quality_box})
        QVERIFY2(!box->accessibleName().isEmpty(), qPrintable(box->objectName()));
    QCOMPARE(editor.model_box->accessibleName(), QStringLiteral("Model"));
    QCOMPARE(editor.size_box->accessibleName(), QStringLiteral("Size"));
    QCOMPARE(editor.quality_box->accessibleName(), QStringLiteral("Quality"));
    QCOMPARE(editor.model_box->lineEdit()->accessibleName(), QStringLiteral("Model"));
}

QTEST_MAIN(TestImageSettings)
#include "test_image_settings.moc"
