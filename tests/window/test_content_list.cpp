// The content list beside the workspaces: listing, adding, renaming, deleting,
// the context menu and switching between content types.
#include "WindowFixture.h"

#include "gui/common/ContentMessageBox.h"
#include "gui/common/Icons.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/window/MainWindow.h"
#include "gui/window/ToolBarWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "storage/ContentManager.h"
#include "support/TestEnvironment.h"
#include "workspace/ContentListModel.h"
#include "workspace/ContentSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace window_fixture;

// Qt Test suite for the content list. initTestCase runs once, init and cleanup run around every
// test, and each *_data slot feeds its rows to the test slot of the same name. Tests write
// documents first, then open a fresh MainWindow, so the window loads only what that test wrote.
class TestContentList : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void first_start_adds_untitled();
    void listed_contents_show_published_icon();
    void only_the_shown_workspace_is_built();
    void item_uniqueness_data();
    void item_uniqueness();
    void adding_appends_free_names_and_shows_new_workspace();
    void rename_data();
    void rename();
    void rename_is_seen_by_later_saves();
    void context_menu_actions_data();
    void context_menu_actions();
    void right_click_opens_menu_on_entries_only();
    void delete_answers_data();
    void delete_answers();
    void refused_delete_keeps_the_entry();
    void clear_asks_first_data();
    void clear_asks_first();
    void publish_needs_target_conf_data();
    void publish_needs_target_conf();
    void selecting_applies_the_content_template();
    void switching_type_shows_its_selected_content();
    void empty_type_shows_no_workspace_until_added();
    void second_type_renames_and_deletes();
    void publishing_marks_the_entry_at_once();
    void released_workspaces_keep_their_edits_data();
    void released_workspaces_keep_their_edits();
    void keyboard_moves_between_contents();

  private:
    // Each test opens its own window through this helper; cleanup destroys it again.
    MainWindow* open_window();
    // Index 0 is the first content type ("article") and 1 the second ("memo"), matching the type
    // combo's order checked in switching_type_shows_its_selected_content.
    CommonListWidget* list(int type) const {
        return window->content_manager->content_list_widget->list(type);
    }
    ContentTypeStackedWidget* stack() const { return window->content_manager->content_stacked_widgets; }
    QStringList texts(CommonListWidget* l) const { return l->contents()->names(); }
    QString current_name() const;
    void choose_type(int index);
    void rename_through_editor(CommonListWidget* l, int row, const QString& text);
    void trigger(CommonListWidget* l, int row, const QString& action_text);
    QLineEdit* title_editor(ContentGeneratorWidget* workspace) const;

    // Made once in initTestCase and kept for the whole run, unlike the window, which is rebuilt
    // for each test.
    std::unique_ptr<Resources> resources;
    std::unique_ptr<MainWindow> window;
};

// The scratch home is required before Resources is made, so nothing in the suite runs against a
// real user folder.
void TestContentList::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
}

// Runs before every test, so each one starts from the documents it writes itself;
// first_start_adds_untitled needs this to see an empty store.
void TestContentList::init() {
    remove_documents();
}

