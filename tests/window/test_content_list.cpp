// The content list beside the workspaces: listing, adding, renaming, deleting,
// the context menu and switching between content types.
#include "WindowFixture.h"

#include "gui/common/Icons.h"
#include "gui/contents/CommonListItemWidget.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/contents/ContentTypeStackedWidget.h"
#include "gui/window/MainWindow.h"
#include "gui/window/ToolBarWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "storage/ContentManager.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"
#include "workspace/ContentSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace window_fixture;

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

  private:
    MainWindow* open_window();
    CommonListWidget* list(int type) const {
        return window->content_manager->content_list_widget->list(type);
    }
    ContentTypeStackedWidget* stack() const { return window->content_manager->content_stacked_widgets; }
    QListWidgetItem* entry_named(CommonListWidget* l, const QString& name) const;
    QStringList texts(CommonListWidget* l) const;
    QString current_name() const;
    void choose_type(int index);
    void rename_through_editor(CommonListWidget* l, QListWidgetItem* item, const QString& text);
    void trigger(CommonListWidget* l, QListWidgetItem* item, const QString& action_text);
    QLineEdit* title_editor(ContentGeneratorWidget* workspace) const;

    std::unique_ptr<Resources> resources;
    std::unique_ptr<MainWindow> window;
};

void TestContentList::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
}

void TestContentList::init() {
    remove_documents();
}

void TestContentList::cleanup() {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

MainWindow* TestContentList::open_window() {
    window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("main window not active");
    return window.get();
}

QListWidgetItem* TestContentList::entry_named(CommonListWidget* l, const QString& name) const {
    const auto found = l->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

QStringList TestContentList::texts(CommonListWidget* l) const {
    QStringList names;
    for (int i = 0; i < l->count(); ++i)
        names << l->item(i)->text();
    return names;
}

QString TestContentList::current_name() const {
    ContentGeneratorWidget* workspace = window->current_workspace();
    return workspace ? workspace->content->filename : QString();
}

void TestContentList::choose_type(int index) {
    window->content_manager->content_list_widget->contentsCombo->setCurrentIndex(index);
}

void TestContentList::rename_through_editor(CommonListWidget* l, QListWidgetItem* item, const QString& text) {
    // A real double click: the first click of it, then the second.
    const QPoint centre = l->visualItemRect(item).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, centre);
    QVERIFY(l->line_edit);
    QCOMPARE(l->line_edit->text(), item->text());
    QVERIFY(!l->line_edit->accessibleName().isEmpty());
    l->line_edit->setText(text);
    QTest::keyClick(l->line_edit, Qt::Key_Return);
    QVERIFY(!l->line_edit);
}

void TestContentList::trigger(CommonListWidget* l, QListWidgetItem* item, const QString& action_text) {
    std::unique_ptr<QMenu> menu(l->create_context_menu(static_cast<CommonListItemWidget*>(item)));
    for (QAction* action : menu->actions()) {
        if (action->text() == action_text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no action ") + action_text));
}

QLineEdit* TestContentList::title_editor(ContentGeneratorWidget* workspace) const {
    return qobject_cast<QLineEdit*>(workspace->content_widget->editor(QStringLiteral("title")));
}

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
    QCOMPARE(json_qstring(created["content_id"]).size(), 36);
    // Only the first type gains a content.
    QCOMPARE(list(1)->count(), 0);
    QVERIFY(!QFileInfo::exists(contents_dir(QStringLiteral("memo")) + QStringLiteral("/untitled.json")));
}

void TestContentList::listed_contents_show_published_icon() {
    Json published = Json::object();
    published["remote_id"] = 42;
    write_content(QStringLiteral("article"), QStringLiteral("live"), published);
    write_content(QStringLiteral("article"), QStringLiteral("draft"));
    open_window();

    QStringList names = texts(list(0));
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("draft"), QStringLiteral("live")}));
    QCOMPARE(entry_named(list(0), QStringLiteral("live"))->icon().cacheKey(),
             Icons::get().note_on.cacheKey());
    QCOMPARE(entry_named(list(0), QStringLiteral("draft"))->icon().cacheKey(), Icons::get().note.cacheKey());
    // The first entry is current and its workspace shown; no untitled is added.
    QCOMPARE(current_name(), list(0)->item(0)->text());
    QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("untitled"))));
}

