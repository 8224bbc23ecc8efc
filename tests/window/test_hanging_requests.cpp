// Closing the window or deleting a content while its completion hangs: the
// request in flight is abandoned, so neither holds the interface thread for
// the request's time-out.
#include "core/Utils.h"
#include "fakes/FakeOpenAiServer.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/contents/CommonListWidget.h"
#include "gui/contents/ContentListWidget.h"
#include "gui/contents/ContentManagerWidget.h"
#include "gui/window/MainWindow.h"
#include "gui/workspace/ContentGeneratorWidget.h"
#include "gui/workspace/PromptWidget.h"
#include "support/TestEnvironment.h"
#include "window/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <atomic>
#include <memory>

using namespace window_fixture;

class TestHangingRequests : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void leaving_during_a_hanging_request_is_quick_data();
    void leaving_during_a_hanging_request_is_quick();

  private:
    std::unique_ptr<Resources> _resources;
    std::unique_ptr<FakeOpenAiServer> _server;
    std::unique_ptr<MainWindow> _window;
};

void TestHangingRequests::initTestCase() {
    TestEnvironment::require_scratch_home();
    _resources = std::make_unique<Resources>();
    _server = std::make_unique<FakeOpenAiServer>();
    QVERIFY2(_server->is_running(), _server->error().c_str());
    Json settings = Json::object();
    settings["openaikey"] = "sk-test-hanging";
    create_file(QStringLiteral("settings.json"), settings);
}

void TestHangingRequests::cleanupTestCase() {
    _server.reset();
}

void TestHangingRequests::cleanup() {
    ContentMessageBox::clear_test_answers();
    _window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    remove_documents();
}

void TestHangingRequests::leaving_during_a_hanging_request_is_quick_data() {
    QTest::addColumn<bool>("close_window");
    QTest::newRow("closing the window") << true;
    QTest::newRow("deleting the content") << false;
}

void TestHangingRequests::leaving_during_a_hanging_request_is_quick() {
    QFETCH(bool, close_window);
    _server->reset();
    _server->on("POST", "/v1/chat/completions", [](const FakeOpenAiServer::Request&) {
        auto reply = FakeOpenAiServer::completion_reply("late");
        reply.delay = std::chrono::milliseconds(20000);
        return reply;
    });
    write_content(QStringLiteral("article"), QStringLiteral("a"));
    // A list keeps its last entry: the one deleted needs a neighbour.
    write_content(QStringLiteral("article"), QStringLiteral("b"));
    _window = std::make_unique<MainWindow>();
    _window->show();
    CommonListWidget* list = _window->content_manager->content_list_widget->list(0);
    const int row = list->row_named(QStringLiteral("a"));
    QVERIFY(row >= 0);
    list->setCurrentRow(row);
    ContentGeneratorWidget* workspace = _window->current_workspace();
    QVERIFY(workspace);
    workspace->current_prompt_widget()->topic->setPlainText(QStringLiteral("Tides"));
    workspace->_generate_content();
    QTRY_COMPARE_WITH_TIMEOUT(_server->requests().size(), std::size_t(1), 10000);
    QTest::qWait(200); // the request is in flight, its answer 20 s away

    QElapsedTimer clock;
    clock.start();
    if (close_window) {
        // The topic typed is not saved yet: the window asks first.
        ContentMessageBox::queue_test_answer(QMessageBox::Discard);
        _window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!_window->isVisible(), 5000);
        _window.reset();
    } else {
        ContentMessageBox::queue_test_answer(QMessageBox::Yes);
        std::unique_ptr<QMenu> menu(list->create_context_menu(row));
        for (QAction* action : menu->actions()) {
            if (action->text() == QLatin1String("Delete"))
                action->trigger();
        }
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 5000);
    }
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 2000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
}

QTEST_MAIN(TestHangingRequests)
#include "test_hanging_requests.moc"
