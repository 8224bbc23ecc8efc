// The main window: its frame (tool bar, menus, status bar, about box), the tool
// bar acting on the current workspace, and the start-up choice of window.
#include "WindowFixture.h"

#include "app/Startup.h"
#include "core/Settings.h"
#include "fakes/FakeOpenAiServer.h"
#include "gui/bulk/BulkRunControls.h"
#include "gui/bulk/BulkWindow.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/window/MainWindow.h"
#include "gui/window/ToolBarWidget.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/ContentWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "support/ModalDriver.h"
#include "support/TestEnvironment.h"
#include "workspace/BulkCsvImport.h"
#include "workspace/BulkQueueModel.h"
#include "workspace/BulkRun.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

using namespace window_fixture;

class TestMainWindow : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void frame_and_tool_bar();
    void menus_data();
    void menus();
    void purpose_status_tip();
    void about_box_offers_only_ok();
    void tool_bar_acts_on_current_workspace_data();
    void tool_bar_acts_on_current_workspace();
    void status_widget_is_replaced();
    void every_control_has_an_accessible_name();
    void first_window_follows_stored_key_data();
    void first_window_follows_stored_key();
    void closing_asks_about_unsaved_edits_data();
    void closing_asks_about_unsaved_edits();
    void closing_during_a_bulk_run_asks_first();

  private:
    MainWindow* open_window();
    int entry(const QString& name) const;

    std::unique_ptr<Resources> resources;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
}

void TestMainWindow::init() {
    remove_documents();
}

void TestMainWindow::cleanup() {
    ContentMessageBox::clear_test_answers();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

MainWindow* TestMainWindow::open_window() {
    window = std::make_unique<MainWindow>();
    window->show();
    return window.get();
}

int TestMainWindow::entry(const QString& name) const {
    return window->content_manager->content_list_widget->list(0)->row_named(name);
}

void TestMainWindow::frame_and_tool_bar() {
    open_window();
    QCOMPARE(window->windowTitle(), QStringLiteral("Quillory"));
    QCOMPARE(window->minimumWidth(), 1200);
    QCOMPARE(window->centralWidget()->layout()->itemAt(0)->widget(), window->content_manager);

    const auto bars = window->findChildren<QToolBar*>();
    QCOMPARE(bars.size(), 1);
    QCOMPARE(bars.first()->windowTitle(), QStringLiteral("actions"));
    QCOMPARE(window->toolbar_widget->parentWidget(), bars.first());
    QCOMPARE(window->prompt_configurator_widget->parentWidget(), bars.first());
    // The tool bar's widgets, in order: the buttons, then the generation options.
    QCOMPARE(bars.first()->widgetForAction(bars.first()->actions().value(0)), window->toolbar_widget);
    QCOMPARE(bars.first()->widgetForAction(bars.first()->actions().value(1)),
             window->prompt_configurator_widget);

    QCOMPARE(window->toolbar_widget->property("class").toString(), QStringLiteral("big_button"));
    QStringList texts;
    for (QPushButton* button : window->toolbar_widget->findChildren<QPushButton*>()) {
        texts << button->text();
        QVERIFY(!button->icon().isNull());
    }
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Generate"), QStringLiteral("Clear"), QStringLiteral("Save"),
                          QStringLiteral("Export"), QStringLiteral("Publish"), QStringLiteral("Bulk")}));
}