void TestContentList::only_the_shown_workspace_is_built() {
    for (const char* name : {"one", "two", "three"})
        write_content(QStringLiteral("article"), QString::fromLatin1(name));
    write_content(QStringLiteral("memo"), QStringLiteral("note"));
    open_window();
    QCOMPARE(stack()->count(), 4);
    int built = 0;
    for (int i = 0; i < stack()->count(); ++i)
        built += stack()->is_built(i) ? 1 : 0;
    QCOMPARE(built, 1);

    // Selecting another entry builds its workspace from its document.
    list(0)->setCurrentRow(2);
    const QString name = list(0)->item(2)->text();
    QCOMPARE(current_name(), name);
    QCOMPARE(window->current_workspace()->session()->document().value("content_type", Json()),
             Json("article"));
    QCOMPARE(stack()->stacked_content_generator->currentWidget(), window->current_workspace());
}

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

void TestContentList::item_uniqueness() {
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    ContentTypeStackedWidget workspaces;
    CommonListWidget l(QStringLiteral("article"), &workspaces);
    l.addItems(entries);
    QCOMPARE(l.item_uniqueness(QStringLiteral("untitled")), expected);
}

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
    QCOMPARE(list(0)->currentRow(), 0);
    QCOMPARE(stack()->count(), 4);
    // The entry and the workspace share one document object.
    auto* added = static_cast<CommonListItemWidget*>(list(0)->item(3));
    QCOMPARE(added->additional_data.content.get(), window->current_workspace()->content.get());
}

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

void TestContentList::rename() {
    QFETCH(QString, text);
    QFETCH(QString, expected_entry);
    QFETCH(QString, expected_warning);
    write_content(QStringLiteral("article"), QStringLiteral("untitled"));
    Json other = Json::object();
    other["title"] = "keep me";
    write_content(QStringLiteral("article"), QStringLiteral("other"), other);
    open_window();
    QListWidgetItem* item = entry_named(list(0), QStringLiteral("untitled"));
    const Json before = read_content(QStringLiteral("article"), QStringLiteral("untitled"));

    QString warning;
    if (!expected_warning.isEmpty())
        ModalDriver::answer_next_message(QMessageBox::Ok, &warning);
    rename_through_editor(list(0), item, text);
    QTRY_COMPARE(warning, expected_warning);

    QCOMPARE(item->text(), expected_entry);
    QCOMPARE(read_content(QStringLiteral("article"), expected_entry), before);
    if (expected_entry != QLatin1String("untitled"))
        QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("untitled"))));
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("other"))["title"], Json("keep me"));
    QCOMPARE(list(0)->count(), 2);
}

void TestContentList::rename_is_seen_by_later_saves() {
    open_window();
    rename_through_editor(list(0), list(0)->item(0), QStringLiteral("renamed"));
    window->toolbar_widget->save_button->click();
    QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("untitled"))));
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("renamed"))["content_name"],
             Json("renamed"));
}

void TestContentList::context_menu_actions_data() {
    QTest::addColumn<int>("contents");
    QTest::addColumn<QStringList>("actions");
    const QStringList common{QStringLiteral("Clear"), QStringLiteral("Save"), QStringLiteral("Export"),
                             QStringLiteral("Publish")};
    QTest::newRow("single entry") << 1 << common;
    QTest::newRow("two entries") << 2 << (QStringList{QStringLiteral("Delete")} + common);
}