// Queued message box answers are dropped first, so a test that queued more answers than it used
// cannot feed the next test. The window is then destroyed, and DeferredDelete events are flushed
// so widgets released with deleteLater are really gone before the next init.
void TestContentList::cleanup() {
    ContentMessageBox::clear_test_answers();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The window is shown and activated because keyboard, double-click and popup tests need it to have
// focus. A failed activation only warns, so tests still run where the platform does not grant
// activation.
MainWindow* TestContentList::open_window() {
    window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("main window not active");
    return window.get();
}

// Gives an empty string when no workspace is shown, as happens for a content type with no entries;
// otherwise it is the shown content's filename.
QString TestContentList::current_name() const {
    ContentGeneratorWidget* workspace = window->current_workspace();
    return workspace ? workspace->content->filename : QString();
}

// Changing the combo's index is the same path a user's choice takes, so the type switch runs
// through the widget's own signal handling.
void TestContentList::choose_type(int index) {
    window->content_manager->content_list_widget->contentsCombo->setCurrentIndex(index);
}

// After the double click the inline editor must exist, start with the row's text and carry an
// accessible name. Return commits the text, and the editor must be gone afterwards whether the
// name was accepted or refused.
void TestContentList::rename_through_editor(CommonListWidget* l, int row, const QString& text) {
    // A real double click: the first click of it, then the second.
    const QPoint centre = l->row_rect(row).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(l->line_edit);
    QCOMPARE(l->line_edit->text(), l->text(row));
    QVERIFY(!l->line_edit->accessibleName().isEmpty());
    l->line_edit->setText(text);
    QTest::keyClick(l->line_edit, Qt::Key_Return);
    QVERIFY(!l->line_edit);
}

// Builds the same menu a right click would, without showing it, and triggers the first action
// whose text matches exactly; the unique_ptr deletes the menu on return. A missing action fails
// the test, so asking for Delete with a single entry fails here.
void TestContentList::trigger(CommonListWidget* l, int row, const QString& action_text) {
    std::unique_ptr<QMenu> menu(l->create_context_menu(row));
    for (QAction* action : menu->actions()) {
        if (action->text() == action_text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no action ") + action_text));
}

// qobject_cast yields null when the title editor is not a QLineEdit, so callers would crash on a
// different widget type rather than compare wrong text.
QLineEdit* TestContentList::title_editor(ContentGeneratorWidget* workspace) const {
    return qobject_cast<QLineEdit*>(workspace->content_widget->editor(QStringLiteral("title")));
}

// With an empty store, opening the window must create one "untitled" article, make it current and
// save it with default fields.
void TestContentList::first_start_adds_untitled() {
    open_window();
    QCOMPARE(texts(list(0)), QStringList{QStringLiteral("untitled")});
    QCOMPARE(list(0)->currentRow(), 0);
    QCOMPARE(current_name(), QStringLiteral("untitled"));

    const Json created = read_content(QStringLiteral("article"), QStringLiteral("untitled"));
    QCOMPARE(created["generate_title"], Json(true));
    QCOMPARE(created["generate_body"], Json(true));
    QCOMPARE(created["current_template"], Json("default"));
    QCOMPARE(created["content_type"], Json("article"));
    QCOMPARE(created["remote_id"], Json(""));
    // The id is generated, so only its length is checked; the value itself differs on every run.
    QCOMPARE(json_qstring(created["content_id"]).size(), 36);
    // Only the first type gains a content.
    QCOMPARE(list(1)->count(), 0);
    QVERIFY(!QFileInfo::exists(contents_dir(QStringLiteral("memo")) + QStringLiteral("/untitled.json")));
}

// A non-empty remote_id marks the content as published. QIcon has no equality operator, so icons
// are compared by cacheKey, which matches only for the same icon data.
void TestContentList::listed_contents_show_published_icon() {
    Json published = Json::object();
    published["remote_id"] = 42;
    write_content(QStringLiteral("article"), QStringLiteral("live"), published);
    write_content(QStringLiteral("article"), QStringLiteral("draft"));
    open_window();

    // Listing order is not part of this test, so the names are sorted before comparing.
    QStringList names = texts(list(0));
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("draft"), QStringLiteral("live")}));
    QCOMPARE(list(0)->icon(list(0)->row_named(QStringLiteral("live"))).cacheKey(),
             Icons::get().note_on.cacheKey());
    QCOMPARE(list(0)->icon(list(0)->row_named(QStringLiteral("draft"))).cacheKey(),
             Icons::get().note.cacheKey());
    // The first entry is current and its workspace shown; no untitled is added.
    QCOMPARE(current_name(), list(0)->text(0));
    // Contents already exist, so opening the window must not add an untitled one.
    QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("untitled"))));
}