void TestMainWindow::menus_data() {
    QTest::addColumn<int>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("tips");
    QTest::newRow("settings") << 0 << QStringLiteral("&Settings")
                              << QStringList{QStringLiteral("&Edit settings")}
                              << QStringList{QStringLiteral("Edit settings")};
    QTest::newRow("templates") << 1 << QStringLiteral("&Templates")
                               << QStringList{QStringLiteral("&Add Template"), QString(),
                                              QStringLiteral("&Select Template")}
                               << QStringList{QStringLiteral("create template"), QString(),
                                              QStringLiteral("Select template")};
    QTest::newRow("targets") << 2 << QStringLiteral("&Targets")
                             << QStringList{QStringLiteral("&Add target"), QString(),
                                            QStringLiteral("&Select target")}
                             << QStringList{QStringLiteral("Add target"), QString(),
                                            QStringLiteral("Select target")};
    QTest::newRow("bulk") << 3 << QStringLiteral("&Bulk") << QStringList{QStringLiteral("&Bulk run…")}
                          << QStringList{QStringLiteral("Write many topics in the background")};
    QTest::newRow("help") << 4 << QStringLiteral("&Help")
                          << QStringList{QStringLiteral("&Purpose"), QString(), QStringLiteral("&Usage")}
                          << QStringList{QStringLiteral("Quillory purpose"), QString(),
                                         QStringLiteral("OpenAI usage")};
}

void TestMainWindow::menus() {
    QFETCH(int, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, tips);
    open_window();
    // Menus, with a separator after Templates, after Targets and after Bulk.
    QList<QMenu*> menus;
    QStringList bar_layout;
    for (QAction* action : window->menuBar()->actions()) {
        bar_layout << (action->isSeparator() ? QStringLiteral("|") : action->text());
        if (action->menu())
            menus << action->menu();
    }
    QCOMPARE(bar_layout,
             (QStringList{QStringLiteral("&Settings"), QStringLiteral("&Templates"), QStringLiteral("|"),
                          QStringLiteral("&Targets"), QStringLiteral("|"), QStringLiteral("&Bulk"),
                          QStringLiteral("|"), QStringLiteral("&Help")}));

    QCOMPARE(menus.value(menu)->title(), title);
    QStringList seen_texts;
    QStringList seen_tips;
    for (QAction* action : menus.value(menu)->actions()) {
        seen_texts << action->text();
        seen_tips << action->statusTip();
        if (!action->isSeparator())
            QCOMPARE(action->parent(), window.get());
    }
    QCOMPARE(seen_texts, actions);
    QCOMPARE(seen_tips, tips);
}

void TestMainWindow::purpose_status_tip() {
    open_window();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->help_menu->popup(window->mapToGlobal(QPoint(40, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(window->help_menu));
    window->help_menu->setActiveAction(window->about_action);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Quillory purpose"));
    window->help_menu->close();
}

void TestMainWindow::about_box_offers_only_ok() {
    open_window();
    ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    window->about_action->trigger();
    const std::vector<ContentMessageBox::Shown> shown = ContentMessageBox::take_test_shown();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(shown[0].title, QStringLiteral("About"));
    QCOMPARE(shown[0].icon, QMessageBox::Information);
    const QString text = shown[0].text;
    QCOMPARE(text, MainWindow::about_text());
    QVERIFY(text.startsWith(QStringLiteral("\n        Quillory is a free content generation software")));
    QVERIFY(text.endsWith(QStringLiteral("optimized for publication.\n        ")));
    QCOMPARE(text.count(QStringLiteral("\n\n")), 2);
}

void TestMainWindow::tool_bar_acts_on_current_workspace_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Generate") << QStringLiteral("generate_button");
    QTest::newRow("Clear") << QStringLiteral("clear_button");
    QTest::newRow("Save") << QStringLiteral("save_button");
    QTest::newRow("Export") << QStringLiteral("export_button");
}

void TestMainWindow::tool_bar_acts_on_current_workspace() {
    QFETCH(QString, button);
    write_content(QStringLiteral("article"), QStringLiteral("a"));
    write_content(QStringLiteral("article"), QStringLiteral("b"));
    open_window();
    CommonListWidget* list = window->content_manager->content_list_widget->list(0);
    // Give a a topic and a title, then show b, which has neither.
    list->setCurrentRow(entry(QStringLiteral("a")));
    ContentGeneratorWidget* a = window->current_workspace();
    a->current_prompt_widget()->topic->setPlainText(QStringLiteral("tea"));
    qobject_cast<QLineEdit*>(a->content_widget->editor(QStringLiteral("title")))
        ->setText(QStringLiteral("Tea"));
    list->setCurrentRow(entry(QStringLiteral("b")));
    ContentGeneratorWidget* b = window->current_workspace();
    QVERIFY(a != b);
    const Json a_before = read_content(QStringLiteral("article"), QStringLiteral("a"));

    QString message;
    const bool warns = button == QLatin1String("generate_button") || button == QLatin1String("export_button");
    if (warns)
        ContentMessageBox::queue_test_answer(QMessageBox::Ok);
    window->toolbar_widget->findChild<QPushButton*>(button)->click();
    if (warns) {
        // The warning opens without holding the window; it is answered from the event loop.
        QTRY_COMPARE(ContentMessageBox::test_shown_count(), 1);
        message = ContentMessageBox::take_test_shown().front().text;
    }

    if (button == QLatin1String("generate_button"))
        QCOMPARE(message,
                 QStringLiteral("In order to generate content, please ensure that you provide a topic for "
                                "the field."));
    if (button == QLatin1String("export_button"))
        QCOMPARE(message, QStringLiteral("In order to export content, please ensure that content exist."));
    if (button == QLatin1String("save_button"))
        QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("b"))["content_name"], Json("b"));
    // a is never touched.
    QCOMPARE(read_content(QStringLiteral("article"), QStringLiteral("a")), a_before);
    QCOMPARE(a->content_widget->_placeholders["title"], Json("Tea"));

    if (button == QLatin1String("clear_button")) {
        // Clear acts on a once a is current, without asking.
        list->setCurrentRow(entry(QStringLiteral("a")));
        window->toolbar_widget->clear_button->click();
        QCOMPARE(a->content_widget->_placeholders["title"], Json());
    }
}