void TestContentList::context_menu_actions() {
    QFETCH(int, contents);
    QFETCH(QStringList, actions);
    for (int i = 0; i < contents; ++i)
        write_content(QStringLiteral("article"), QStringLiteral("c%1").arg(i));
    open_window();
    std::unique_ptr<QMenu> menu(list(0)->create_context_menu(list(0)->entry(0)));
    QStringList seen;
    for (QAction* action : menu->actions()) {
        seen << action->text();
        QVERIFY(!action->icon().isNull());
    }
    QCOMPARE(seen, actions);
}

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
    l->show_context_menu(l->visualItemRect(l->item(0)).center());
    QCOMPARE(shown.value(0), QStringLiteral("Clear"));

    shown.clear();
    QTimer::singleShot(200, close_popup);
    l->show_context_menu(QPoint(5, l->viewport()->height() - 5)); // below the only entry
    QTest::qWait(300);
    QVERIFY(shown.isEmpty());
}

void TestContentList::delete_answers_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes deletes") << true;
    QTest::newRow("no keeps") << false;
}

void TestContentList::delete_answers() {
    QFETCH(bool, confirm);
    write_content(QStringLiteral("article"), QStringLiteral("first"));
    write_content(QStringLiteral("article"), QStringLiteral("second"));
    open_window();
    QListWidgetItem* doomed = entry_named(list(0), QStringLiteral("first"));
    list(0)->setCurrentItem(doomed);
    QCOMPARE(current_name(), QStringLiteral("first"));

    QString question;
    ModalDriver::answer_next_message(confirm ? QMessageBox::Yes : QMessageBox::No, &question);
    trigger(list(0), doomed, QStringLiteral("Delete"));
    QCOMPARE(question, CommonListWidget::DELETE_QUESTION);

    if (confirm) {
        QCOMPARE(texts(list(0)), QStringList{QStringLiteral("second")});
        QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("first"))));
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(list(0)->currentRow(), 0);
        QCOMPARE(current_name(), QStringLiteral("second"));
    } else {
        QCOMPARE(list(0)->count(), 2);
        QVERIFY(QFileInfo::exists(content_path(QStringLiteral("article"), QStringLiteral("first"))));
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(current_name(), QStringLiteral("first"));
    }
}

// The contents folder was replaced by a link: the document cannot be deleted
// through it, and the entry, its workspace and the file must all stay.
void TestContentList::refused_delete_keeps_the_entry() {
    write_content(QStringLiteral("article"), QStringLiteral("first"));
    write_content(QStringLiteral("article"), QStringLiteral("second")); // Delete needs two entries
    const QString folder = QFileInfo(content_path(QStringLiteral("article"), QStringLiteral("first"))).path();
    QTemporaryDir elsewhere;
    const QString moved = elsewhere.filePath(QStringLiteral("contents"));
    QVERIFY(QDir().rename(folder, moved));
    QVERIFY(QFile::link(moved, folder));
    open_window();
    QListWidgetItem* doomed = entry_named(list(0), QStringLiteral("first"));
    QVERIFY(doomed);
    list(0)->setCurrentItem(doomed);

    QStringList seen;
    ModalDriver::answer_messages({QMessageBox::Yes, QMessageBox::Ok}, &seen);
    trigger(list(0), doomed, QStringLiteral("Delete"));
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen.at(1).startsWith(QStringLiteral("The content first could not be deleted: ")),
             qPrintable(seen.at(1)));
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/first.json")));
    QCOMPARE(texts(list(0)), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(stack()->count(), 2);
    QCOMPARE(current_name(), QStringLiteral("first"));
    QFile::remove(folder);
}

void TestContentList::clear_asks_first_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes clears") << true;
    QTest::newRow("no keeps") << false;
}

void TestContentList::clear_asks_first() {
    QFETCH(bool, confirm);
    open_window();
    ContentGeneratorWidget* workspace = window->current_workspace();
    title_editor(workspace)->setText(QStringLiteral("A title"));

    QString question;
    ModalDriver::answer_next_message(confirm ? QMessageBox::Yes : QMessageBox::No, &question);
    trigger(list(0), list(0)->item(0), QStringLiteral("Clear"));
    QCOMPARE(question, CommonListWidget::CLEAR_QUESTION);
    QCOMPARE(title_editor(workspace)->text(), confirm ? QString() : QStringLiteral("A title"));
    QCOMPARE(workspace->content_widget->_placeholders["title"], confirm ? Json() : Json("A title"));
}