// Four contents exist across two types, yet only the shown workspace may be built at start;
// workspaces for other entries are built on first selection.
void TestContentList::only_the_shown_workspace_is_built() {
    for (const char* name : {"one", "two", "three"})
        write_content(QStringLiteral("article"), QString::fromLatin1(name));
    write_content(QStringLiteral("memo"), QStringLiteral("note"));
    open_window();
    QCOMPARE(list(0)->count() + list(1)->count(), 4);
    QCOMPARE(stack()->built_count(), 1);

    // Selecting another entry builds its workspace from its document.
    list(0)->setCurrentRow(2);
    QCOMPARE(stack()->built_count(), 2);
    const QString name = list(0)->text(2);
    QCOMPARE(current_name(), name);
    // The newly built workspace's session holds the document read for that entry, as its
    // content_type shows.
    QCOMPARE(window->current_workspace()->session()->document().value("content_type", Json()),
             Json("article"));
    QCOMPARE(stack()->stacked_content_generator->currentWidget(), window->current_workspace());
}

// Rows trace the free-name rule: empty list gives "untitled"; with "untitled" taken the next is
// "untitled2"; "untitled" and "untitled3" give "untitled2", the lowest free number; "untitled1"
// does not occupy 2, so numbering starts at 2; "untitled2" alone leaves the plain name free.
void TestContentList::item_uniqueness_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty list") << QStringList{} << QStringLiteral("untitled");
    QTest::newRow("taken") << QStringList{QStringLiteral("untitled")} << QStringLiteral("untitled2");
    QTest::newRow("gap") << QStringList{QStringLiteral("untitled"), QStringLiteral("untitled3")}
                         << QStringLiteral("untitled2");
    QTest::newRow("no untitled1") << QStringList{QStringLiteral("untitled"), QStringLiteral("untitled1")}
                                  << QStringLiteral("untitled2");
    QTest::newRow("only numbered") << QStringList{QStringLiteral("untitled2")} << QStringLiteral("untitled");
}

// The list is built without a main window, with its own stacked widget, and filled in memory, so
// only the naming rule is exercised.
void TestContentList::item_uniqueness() {
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    ContentTypeStackedWidget workspaces;
    CommonListWidget l(QStringLiteral("article"), &workspaces);
    for (const QString& name : entries)
        l.contents()->append(std::make_shared<ContentManager>(QStringLiteral("article/contents/") + name));
    QCOMPARE(l.item_uniqueness(QStringLiteral("untitled")), expected);
}

// Three clicks after the first start's "untitled" must give untitled2, untitled3 and untitled4,
// each saved to its own file.
void TestContentList::adding_appends_free_names_and_shows_new_workspace() {
    open_window();
    QPushButton* plus = window->content_manager->content_list_widget->plus_push_button;
    QCOMPARE(plus->objectName(), QStringLiteral("plus_btn"));
    for (int i = 0; i < 3; ++i)
        plus->click();
    QCOMPARE(texts(list(0)), (QStringList{QStringLiteral("untitled"), QStringLiteral("untitled2"),
                                          QStringLiteral("untitled3"), QStringLiteral("untitled4")}));
    for (const char* name : {"untitled2", "untitled3", "untitled4"})
        QVERIFY(QFileInfo::exists(content_path(QStringLiteral("article"), QString::fromLatin1(name))));
    // The new content's workspace is shown; the list's current entry stays.
    QCOMPARE(current_name(), QStringLiteral("untitled4"));
    // Adding shows the new workspace without moving the list's current row, which stays on the
    // first entry.
    QCOMPARE(list(0)->currentRow(), 0);
    // Each click builds its new workspace at once: one for "untitled" plus three added gives 4.
    QCOMPARE(stack()->built_count(), 4);
    // The entry and the workspace share one document object.
    QCOMPARE(list(0)->content(3).get(), window->current_workspace()->content.get());
}

// Each row gives typed text, the entry name expected afterwards, and the warning text expected
// (empty when none). Refused names leave the entry as "untitled"; typing the same name is accepted
// silently.
void TestContentList::rename_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected_entry");
    QTest::addColumn<QString>("expected_warning");
    QTest::newRow("new name") << QStringLiteral("notes") << QStringLiteral("notes") << QString();
    QTest::newRow("same name") << QStringLiteral("untitled") << QStringLiteral("untitled") << QString();
    QTest::newRow("empty") << QString() << QStringLiteral("untitled")
                           << QStringLiteral("Please enter a valid name.");
    QTest::newRow("separator") << QStringLiteral("a/b") << QStringLiteral("untitled")
                               << QStringLiteral("The name cannot contain \"/\" or \"\\\".");
    QTest::newRow("another content's name") << QStringLiteral("other") << QStringLiteral("untitled")
                                            << QStringLiteral("A content named other already exists.");
}