void TestMainWindow::status_widget_is_replaced() {
    write_content(QStringLiteral("article"), QStringLiteral("a"));
    write_content(QStringLiteral("article"), QStringLiteral("b"));
    open_window();
    QPointer<QWidget> first = window->status_bar_widget;
    QVERIFY(first);
    QCOMPARE(first->parentWidget(), window->statusBar());
    // Selecting another content rebuilds the status widget.
    CommonListWidget* list = window->content_manager->content_list_widget->list(0);
    list->setCurrentRow(1);
    QVERIFY(window->status_bar_widget != first.data());
    QCOMPARE(window->status_bar_widget->parentWidget(), window->statusBar());
    // The former widgets are deleted: one status widget remains.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    const auto shown = window->statusBar()->findChildren<QWidget*>(QStringLiteral("status_bar"));
    QCOMPARE(shown.size(), 1);
}

void TestMainWindow::every_control_has_an_accessible_name() {
    open_window();
    // Inner parts of composite controls (a combo box's popup, a tab bar's
    // scroll buttons) are reached through their owner.
    auto inner_part = [](const QWidget* widget) {
        for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (qobject_cast<const QComboBox*>(up) || up->inherits("QTabBar") ||
                up->inherits("QComboBoxPrivateContainer"))
                return true;
        }
        return widget->objectName().startsWith(QLatin1String("qt_"));
    };
    // A button's text names it when it has no name of its own.
    auto name_of = [](const QWidget* widget) {
        if (!widget->accessibleName().isEmpty())
            return widget->accessibleName();
        if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            return button->text().remove(QLatin1Char('&'));
        return QString();
    };
    QStringList unnamed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QTextEdit*>(widget) ||
                             qobject_cast<QPlainTextEdit*>(widget) ||
                             qobject_cast<QAbstractItemView*>(widget);
        if (!control || !widget->isVisibleTo(window.get()) || inner_part(widget))
            continue;
        if (name_of(widget).isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                           widget->objectName();
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void TestMainWindow::first_window_follows_stored_key_data() {
    QTest::addColumn<bool>("has_key");
    QTest::newRow("key stored") << true;
    QTest::newRow("no key") << false;
}

void TestMainWindow::first_window_follows_stored_key() {
    QFETCH(bool, has_key);
    std::unique_ptr<QWidget> first = Startup::create_first_window(has_key);
    QCOMPARE(first->windowTitle(), QStringLiteral("Quillory"));
    QCOMPARE(qobject_cast<MainWindow*>(first.get()) != nullptr, has_key);
}

void TestMainWindow::closing_asks_about_unsaved_edits_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("stored");
    // Nothing typed, nothing asked.
    QTest::newRow("no edits") << QString() << int(QMessageBox::NoButton) << true << QString();
    QTest::newRow("save") << QStringLiteral("Tea") << int(QMessageBox::Save) << true << QStringLiteral("Tea");
    QTest::newRow("discard") << QStringLiteral("Tea") << int(QMessageBox::Discard) << true << QString();
    QTest::newRow("cancel") << QStringLiteral("Tea") << int(QMessageBox::Cancel) << false << QString();
}

