// The list of a type's contents: names from the folder, the published state
// read from the document when asked, rows kept in step with renames and
// deletions, and the document shared while someone holds it open.
#include "core/Utils.h"
#include "storage/ContentManager.h"
#include "support/TestEnvironment.h"
#include "workspace/ContentListModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Every test here lists the article type.
const QString TYPE = QStringLiteral("article");

// The file in the app home directory that holds the content named name.
QString path_of(const QString& name) {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/contents/") + name + QStringLiteral(".json");
}

// Writes raw bytes, so tests can plant broken or non-JSON files. A failed QVERIFY here ends only
// this helper, not the calling test.
void write_document(const QString& name, const QByteArray& bytes) {
    QDir().mkpath(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/contents"));
    QFile file(path_of(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

class TestContentListModel : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() { TestEnvironment::require_scratch_home(); }
    // The article folder is deleted before each test, so every test sees only the documents it
    // writes.
    void init() { delete_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article")); }

    void published_state_data();
    void published_state();
    void lists_every_document_by_file_name();
    void opened_document_is_shared_while_held();
    void rename_and_removal_follow_the_rows();
    void published_mark_is_announced();
};

// remote_id that is absent, empty or null counts as unpublished; a number or a non-empty string
// counts as published; a file that is not valid JSON counts as unpublished.
void TestContentListModel::published_state_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("published");
    QTest::newRow("no remote_id") << QByteArray("{\"title\": \"t\"}") << false;
    QTest::newRow("empty remote_id") << QByteArray("{\"remote_id\": \"\"}") << false;
    QTest::newRow("null remote_id") << QByteArray("{\"remote_id\": null}") << false;
    QTest::newRow("numeric post id") << QByteArray("{\"remote_id\": 42}") << true;
    QTest::newRow("text post id") << QByteArray("{\"remote_id\": \"17\"}") << true;
    QTest::newRow("not JSON") << QByteArray("{\"remote_id\": 42") << false;
}

void TestContentListModel::published_state() {
    QFETCH(QByteArray, document);
    QFETCH(bool, published);
    write_document(QStringLiteral("post"), document);
    ContentListModel model(TYPE);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0).data().toString(), QStringLiteral("post"));
    QCOMPARE(model.index(0).data(ContentListModel::PublishedRole).toBool(), published);
    // Opening the document agrees with what the list read.
    QCOMPARE(ContentListModel::is_published(model.content(0)->data), published);
}

// Hidden and unreadable files are listed too; each name comes from its file, whatever the document
// holds.
void TestContentListModel::lists_every_document_by_file_name() {
    write_document(QStringLiteral("b"), "{}");
    write_document(QStringLiteral(".hidden"), "{}");
    write_document(QStringLiteral("broken"), "not a document");
    // The name comes from the file, not from a content_name inside it.
    write_document(QStringLiteral("a"), "{\"content_name\": \"something else\"}");
    ContentListModel model(TYPE);
    QStringList names = model.names();
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral(".hidden"), QStringLiteral("a"), QStringLiteral("b"),
                                 QStringLiteral("broken")}));
    // An unknown name has row -1.
    QCOMPARE(model.row_named(QStringLiteral("nothing")), -1);
    QCOMPARE(model.name(model.row_named(QStringLiteral("a"))), QStringLiteral("a"));
}

// While one holder keeps the document, every content(row) call returns that same object, and
// row_of finds it.
void TestContentListModel::opened_document_is_shared_while_held() {
    write_document(QStringLiteral("a"), "{\"title\": \"first\"}");
    ContentListModel model(TYPE);
    std::shared_ptr<ContentManager> held = model.content(0);
    QCOMPARE(model.content(0).get(), held.get());
    QCOMPARE(model.row_of(held.get()), 0);

    // Once no one holds it, the next opening reads the file as it is then.
    held->_write(Json{{"title", "second"}});
    const ContentManager* former = held.get();
    held.reset();
    QCOMPARE(model.row_of(former), -1);
    QCOMPARE(model.content(0)->data["title"], Json("second"));
    // A row past the end gives an empty pointer.
    QVERIFY(!model.content(7));
}

void TestContentListModel::rename_and_removal_follow_the_rows() {
    write_document(QStringLiteral("a"), "{}");
    write_document(QStringLiteral("b"), "{}");
    ContentListModel model(TYPE);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int row = model.row_named(QStringLiteral("a"));
    std::shared_ptr<ContentManager> document = model.content(row);
    // The rename happens in the document. refresh_name then updates the row and emits dataChanged
    // exactly once.
    QVERIFY(document->edit_filename(QStringLiteral("renamed")));
    model.refresh_name(row);
    QCOMPARE(model.name(row), QStringLiteral("renamed"));
    QCOMPARE(changed.size(), 1);

    // A row opened anew after the rename reads the renamed file.
    document.reset();
    QCOMPARE(model.content(row)->filename, QStringLiteral("renamed"));

    model.remove(row);
    QCOMPARE(model.names(), QStringList{QStringLiteral("b")});
    // append returns the new row. With only b left, c lands at row 1.
    const int added = model.append(std::make_shared<ContentManager>(QStringLiteral("article/contents/c")));
    QCOMPARE(added, 1);
    QCOMPARE(model.name(added), QStringLiteral("c"));
}

void TestContentListModel::published_mark_is_announced() {
    write_document(QStringLiteral("a"), "{\"remote_id\": \"\"}");
    ContentListModel model(TYPE);
    QVERIFY(!model.index(0).data(ContentListModel::PublishedRole).toBool());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Marking a row emits dataChanged once and flips PublishedRole without touching the file.
    model.mark_published(0);
    QCOMPARE(changed.size(), 1);
    QVERIFY(model.index(0).data(ContentListModel::PublishedRole).toBool());
    model.mark_published(5); // out of range: nothing
    QCOMPARE(changed.size(), 1);
}

// QTEST_GUILESS_MAIN: the model needs no widgets.
QTEST_GUILESS_MAIN(TestContentListModel)
#include "test_content_list_model.moc"