// "other" exists only to collide with in the last row and to prove a rename never touches another
// content's file.
void TestContentList::rename() {
    QFETCH(QString, text);
    QFETCH(QString, expected_entry);
    QFETCH(QString, expected_warning);
    write_content(QStringLiteral("article"), QStringLiteral("untitled"));
    Json other = Json::object();
    other["title"] = "keep me";
    write_content(QStringLiteral("article"), QStringLiteral("other"), other);
    open_window();
    const int row = list(0)->row_named(QStringLiteral("untitled"));
    const Json before = read_content(QStringLiteral("article"), QStringLiteral("untitled"));

    QString warning;
    // An Ok answer is queued only when a warning is expected, so the message box returns instead
    // of waiting for a user.
    if (!expected_warning.isEmpty())
        ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    rename_through_editor(list(0), row, text);
    // Only the last box shown is kept; every row expects at most one.
    for (const ContentMessageBox::Shown& box : ContentMessageBox::take_test_shown())
        warning = box.text;
    QCOMPARE(warning, expected_warning);

    QCOMPARE(list(0)->text(row), expected_entry);
    // Whether renamed or kept, the document at the resulting name must equal what was stored
    // before, so a rename moves the file without changing it.
    QCOMPARE(read_content(QStringLiteral("article"), expected_entry), before);
    if (expected_entry != QLatin1String("untitled"))
        QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("untitled"))));
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("other"))["title"], Json("keep me"));
    QCOMPARE(list(0)->count(), 2);
}

// After renaming, the toolbar's save must write under the new name and must not bring back the old
// file; the saved content_name must follow the rename too.
void TestContentList::rename_is_seen_by_later_saves() {
    open_window();
    rename_through_editor(list(0), 0, QStringLiteral("renamed"));
    window->toolbar_widget->save_button->click();
    QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("untitled"))));
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("renamed"))["content_name"],
             Json("renamed"));
}

// Delete appears only when the list holds more than one entry, and then comes first; the other
// four actions are always present in this order.
void TestContentList::context_menu_actions_data() {
    QTest::addColumn<int>("contents");
    QTest::addColumn<QStringList>("actions");
    const QStringList common{QStringLiteral("Clear"), QStringLiteral("Save"), QStringLiteral("Export"),
                             QStringLiteral("Publish")};
    QTest::newRow("single entry") << 1 << common;
    QTest::newRow("two entries") << 2 << (QStringList{QStringLiteral("Delete")} + common);
}

// Every action must carry an icon, and the texts are compared in order.
void TestContentList::context_menu_actions() {
    QFETCH(int, contents);
    QFETCH(QStringList, actions);
    for (int i = 0; i < contents; ++i)
        write_content(QStringLiteral("article"), QStringLiteral("c%1").arg(i));
    open_window();
    std::unique_ptr<QMenu> menu(list(0)->create_context_menu(0));
    QStringList seen;
    for (QAction* action : menu->actions()) {
        seen << action->text();
        QVERIFY(!action->icon().isNull());
    }
    QCOMPARE(seen, actions);
}

// The first call must return only once the menu closed, since shown is read straight after it; the
// timer fires inside the menu's loop and records and closes whatever popup is active.
void TestContentList::right_click_opens_menu_on_entries_only() {
    open_window();
    CommonListWidget* l = list(0);
    QStringList shown;
    // Closes whatever menu pops up and records its actions.
    auto close_popup = [&shown]() {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions())
                shown << action->text();
            menu->close();
        }
    };
    QTimer::singleShot(200, close_popup);
    l->show_context_menu(l->row_rect(0).center());
    QCOMPARE(shown.value(0), QStringLiteral("Clear"));

    shown.clear();
    QTimer::singleShot(200, close_popup);
    // A point near the bottom of the viewport lies below the single row, so no menu may appear.
    // The call returns at once here, so qWait lets the 200 ms timer fire and confirm no popup was
    // active.
    l->show_context_menu(QPoint(5, l->viewport()->height() - 5)); // below the only entry
    QTest::qWait(300);
    QVERIFY(shown.isEmpty());
}

