// Files that could not be read: the user is told once, in one box that blocks
// nothing, what was unreadable, where the copy of it is and what was used instead.
#include "window/WindowFixture.h"

#include "core/RecoveryNotices.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/window/MainWindow.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace window_fixture;

namespace {
QString settings_path() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/settings.json");
}

void write_raw(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList kept_copies(const QString& path) {
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + QStringLiteral(".broken-*")}, QDir::Files);
}

void remove_kept_copies(const QString& path) {
    for (const QString& name : kept_copies(path))
        QFile::remove(QFileInfo(path).dir().filePath(name));
}

// The notice box shown over the window, waiting up to timeout_ms for it.
ContentMessageBox* notice_over(QWidget* window, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (ContentMessageBox* box : window->findChildren<ContentMessageBox*>()) {
            if (box->isVisible())
                return box;
        }
    } while (clock.elapsed() < timeout_ms);
    return nullptr;
}
} // namespace

class TestRecoveryNotices : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();

    void unreadable_file_is_told_once_data();
    void unreadable_file_is_told_once();

  private:
    std::unique_ptr<Resources> resources;
};

void TestRecoveryNotices::initTestCase() {
    TestEnvironment::require_scratch_home();
    resources = std::make_unique<Resources>();
}

void TestRecoveryNotices::init() {
    remove_documents();
    QFile::remove(settings_path());
    remove_kept_copies(settings_path());
    RecoveryNotices::instance().take_pending();
}

void TestRecoveryNotices::unreadable_file_is_told_once_data() {
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("used_instead");
    const QString defaults = QStringLiteral("The default settings were used instead");
    const QString empty_content = QStringLiteral("The content was opened empty instead");
    QTest::newRow("settings not JSON")
        << true << QByteArray("{\"text analyzer\": ") << "not a valid JSON object" << defaults;
    QTest::newRow("settings a list") << true << QByteArray("[1, 2]") << "not a valid JSON object" << defaults;
    QTest::newRow("content not JSON")
        << false << QByteArray("{\"title\": \"cut") << "not a valid JSON object" << empty_content;
    QTest::newRow("content nested too deeply")
        << false << QByteArray(600, '[') + QByteArray(600, ']') << "nested too deeply" << empty_content;
    QTest::newRow("readable files") << false << QByteArray() << QString() << QString();
}

void TestRecoveryNotices::unreadable_file_is_told_once() {
    QFETCH(bool, settings);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(QString, used_instead);
    write_content(QStringLiteral("article"), QStringLiteral("a"));
    const QString path =
        settings ? settings_path() : content_path(QStringLiteral("article"), QStringLiteral("a"));
    remove_kept_copies(path);
    if (!bytes.isEmpty())
        write_raw(path, bytes);
    const QByteArray before = bytes_of(path);

    auto window = std::make_unique<MainWindow>();
    window->show();
    ContentMessageBox* box = notice_over(window.get(), reason.isEmpty() ? 300 : 5000);
    if (reason.isEmpty()) {
        QVERIFY2(!box, qPrintable(box ? box->text() : QString()));
        QVERIFY(kept_copies(path).isEmpty());
        return;
    }
    QVERIFY(box);
    // It blocks nothing: the window stays usable while it is shown.
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QCOMPARE(box->standardButtons(), QMessageBox::Ok);
    const QStringList kept = kept_copies(path);
    QCOMPARE(kept.size(), 1);
    const QString kept_path = QFileInfo(path).dir().filePath(kept.first());
    QCOMPARE(bytes_of(kept_path), bytes);
    QVERIFY2(box->text().contains(QStringLiteral("The file %1 could not be read: ").arg(path)),
             qPrintable(box->text()));
    QVERIFY2(box->text().contains(reason), qPrintable(box->text()));
    QVERIFY2(box->text().contains(QStringLiteral("A copy of it was kept as %1.").arg(kept_path)),
             qPrintable(box->text()));
    QVERIFY2(box->text().contains(used_instead), qPrintable(box->text()));
    // Reading is not writing: the file stays as it was until the user saves.
    QCOMPARE(bytes_of(path), before);
    box->button(QMessageBox::Ok)->click();

    // Told once: a second window reads the same file again and says nothing.
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(!notice_over(window.get(), 300));
    QCOMPARE(kept_copies(path).size(), 1);
}

QTEST_MAIN(TestRecoveryNotices)
#include "test_recovery_notices.moc"
