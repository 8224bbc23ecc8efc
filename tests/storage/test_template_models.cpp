// The model a template names per element: read from and written to the
// template document, and templates of earlier versions left as they were.
#include "config/TestResourceRoot.h"
#include "core/JsonWriter.h"
#include "core/Utils.h"
#include "storage/TemplateManager.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <memory>

namespace {
QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json old_template() {
    Json data = Json::object();
    data["title"] = "Title about {TOPIC}";
    data["tags"] = "Tags for {TITLE}";
    data["name"] = "old";
    data["style"] = "Serious";
    data["language"] = "English";
    data["seo"] = true;
    data["html"] = false;
    return data;
}
} // namespace

class TestTemplateModels : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void old_template_round_trips_byte_for_byte();
    void element_models_read_data();
    void element_models_read();
    void element_models_written_data();
    void element_models_written();

  private:
    std::unique_ptr<TestResourceRoot> _resources;
};

void TestTemplateModels::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = std::make_unique<TestResourceRoot>(QByteArray());
}

// A template written before templates named models is read and written back
// through the model keys without a byte changing.
void TestTemplateModels::old_template_round_trips_byte_for_byte() {
    TemplateManager first(QStringLiteral("article/templates/old"));
    QDir().mkpath(QFileInfo(first.user_path).path());
    QFile file(first.user_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray before = QByteArray::fromStdString(JsonWriter::dump(old_template()));
    file.write(before);
    file.close();

    TemplateManager document(QStringLiteral("article/templates/old"));
    Json data = document._read();
    QVERIFY(TemplateManager::element_models(data).isEmpty());
    TemplateManager::set_element_models(data, TemplateManager::element_models(data));
    QVERIFY(!data.contains(TemplateManager::ELEMENT_MODELS_KEY));
    QVERIFY(document._write(data));
    QCOMPARE(bytes_of(document.user_path), before);
    QVERIFY(document.delete_());
}

void TestTemplateModels::element_models_read_data() {
    QTest::addColumn<QString>("stored");       // the document's element_models, as JSON; empty: no key
    QTest::addColumn<QStringList>("expected"); // element=model pairs, in element order
    QTest::newRow("no key") << "" << QStringList{};
    QTest::newRow("two elements") << R"({"tags":"gpt-4o-mini","title":"gpt-4o"})"
                                  << QStringList{"tags=gpt-4o-mini", "title=gpt-4o"};
    QTest::newRow("spaces around a name")
        << R"({"tags":"  local-model "})" << QStringList{"tags=local-model"};
    QTest::newRow("empty and non-text entries are the settings' model")
        << R"({"tags":"","title":3,"body":null,"image":"dall-e-3"})" << QStringList{"image=dall-e-3"};
    QTest::newRow("not a map") << R"(["gpt-4o"])" << QStringList{};
}

void TestTemplateModels::element_models_read() {
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);
    Json data = old_template();
    if (!stored.isEmpty())
        data[TemplateManager::ELEMENT_MODELS_KEY] = Json::parse(stored.toStdString());
    QStringList pairs;
    const QMap<QString, QString> models = TemplateManager::element_models(data);
    for (auto it = models.begin(); it != models.end(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    QCOMPARE(pairs, expected);
    for (auto it = models.begin(); it != models.end(); ++it)
        QCOMPARE(TemplateManager::element_model(data, it.key()), it.value());
    QVERIFY(TemplateManager::element_model(data, QStringLiteral("unknown")).isEmpty());
}

void TestTemplateModels::element_models_written_data() {
    QTest::addColumn<QStringList>("chosen"); // element=model pairs as the editor gives them
    QTest::addColumn<QString>("expected");   // the key's value, as JSON; empty: no key
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("all on the settings' model") << QStringList{"tags=", "title= "} << "";
    QTest::newRow("one named") << QStringList{"tags=gpt-4o-mini", "title="} << R"({"tags":"gpt-4o-mini"})";
}

void TestTemplateModels::element_models_written() {
    QFETCH(QStringList, chosen);
    QFETCH(QString, expected);
    QMap<QString, QString> models;
    for (const QString& pair : chosen)
        models.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    // A former key is replaced, whatever it held.
    Json data = old_template();
    data[TemplateManager::ELEMENT_MODELS_KEY] = Json::parse(R"({"body":"o3-mini"})");
    TemplateManager::set_element_models(data, models);
    if (expected.isEmpty())
        QVERIFY(!data.contains(TemplateManager::ELEMENT_MODELS_KEY));
    else
        QCOMPARE(data[TemplateManager::ELEMENT_MODELS_KEY].dump(),
                 Json::parse(expected.toStdString()).dump());
    Json rest = data;
    rest.erase(TemplateManager::ELEMENT_MODELS_KEY);
    QCOMPARE(rest.dump(), old_template().dump());
}

QTEST_GUILESS_MAIN(TestTemplateModels)
#include "test_template_models.moc"