void TestContentList::delete_answers_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes deletes") << true;
    QTest::newRow("no keeps") << false;
}

// The row is made current first so that deleting it also takes away the shown workspace. The
// QPointer turns null once that widget is destroyed.
void TestContentList::delete_answers() {
    QFETCH(bool, confirm);
    write_content(QStringLiteral("article"), QStringLiteral("first"));
    write_content(QStringLiteral("article"), QStringLiteral("second"));
    open_window();
    const int doomed = list(0)->row_named(QStringLiteral("first"));
    list(0)->setCurrentRow(doomed);
    QCOMPARE(current_name(), QStringLiteral("first"));
    const QPointer<ContentGeneratorWidget> doomed_workspace = window->current_workspace();

    ContentMessageBox::queue_test_answer(confirm ? QMessageBox::Yes : QMessageBox::No);
    trigger(list(0), doomed, QStringLiteral("Delete"));
    // Right after triggering, the entry is still there: removal happens only after the queued
    // answer is handled, which is why the yes branch polls with QTRY.
    QCOMPARE(list(0)->count(), 2); // nothing goes before the answer
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].text, CommonListWidget::DELETE_QUESTION);

    if (confirm) {
        QTRY_COMPARE(texts(list(0)), QStringList{QStringLiteral("second")});
        QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("first"))));
        QCOMPARE(list(0)->currentRow(), 0);
        QCOMPARE(current_name(), QStringLiteral("second"));
        // The deleted content's workspace goes with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!doomed_workspace);
        QCOMPARE(stack()->built_workspaces(),
                 std::vector<ContentGeneratorWidget*>{window->current_workspace()});
    } else {
        // A short wait lets the No answer be handled before checking that nothing changed.
        QTest::qWait(50); // the answer is handled
        QCOMPARE(list(0)->count(), 2);
        QVERIFY(QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("first"))));
        QCOMPARE(window->current_workspace(), doomed_workspace.data());
        QCOMPARE(current_name(), QStringLiteral("first"));
    }
}

// The contents folder was replaced by a link: the document cannot be deleted
// through it, and the entry, its workspace and the file must all stay.
void TestContentList::refused_delete_keeps_the_entry() {
    // The folder is moved to a temporary directory and a symbolic link is left at its old path.
    // Two answers are queued: Yes for the question and Ok for the failure notice that follows it.
    write_content(QStringLiteral("article"), QStringLiteral("first"));
    write_content(QStringLiteral("article"), QStringLiteral("second")); // Delete needs two entries
    const QString folder = QFileInfo(content_path(QStringLiteral("article"), QStringLiteral("first"))).path();
    QTemporaryDir elsewhere;
    const QString moved = elsewhere.filePath(QStringLiteral("contents"));
    QVERIFY(QDir().rename(folder, moved));
    QVERIFY(QFile::link(moved, folder));
    open_window();
    const int doomed = list(0)->row_named(QStringLiteral("first"));
    QVERIFY(doomed >= 0);
    list(0)->setCurrentRow(doomed);
    const QPointer<ContentGeneratorWidget> kept = window->current_workspace();

    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    trigger(list(0), doomed, QStringLiteral("Delete"));
    std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    // At trigger time only the question is shown; the notice appears after its answer is handled,
    // so the count is polled with QTRY before taking it.
    QCOMPARE(shown.size(), size_t(1)); // the question; the notice follows its answer
    QCOMPARE(shown[0].text, CommonListWidget::DELETE_QUESTION);
    QTRY_COMPARE(ContentMessageBox::test_shown_count(), 1);
    shown = ContentMessageBox::take_test_shown();
    // Only the message's start is fixed; the full text is printed if the check fails.
    QVERIFY2(shown[0].text.startsWith(QStringLiteral("The content first could not be deleted: ")),
             qPrintable(shown[0].text));
    // The document must still be in the link's target folder, and list, workspace and current
    // entry must all be unchanged.
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/first.json")));
    QCOMPARE(texts(list(0)), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(kept);
    QCOMPARE(window->current_workspace(), kept.data());
    QCOMPARE(current_name(), QStringLiteral("first"));
    // QFile::remove deletes the link itself; the moved folder is removed with the QTemporaryDir
    // when the test ends.
    QFile::remove(folder);
}

void TestContentList::clear_asks_first_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes clears") << true;
    QTest::newRow("no keeps") << false;
}

