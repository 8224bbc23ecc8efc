// Kills a process with SIGKILL while it rewrites content documents, a plain
// JSON file and the settings, hundreds of times, and checks after every kill
// that each file is a complete JSON object holding the old or the new version.
#include "CrashContents.h"

#include "core/Utils.h"
#include "storage/ContentManager.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <set>

namespace {
constexpr int KILLS = 300;
// A slow build (sanitizers) or a busy machine stops early, but never before MIN_KILLS.
constexpr int MIN_KILLS = 100;
constexpr qint64 TIME_BUDGET_MS = 150000;

enum class Version { Missing, Old, New, Neither };

Json read_raw(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

Version version_of(const QString& path, const Json& old_version, const Json& new_version) {
    if (!QFile::exists(path))
        return Version::Missing;
    const Json found = read_raw(path);
    if (found == old_version)
        return Version::Old;
    if (found == new_version)
        return Version::New;
    return Version::Neither;
}

QString data_path(const QString& relative) {
    return USER_HOME_APP_DIRECTORY() + QLatin1Char('/') + relative;
}
} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void killed_writer_leaves_old_or_new_files();

  private:
    void check_files(int kill);
    void kill_writer_once(QRandomGenerator& random, int kill);

    std::set<std::pair<QString, Version>> _seen;
};

void TestCrashSafety::initTestCase() {
    TestEnvironment::require_scratch_home();
    QVERIFY2(QFile::exists(QStringLiteral(CRASH_WRITER_PATH)), CRASH_WRITER_PATH);
}

void TestCrashSafety::kill_writer_once(QRandomGenerator& random, int kill) {
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(CRASH_WRITER_PATH), {});
    QVERIFY2(writer.waitForStarted(10000), qPrintable(writer.errorString()));
    // "ready {round}": every file has been written, and that round of writes took {round} µs.
    while (!writer.canReadLine())
        QVERIFY2(writer.waitForReadyRead(20000),
                 qPrintable(QStringLiteral("kill %1: writer never ready").arg(kill)));
    const QList<QByteArray> ready = writer.readLine().trimmed().split(' ');
    QCOMPARE(ready.value(0), QByteArray("ready"));
    const quint32 round_us = ready.value(1).toUInt();
    QVERIFY(round_us > 0);
    // Anywhere in the next round or two (the first round, which also sets up the
    // credential store, is the slowest): over the run, every write is hit at every point.
    QThread::usleep(random.bounded(round_us + round_us / 2));
    QCOMPARE(::kill(static_cast<pid_t>(writer.processId()), SIGKILL), 0);
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
}

void TestCrashSafety::check_files(int kill) {
    const auto expect = [&](const QString& relative, const Json& old_version, const Json& new_version) {
        const Version found = version_of(data_path(relative), old_version, new_version);
        _seen.insert({relative, found});
        return found == Version::Old || found == Version::New;
    };
    for (int i = 0; i < CrashContents::DOCUMENTS; ++i) {
        const QString relative = CrashContents::document_path(i) + QStringLiteral(".json");
        QVERIFY2(expect(relative, CrashContents::document(i, false), CrashContents::document(i, true)),
                 qPrintable(QStringLiteral("kill %1: %2 is neither version").arg(kill).arg(relative)));
        // The application's own reader sees the same complete document.
        const Json read = ContentManager(CrashContents::document_path(i))._read();
        QVERIFY2(
            read == CrashContents::document(i, false) || read == CrashContents::document(i, true),
            qPrintable(QStringLiteral("kill %1: document %2 reads as neither version").arg(kill).arg(i)));
    }
    QVERIFY2(expect(CrashContents::plain_path(), CrashContents::plain(false), CrashContents::plain(true)),
             qPrintable(QStringLiteral("kill %1: the plain JSON file is neither version").arg(kill)));
    // Neither version of the settings file ever holds the key.
    QVERIFY2(expect(QStringLiteral("settings.json"), CrashContents::stored_settings(false),
                    CrashContents::stored_settings(true)),
             qPrintable(QStringLiteral("kill %1: settings.json is neither version").arg(kill)));

    // A temporary file left by the kill is never listed as a document.
    QStringList listed;
    for (const File& file : ContentManager::get_files(QLatin1String(CrashContents::CONTENT_TYPE)))
        listed << file.name;
    listed.sort();
    QCOMPARE(listed,
             (QStringList{QStringLiteral("crash_0"), QStringLiteral("crash_1"), QStringLiteral("crash_2")}));

    // A write never found a torn file to set aside.
    QDirIterator it(USER_HOME_APP_DIRECTORY(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QVERIFY2(!path.contains(QStringLiteral(".broken-")),
                 qPrintable(QStringLiteral("kill %1: a torn file was kept as %2").arg(kill).arg(path)));
    }
}

void TestCrashSafety::killed_writer_leaves_old_or_new_files() {
    // CRASH_SAFETY_SEED replays the kill moments of an earlier run.
    bool given = false;
    const quint32 chosen = qEnvironmentVariable("CRASH_SAFETY_SEED").toUInt(&given);
    const quint32 seed = given ? chosen : QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);
    QElapsedTimer clock;
    clock.start();
    int kill = 0;
    for (; kill < KILLS && (kill < MIN_KILLS || clock.elapsed() < TIME_BUDGET_MS); ++kill) {
        kill_writer_once(random, kill);
        if (QTest::currentTestFailed())
            return;
        check_files(kill);
        if (QTest::currentTestFailed())
            return;
    }
    qInfo("%d kills in %lld ms", kill, static_cast<long long>(clock.elapsed()));
    // Both versions were found on disk: the kills landed at different points of the loop.
    QVERIFY(_seen.count({CrashContents::plain_path(), Version::Old}) == 1);
    QVERIFY(_seen.count({CrashContents::plain_path(), Version::New}) == 1);
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "test_crash_safety.moc"
