// The content editor: tabs and editors by component and element kind, the
// mirror of every edit in _placeholders, and the status bar rebuilds on body edits.
#include "gui/common/WidgetBinding.h"
#include "gui/workspace/ContentImage.h"
#include "gui/workspace/ContentWidget.h"
#include "support/TestEnvironment.h"
#include "workspace/WorkspaceFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

using namespace workspace_fixture;

// Each slot builds its own editor from the fixture's content types, so the resource root made in
// initTestCase must outlive every slot.
class TestContentEditor : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    // Releases the resource root only after the last slot has run, since every editor reads its
    // content type through ContentConfig.
    void cleanupTestCase() { _resources.reset(); }
    void tabs_follow_component_order();
    void editors_follow_element_kind_data();
    void editors_follow_element_kind();
    void new_content_values_are_null();
    void edits_are_mirrored_data();
    void edits_are_mirrored();
    void emptied_line_is_empty_text_not_null();
    void body_edits_rebuild_status_bar();
    void filling_writing_and_clearing();
    void select_keeps_stored_and_generated_values();

  private:
    std::unique_ptr<ContentWidget> article_editor(QWidget* parent = nullptr);
    std::unique_ptr<TestResourceRoot> _resources;
};

// The scratch home is required before the resource root is made, so nothing the fixture writes
// lands in a real home.
void TestContentEditor::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = make_resources();
}

// A fresh article editor on the "default" template. When a parent is given, the returned pointer
// is still the owner; the caller must drop it before the parent goes (see
// body_edits_rebuild_status_bar).
std::unique_ptr<ContentWidget> TestContentEditor::article_editor(QWidget* parent) {
    return std::make_unique<ContentWidget>(parent, ContentConfig()._get_type(QStringLiteral("article")),
                                           QStringLiteral("default"));
}

void TestContentEditor::tabs_follow_component_order() {
    auto editor = article_editor();
    QCOMPARE(editor->objectName(), QStringLiteral("content_widget"));
    // The YAML lists seo before Main, yet Main is tab 0, so the tab order does not simply follow
    // the YAML.
    QCOMPARE(editor->tab_widget->count(), 2);
    QCOMPARE(editor->tab_widget->tabText(0), QStringLiteral("Main"));
    QCOMPARE(editor->tab_widget->tabText(1), QStringLiteral("seo"));
    QVERIFY(editor->findChild<QWidget*>(QStringLiteral("Main_tab")));
    QVERIFY(editor->findChild<QWidget*>(QStringLiteral("seo_tab")));
    // Element order reverses the YAML within each component, Main's first. Main's image, excerpt,
    // body, title become title, body, excerpt, image; then seo's tags, keywords become keywords,
    // tags.
    QCOMPARE(editor->element_names(), ARTICLE_ELEMENTS);

    // A single component shows no tab bar.
    ContentWidget memo(nullptr, ContentConfig()._get_type(QStringLiteral("memo")), QStringLiteral("default"));
    // The tab bar is only visible once its window is shown. Without show() the check below would
    // pass even if the bar were meant to appear.
    memo.show();
    QVERIFY(!memo.tab_widget->tabBar()->isVisible());
}

void TestContentEditor::editors_follow_element_kind_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("input") << "title"
                           << "qlineedit"
                           << "Title: ";
    QTest::newRow("textarea") << "body"
                              << "qtextedit"
                              << "Body: ";
    QTest::newRow("image") << "image"
                           << "contentimage"
                           << "Image: ";
    // keywords sits on the seo tab, so this row proves editors of the second component are built
    // and registered too.
    QTest::newRow("second component") << "keywords"
                                      << "qlineedit"
                                      << "Keywords: ";
}

void TestContentEditor::editors_follow_element_kind() {
    QFETCH(QString, element);
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    auto editor = article_editor();
    QCOMPARE(editor->editor_kind(element), kind);
    QWidget* element_editor = editor->editor(element);
    // The editor the widget returns is the same one the binding registry holds for that element.
    QCOMPARE(element_editor, registered_editor(editor.get(), element));
    // Its caption names it, and the control a user types into carries that name.
    QLabel* label = nullptr;
    for (QLabel* candidate : editor->findChildren<QLabel*>()) {
        if (candidate->text() == caption)
            label = candidate;
    }
    QVERIFY(label);
    // An image element's caption points at its text box inside the ContentImage, not at the
    // ContentImage itself.
    QWidget* typed_into = kind == QLatin1String("contentimage")
                              ? static_cast<QWidget*>(qobject_cast<ContentImage*>(element_editor)->image_text)
                              : element_editor;
    QCOMPARE(label->buddy(), typed_into);
    // The accessible name is the caption without its trailing ": ", so "Title: " gives "Title".
    QCOMPARE(typed_into->accessibleName(), caption.chopped(2));
}

void TestContentEditor::new_content_values_are_null() {
    auto editor = article_editor();
    // One placeholder per article element (six), each null until something is typed or filled.
    QCOMPARE(editor->_placeholders.size(), std::size_t(6));
    for (const auto& [key, value] : editor->_placeholders.items()) {
        Q_UNUSED(key);
        QVERIFY(value.is_null());
    }
}

void TestContentEditor::edits_are_mirrored_data() {
    QTest::addColumn<QString>("element");
    QTest::newRow("single line") << "title";
    QTest::newRow("multi line") << "excerpt";
    QTest::newRow("image description") << "image";
}