void TestContentList::publish_needs_target_conf_data() {
    QTest::addColumn<QString>("target_conf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no configuration") << QString() << CommonListWidget::NO_TARGET_NOTICE;
    QTest::newRow("configuration set") << QStringLiteral("my site")
                                       << QStringLiteral("You are about to publish the content to wordpress "
                                                         "using the conf my site . Are you sure you want to "
                                                         "proceed?");
}

void TestContentList::publish_needs_target_conf() {
    QFETCH(QString, target_conf);
    QFETCH(QString, expected);
    Json targets = Json::object();
    targets["target_name"] = "wordpress";
    targets["target_conf"] = to_std(target_conf);
    write_content(QStringLiteral("article"), QStringLiteral("post"), targets);
    open_window();
    const Json before = read_content(QStringLiteral("article"), QStringLiteral("post"));

    QString seen;
    ModalDriver::answer_next_message(QMessageBox::No, &seen);
    trigger(list(0), list(0)->item(0), QStringLiteral("Publish"));
    QCOMPARE(seen, expected);
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("post")), before);
}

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

    list(0)->setCurrentItem(entry_named(list(0), QStringLiteral("b")));
    QCOMPARE(options->language->currentText(), QStringLiteral("French"));
    QCOMPARE(options->style->currentText(), QStringLiteral("Formal"));
    QVERIFY(options->seo->isChecked());

    list(0)->setCurrentItem(entry_named(list(0), QStringLiteral("a")));
    QCOMPARE(options->language->currentText(), QStringLiteral("English"));
    QCOMPARE(options->style->currentText(), QStringLiteral("Serious"));
    QVERIFY(!options->seo->isChecked());
}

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
    QCOMPARE(current_name(), list(1)->currentItem()->text());
    QCOMPARE(window->current_workspace()->session()->document().value("content_type", Json()), Json("memo"));
    // Selecting in the second type's list shows that content.
    list(1)->setCurrentRow(1);
    QCOMPARE(current_name(), list(1)->item(1)->text());

    choose_type(0);
    QCOMPARE(window->current_workspace(), story);
}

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
    QVERIFY(!created.contains("generate_body"));
    QCOMPARE(window->current_workspace()->content.get(), list(1)->entry(0)->additional_data.content.get());
}

void TestContentList::second_type_renames_and_deletes() {
    write_content(QStringLiteral("article"), QStringLiteral("story"));
    write_content(QStringLiteral("memo"), QStringLiteral("m1"));
    write_content(QStringLiteral("memo"), QStringLiteral("m2"));
    open_window();
    choose_type(1);
    CommonListWidget* memos = list(1);

    rename_through_editor(memos, entry_named(memos, QStringLiteral("m1")), QStringLiteral("memo one"));
    QVERIFY(QFileInfo::exists(content_path(QStringLiteral("memo"), QStringLiteral("memo one"))));
    QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("memo"), QStringLiteral("m1"))));

    QListWidgetItem* doomed = entry_named(memos, QStringLiteral("m2"));
    memos->setCurrentItem(doomed);
    ModalDriver::answer_next_message(QMessageBox::Yes);
    trigger(memos, doomed, QStringLiteral("Delete"));
    QVERIFY(!QFileInfo::exists(content_path(QStringLiteral("memo"), QStringLiteral("m2"))));
    QCOMPARE(current_name(), QStringLiteral("memo one"));
    QCOMPARE(stack()->count(), 2);
    // The first type's content is untouched.
    choose_type(0);
    QCOMPARE(current_name(), QStringLiteral("story"));
}

QTEST_MAIN(TestContentList)
#include "test_content_list.moc"