void TestMainWindow::closing_asks_about_unsaved_edits() {
    QFETCH(QString, title);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QString, stored);
    write_content(QStringLiteral("article"), QStringLiteral("a"));
    open_window();
    window->content_manager->content_list_widget->list(0)->setCurrentRow(entry(QStringLiteral("a")));
    ContentGeneratorWidget* workspace = window->current_workspace();
    QVERIFY(workspace);
    if (!title.isEmpty())
        qobject_cast<QLineEdit*>(workspace->content_widget->editor(QStringLiteral("title")))->setText(title);

    QString question;
    if (answer != QMessageBox::NoButton)
        ModalDriver::answer_next_message(QMessageBox::StandardButton(answer), &question);
    window->close();
    QTRY_COMPARE(window->isVisible(), !closed);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    if (answer != QMessageBox::NoButton)
        QCOMPARE(question,
                 QStringLiteral("The content \"a\" has changes that are not saved. Save them before "
                                "closing?"));
    QCOMPARE(to_qstring(json_text(read_content(QStringLiteral("article"), QStringLiteral("a"))["title"])),
             stored);
    if (closed)
        return;
    // Still open after Cancel, with the edit kept: the next close asks again.
    QCOMPARE(workspace->content_widget->_placeholders["title"], Json(to_std(title)));
    ModalDriver::answer_next_message(QMessageBox::Discard);
    window->close();
    QTRY_VERIFY(!window->isVisible());
}

// The run would stop with the window: No keeps both, Yes closes.
void TestMainWindow::closing_during_a_bulk_run_asks_first() {
    FakeOpenAiServer service;
    QVERIFY2(service.is_running(), service.error().c_str());
    FakeOpenAiServer::Reply slow = FakeOpenAiServer::chat_reply("A slow answer.", 10, 10);
    slow.delay = std::chrono::milliseconds(3000);
    service.set_reply(slow);
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-closing";
    create_file(QStringLiteral("settings.json"), settings);
    open_window();
    Settings::request_openai_key();
    QTRY_VERIFY(!Settings::known_openai_key().is_unknown());
    BulkImportChoices choices;
    choices.content_types = {QStringLiteral("article")};
    choices.templates.insert(QStringLiteral("article"), {QStringLiteral("default")});
    choices.default_content_type = QStringLiteral("article");
    choices.default_template = QStringLiteral("default");
    BulkWindow* bulk = window->bulk_window();
    bulk->model()->append_rows(BulkCsvImport::from_lines(QStringLiteral("Tea\nCoffee"), choices));
    ContentMessageBox::queue_test_answer(QMessageBox::Yes); // the quote
    bulk->run_controls()->start();
    QTRY_VERIFY2(bulk->run_controls()->run() && bulk->run_controls()->run()->is_running(),
                 qPrintable(bulk->model()->row_at(0).error));

    QString question;
    ModalDriver::answer_next_message(QMessageBox::No, &question);
    window->close();
    QTRY_VERIFY(!question.isEmpty());
    QVERIFY2(question.startsWith(QLatin1String("A bulk run is still writing its topics. Quit anyway?")),
             qPrintable(question));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->isVisible());
    QVERIFY(bulk->run_controls()->run()->is_running());

    ModalDriver::answer_next_message(QMessageBox::Yes);
    window->close();
    QTRY_VERIFY(!window->isVisible());
    bulk->run_controls()->cancel();
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