void TestContentEditor::edits_are_mirrored() {
    QFETCH(QString, element);
    auto editor = article_editor();
    // The editor is shown and the control focused so the simulated keys reach it.
    editor->show();
    QWidget* element_editor = editor->editor(element);
    if (auto* image = qobject_cast<ContentImage*>(element_editor))
        element_editor = image->image_text;
    element_editor->setFocus();
    QTest::keyClicks(element_editor, QStringLiteral("Sea"));
    // Three key clicks leave "Sea" in _placeholders, so each keystroke is mirrored, not only a
    // final commit.
    QCOMPARE(json_qstring(editor->_placeholders[to_std(element)]), QStringLiteral("Sea"));
}

void TestContentEditor::emptied_line_is_empty_text_not_null() {
    auto editor = article_editor();
    auto* title = qobject_cast<QLineEdit*>(editor->editor(QStringLiteral("title")));
    title->setText(QStringLiteral("x"));
    // A line edited and then emptied stores "" and not null; clear_element, used below, stores
    // null instead.
    title->clear();
    QVERIFY(editor->_placeholders["title"].is_string());
    QCOMPARE(editor->_placeholders["title"], Json(""));
}

void TestContentEditor::body_edits_rebuild_status_bar() {
    // The window is declared before the editor, so the editor is destroyed first and leaves the
    // window's children before the window deletes them.
    FakeWindow window;
    auto editor = article_editor(&window);
    qobject_cast<QTextEdit*>(editor->editor(QStringLiteral("body")))->setPlainText(QStringLiteral("One."));
    qobject_cast<QTextEdit*>(editor->editor(QStringLiteral("body")))
        ->setPlainText(QStringLiteral("One. Two."));
    // Two body edits give two rebuilds; the title and excerpt edits that follow add none.
    QCOMPARE(window.status_bar_rebuilds, 2);
    qobject_cast<QLineEdit*>(editor->editor(QStringLiteral("title")))->setText(QStringLiteral("T"));
    qobject_cast<QTextEdit*>(editor->editor(QStringLiteral("excerpt")))->setPlainText(QStringLiteral("E"));
    QCOMPARE(window.status_bar_rebuilds, 2);

    // Filling while the workspace is built leaves the status bar alone.
    editor->set_status_bar_updates(false);
    editor->set_element_text(QStringLiteral("body"), QStringLiteral("Loaded."));
    editor->set_status_bar_updates(true);
    QCOMPARE(window.status_bar_rebuilds, 2);
    QCOMPARE(editor->_placeholders["body"], Json("Loaded."));

    // Outside a main window nothing is asked of one.
    auto alone = article_editor();
    // An editor with no parent window mirrors the text just the same.
    alone->set_element_text(QStringLiteral("body"), QStringLiteral("Alone."));
    QCOMPARE(alone->_placeholders["body"], Json("Alone."));
}

void TestContentEditor::filling_writing_and_clearing() {
    auto editor = article_editor();
    Json document = Json::object();
    document["title"] = "Stored title";
    document["image"] = "A lighthouse at dusk";
    document["content_id"] = "not an editor";
    // hydrate_widget fills only elements the document names. content_id has no editor and is
    // skipped, and body, which is absent, stays null.
    hydrate_widget(document, editor.get());
    QCOMPARE(editor->_placeholders["title"], Json("Stored title"));
    QCOMPARE(editor->_placeholders["image"], Json("A lighthouse at dusk"));
    QVERIFY(editor->_placeholders["body"].is_null());

    // Text set on an image element goes into its text box and into _placeholders.
    editor->set_element_text(QStringLiteral("image"), QStringLiteral("A generated description"));
    QCOMPARE(qobject_cast<ContentImage*>(editor->editor(QStringLiteral("image")))->image_text->toPlainText(),
             QStringLiteral("A generated description"));
    QCOMPARE(editor->_placeholders["image"], Json("A generated description"));

    // Clearing sets the value back to null and empties the control.
    editor->clear_element(QStringLiteral("image"));
    editor->clear_element(QStringLiteral("title"));
    QVERIFY(editor->_placeholders["image"].is_null());
    QVERIFY(editor->_placeholders["title"].is_null());
    QVERIFY(qobject_cast<QLineEdit*>(editor->editor(QStringLiteral("title")))->text().isEmpty());
}

void TestContentEditor::select_keeps_stored_and_generated_values() {
    // memo's mood element is a select, so its editor is a combo box.
    ContentWidget memo(nullptr, ContentConfig()._get_type(QStringLiteral("memo")), QStringLiteral("default"));
    QCOMPARE(memo.editor_kind(QStringLiteral("mood")), QStringLiteral("qcombobox"));
    QVERIFY(memo._placeholders["mood"].is_null());
    Json document = Json::object();
    document["mood"] = "Cheerful";
    // The stored value is handed to the select before the fill; the checks below then find it as
    // the combo box's current text.
    memo.add_select_values(document);
    hydrate_widget(document, &memo);
    auto* mood = qobject_cast<QComboBox*>(memo.editor(QStringLiteral("mood")));
    QCOMPARE(mood->currentText(), QStringLiteral("Cheerful"));
    QCOMPARE(memo._placeholders["mood"], Json("Cheerful"));
    // A value not stored before, as a generated one would be, still becomes the current text and
    // the mirrored value.
    memo.set_element_text(QStringLiteral("mood"), QStringLiteral("Calm"));
    QCOMPARE(mood->currentText(), QStringLiteral("Calm"));
    QCOMPARE(memo._placeholders["mood"], Json("Calm"));
    memo.clear_element(QStringLiteral("mood"));
    QVERIFY(mood->currentText().isEmpty());
    QVERIFY(memo._placeholders["mood"].is_null());
}

// QTEST_MAIN gives a full QApplication, which these widget tests need.
QTEST_MAIN(TestContentEditor)
#include "test_content_editor.moc"
