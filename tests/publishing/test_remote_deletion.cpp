// Deleting a post on the site: the worker against the fake WordPress site, and
// the confirmation dialog, which waits for the site without holding the
// window's event loop.
#include "fakes/FakeWordpressServer.h"
#include "gui/contents/DeletePostDialog.h"
#include "publishing/WordpressApi.h"
#include "support/TestEnvironment.h"
#include "workers/PostDeletionWorker.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

class TestRemoteDeletion : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void worker_reports_the_outcome_data();
    void worker_reports_the_outcome();
    void slow_site_keeps_the_window_responding_and_cancel_abandons_it();

  private:
    std::unique_ptr<FakeWordpressServer> _site;
    QThreadPool _pool;
};

void TestRemoteDeletion::initTestCase() {
    TestEnvironment::require_scratch_home();
    _site = std::make_unique<FakeWordpressServer>();
    QVERIFY2(_site->is_running(), _site->error().c_str());
}

void TestRemoteDeletion::init() {
    _site->reset();
}

void TestRemoteDeletion::worker_reports_the_outcome_data() {
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("reason"); // empty: deleted
    QTest::addColumn<QString>("status_after");
    QTest::newRow("deleted") << "up" << QString() << "trash";
    QTest::newRow("no such post") << "missing"
                                  << "cannot find post with id :{id} in your wordpress remote website"
                                  << "publish";
    QTest::newRow("already in the trash") << "trashed"
                                          << "the site did not delete it"
                                          << "trash";
    QTest::newRow("refused") << "forbidden"
                             << "the site did not delete it"
                             << "publish";
    QTest::newRow("no client") << "none"
                               << "no site is configured"
                               << "publish";
}

void TestRemoteDeletion::worker_reports_the_outcome() {
    QFETCH(QString, site);
    QFETCH(QString, reason);
    QFETCH(QString, status_after);
    const long long post_id = _site->add_post(Json{{"title", "Tea"}, {"status", "publish"}});
    long long asked = post_id;
    if (site == QLatin1String("missing"))
        asked = post_id + 100;
    if (site == QLatin1String("trashed"))
        QVERIFY(WordpressApi(_site->target()).delete_post(post_id));
    if (site == QLatin1String("forbidden"))
        _site->on("DELETE", "/posts/" + std::to_string(post_id), [](const FakeWordpressServer::Request&) {
            return FakeWordpressServer::error_reply(403, "rest_cannot_delete",
                                                    "Sorry, you are not allowed to delete this post.");
        });
    auto client = site == QLatin1String("none") ? nullptr : std::make_shared<WordpressApi>(_site->target());
    auto worker = std::make_shared<PostDeletionWorker>(asked, client);
    QStringList seen;
    QObject receiver;
    connect(worker.get(), &PostDeletionWorker::deleted, &receiver, [&] { seen << QString(); });
    connect(worker.get(), &PostDeletionWorker::failed, &receiver, [&](const QString& text) { seen << text; });
    worker->start(_pool);
    QVERIFY(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 30000));
    QCOMPARE(seen, QStringList{QString(reason).replace(QStringLiteral("{id}"), QString::number(asked))});
    QCOMPARE(_site->post(post_id)["status"], Json(status_after.toStdString()));
}

void TestRemoteDeletion::slow_site_keeps_the_window_responding_and_cancel_abandons_it() {
    const long long post_id = _site->add_post(Json{{"title", "Tea"}, {"status", "publish"}});
    // The site reads the post, then answers its deletion one byte a second.
    _site->on("DELETE", "/posts/" + std::to_string(post_id), [](const FakeWordpressServer::Request&) {
        FakeWordpressServer::Reply reply = FakeWordpressServer::json_reply(200, Json{{"id", 1}});
        reply.body += std::string(200, ' ');
        reply.byte_interval = std::chrono::milliseconds(1000);
        return reply;
    });
    QWidget window;
    DeletePostDialog dialog(&window, QStringLiteral("Delete"), post_id,
                            std::make_shared<WordpressApi>(_site->target()));
    dialog.show();
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
    QVERIFY(dialog.is_deleting());
    QVERIFY(!dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(QTest::qWaitFor(
        [&] { return !_site->requests_to("DELETE", "/posts/" + std::to_string(post_id)).empty(); }, 10000));
    QTest::qWait(1500);
    QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
    QVERIFY(dialog.isVisible());

    QElapsedTimer clock;
    clock.start();
    dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(window.isEnabled());
    // The abandoned request ends within a second and reports nothing.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(2000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(100);
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestRemoteDeletion)
#include "test_remote_deletion.moc"