// A title is typed first, so Clear has something to empty.
void TestContentList::clear_asks_first() {
    QFETCH(bool, confirm);
    open_window();
    ContentGeneratorWidget* workspace = window->current_workspace();
    title_editor(workspace)->setText(QStringLiteral("A title"));

    ContentMessageBox::queue_test_answer(confirm ? QMessageBox::Yes : QMessageBox::No);
    trigger(list(0), 0, QStringLiteral("Clear"));
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].text, CommonListWidget::CLEAR_QUESTION);
    // Clearing runs after the answer is handled, hence QTRY. On Yes the editor is emptied and the
    // stored title placeholder becomes a null Json; on No both keep "A title".
    QTRY_COMPARE(title_editor(workspace)->text(), confirm ? QString() : QStringLiteral("A title"));
    QCOMPARE(workspace->content_widget->_placeholders["title"], confirm ? Json() : Json("A title"));
}

// An empty target_conf gives the notice instead of the question; with a conf set, the question
// names the target and the conf.
void TestContentList::publish_needs_target_conf_data() {
    QTest::addColumn<QString>("target_conf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no configuration") << QString() << CommonListWidget::NO_TARGET_NOTICE;
    QTest::newRow("configuration set") << QStringLiteral("my site")
                                       << QStringLiteral("You are about to publish the content to wordpress "
                                                         "using the conf my site . Are you sure you want to "
                                                         "proceed?");
}

// The document is read after the window opens, so any save made while opening is part of the
// baseline; answering No must then leave the file exactly as it was.
void TestContentList::publish_needs_target_conf() {
    QFETCH(QString, target_conf);
    QFETCH(QString, expected);
    Json targets = Json::object();
    targets["target_name"] = "wordpress";
    targets["target_conf"] = to_std(target_conf);
    write_content(QStringLiteral("article"), QStringLiteral("post"), targets);
    open_window();
    const Json before = read_content(QStringLiteral("article"), QStringLiteral("post"));

    ContentMessageBox::queue_test_answer(QMessageBox::No);
    trigger(list(0), 0, QStringLiteral("Publish"));
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].text, expected);
    QTest::qWait(50); // the answer is handled
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("post")), before);
}

// A user template "fr" is written before the window opens; only content "b" names it. Selecting
// "b" then "a" checks that the options change back, not merely that they were set once.
void TestContentList::selecting_applies_the_content_template() {
    Json french = shipped_template("Formal", "French", true);
    french["name"] = "fr";
    QDir().mkpath(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/templates"));
    write_json_path(USER_HOME_APP_DIRECTORY() + QStringLiteral("/article/templates/fr.json"), french);
    Json uses_french = Json::object();
    uses_french["current_template"] = "fr";
    write_content(QStringLiteral("article"), QStringLiteral("a"));
    write_content(QStringLiteral("article"), QStringLiteral("b"), uses_french);
    open_window();
    PromptConfiguratorWidget* options = window->prompt_configurator_widget;

    list(0)->setCurrentRow(list(0)->row_named(QStringLiteral("b")));
    // The template built from Formal, French and true must show French, Formal and seo checked.
    QCOMPARE(options->language->currentText(), QStringLiteral("French"));
    QCOMPARE(options->style->currentText(), QStringLiteral("Formal"));
    QVERIFY(options->seo->isChecked());

    list(0)->setCurrentRow(list(0)->row_named(QStringLiteral("a")));
    // Content "a" names no template of its own here and shows English, Serious and seo off.
    QCOMPARE(options->language->currentText(), QStringLiteral("English"));
    QCOMPARE(options->style->currentText(), QStringLiteral("Serious"));
    QVERIFY(!options->seo->isChecked());
}

// The combo lists the two types in order, and each type's list keeps its own current entry.
void TestContentList::switching_type_shows_its_selected_content() {
    write_content(QStringLiteral("article"), QStringLiteral("story"));
    write_content(QStringLiteral("memo"), QStringLiteral("m1"));
    write_content(QStringLiteral("memo"), QStringLiteral("m2"));
    open_window();
    auto* combo = window->content_manager->content_list_widget->contentsCombo;
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("article"));
    QCOMPARE(combo->itemText(1), QStringLiteral("memo"));
    ContentGeneratorWidget* story = window->current_workspace();
    QCOMPARE(current_name(), QStringLiteral("story"));

    choose_type(1);
    QCOMPARE(window->content_manager->content_list_widget->current_list(), list(1));
    QCOMPARE(current_name(), list(1)->text(list(1)->currentRow()));
    QCOMPARE(window->current_workspace()->session()->document().value("content_type", Json()), Json("memo"));
    // Selecting in the second type's list shows that content.
    list(1)->setCurrentRow(1);
    QCOMPARE(current_name(), list(1)->text(1));

    choose_type(0);
    // Returning to the first type shows the same workspace object as before, not a rebuilt one.
    QCOMPARE(window->current_workspace(), story);
}

// Only the first type gains an untitled content at first start, so the second type starts empty
// and shows no workspace.
void TestContentList::empty_type_shows_no_workspace_until_added() {
    open_window();
    choose_type(1);
    QVERIFY(!window->current_workspace());
    // The tool bar has nothing to act on.
    window->toolbar_widget->save_button->click();
    QCOMPARE(QDir(contents_dir(QStringLiteral("memo"))).entryList(QDir::Files).size(), 0);

    window->content_manager->content_list_widget->plus_push_button->click();
    QCOMPARE(texts(list(1)), QStringList{QStringLiteral("untitled")});
    QCOMPARE(list(1)->currentRow(), 0);
    QCOMPARE(current_name(), QStringLiteral("untitled"));
    const Json created = read_content(QStringLiteral("memo"), QStringLiteral("untitled"));
    QCOMPARE(created["content_type"], Json("memo"));
    QCOMPARE(created["generate_title"], Json(true));
    // The memo default document has generate_title but no generate_body, unlike the article
    // default in first_start_adds_untitled.
    QVERIFY(!created.contains("generate_body"));
    QCOMPARE(window->current_workspace()->content.get(), list(1)->content(0).get());
}

// Rename and delete must work the same in the second type's list and leave the first type alone.
void TestContentList::second_type_renames_and_deletes() {
    write_content(QStringLiteral("article"), QStringLiteral("story"));
    write_content(QStringLiteral("memo"), QStringLiteral("m1"));
    write_content(QStringLiteral("memo"), QStringLiteral("m2"));
    open_window();
    choose_type(1);
    CommonListWidget* memos = list(1);

    rename_through_editor(memos, memos->row_named(QStringLiteral("m1")), QStringLiteral("memo one"));
    QVERIFY(QFileInfo::exists(content_path(QStringLiteral("memo"), QStringLiteral("memo one"))));
    QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("memo"), QStringLiteral("m1"))));

    const int doomed = memos->row_named(QStringLiteral("m2"));
    memos->setCurrentRow(doomed);
    ContentMessageBox::queue_test_answer(QMessageBox::Yes);
    trigger(memos, doomed, QStringLiteral("Delete"));
    // The delete is answered Yes and completes after the answer is handled, so the file's removal
    // is polled; the remaining "memo one" then becomes current.
    QTRY_VERIFY(!QFileInfo::exists(content_path(QStringLiteral("memo"), QStringLiteral("m2"))));
    QCOMPARE(current_name(), QStringLiteral("memo one"));
    QCOMPARE(texts(memos), QStringList{QStringLiteral("memo one")});
    // The first type's content is untouched.
    choose_type(0);
    QCOMPARE(current_name(), QStringLiteral("story"));
}

// Storing a remote id through the session must switch that entry's icon at once, without a save or
// reload, and leave the other entry's icon as it was.
void TestContentList::publishing_marks_the_entry_at_once() {
    write_content(QStringLiteral("article"), QStringLiteral("a"));
    write_content(QStringLiteral("article"), QStringLiteral("b"));
    open_window();
    const int row = list(0)->row_named(QStringLiteral("b"));
    list(0)->setCurrentRow(row);
    QCOMPARE(list(0)->icon(row).cacheKey(), Icons::get().note.cacheKey());
    window->current_workspace()->session()->store_remote_id(7);
    QCOMPARE(list(0)->icon(row).cacheKey(), Icons::get().note_on.cacheKey());
    QCOMPARE(list(0)->icon(list(0)->row_named(QStringLiteral("a"))).cacheKey(), Icons::get().note.cacheKey());
}

// One row edits an element's text, the other the prompt's topic, so both kinds of edit are checked
// for surviving a release.
void TestContentList::released_workspaces_keep_their_edits_data() {
    QTest::addColumn<QString>("edited");
    QTest::newRow("element text") << QStringLiteral("title");
    QTest::newRow("topic") << QStringLiteral("topic");
}

// More contents are opened than workspaces are kept: the first one's workspace
// is released, and its unsaved edits are there when it is shown again.
void TestContentList::released_workspaces_keep_their_edits() {
    QFETCH(QString, edited);
    for (int i = 0; i < 5; ++i)
        write_content(QStringLiteral("article"), QStringLiteral("c%1").arg(i));
    open_window();
    // Capacity is set after opening, so only the release of workspaces built afterwards is
    // checked. The edit made next is unsaved, as has_unsaved_changes confirms.
    stack()->set_capacity(3);
    CommonListWidget* l = list(0);
    l->setCurrentRow(0);
    const QString first = l->text(0);
    const QPointer<ContentGeneratorWidget> workspace = window->current_workspace();
    const QString text = QStringLiteral("Kept through the release");
    if (edited == QLatin1String("title"))
        title_editor(workspace)->setText(text);
    else
        workspace->current_prompt_widget()->topic->setPlainText(text);
    QVERIFY(workspace->has_unsaved_changes());

    // Visiting rows 1 to 4 builds four more workspaces; the count must never exceed 3, so older
    // ones are released along the way.
    for (int row = 1; row < l->count(); ++row) {
        l->setCurrentRow(row);
        QCOMPARE(current_name(), l->text(row));
        QVERIFY(stack()->built_count() <= 3);
    }
    QCOMPARE(stack()->built_count(), 3);
    // Released workspaces may go through deleteLater, so deferred deletes are flushed before
    // checking that the first one is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!workspace);

    // Showing the first content again builds it anew and still keeps the count at 3. The rebuilt
    // workspace shares the list entry's content object and shows the edit, yet reports no unsaved
    // changes.
    l->setCurrentRow(0);
    QCOMPARE(stack()->built_count(), 3);
    ContentGeneratorWidget* reopened = window->current_workspace();
    QCOMPARE(reopened->content->filename, first);
    QCOMPARE(reopened->content.get(), l->content(0).get());
    if (edited == QLatin1String("title"))
        QCOMPARE(title_editor(reopened)->text(), text);
    else
        QCOMPARE(reopened->current_prompt_widget()->topic->toPlainText(), text);
    QVERIFY(!reopened->has_unsaved_changes());
}

// The list takes focus so the key presses reach it: Down moves from row 0 to 1 and End to the last
// row, each showing that row's content.
void TestContentList::keyboard_moves_between_contents() {
    for (const char* name : {"one", "two", "three"})
        write_content(QStringLiteral("article"), QString::fromLatin1(name));
    open_window();
    CommonListWidget* l = list(0);
    l->setFocus();
    QCOMPARE(l->currentRow(), 0);
    QTest::keyClick(l, Qt::Key_Down);
    QCOMPARE(l->currentRow(), 1);
    QCOMPARE(current_name(), l->text(1));
    QTest::keyClick(l, Qt::Key_End);
    QCOMPARE(current_name(), l->text(2));
    // The rows speak their names to assistive tools.
    QCOMPARE(l->contents()->index(2).data().toString(), l->text(2));
}

// QTEST_MAIN builds the application object and runs the slots. The moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestContentList)
#include "test_content_list.moc"
