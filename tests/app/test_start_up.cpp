// The built application started in a child process with a home of its own:
// every refused start ends with status 1 and says its real cause, and a
// second start on a data folder in use hands over to the running one.
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

namespace {
// One child process of the application in a scratch home.
class AppRun {
  public:
    explicit AppRun(const QString& home) : _home(home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), home + QStringLiteral("/xdg"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        _process.setProcessEnvironment(environment);
    }
    ~AppRun() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    bool start() {
        _process.start(QStringLiteral(QUILLORY_APP_PATH), {});
        return _process.waitForStarted(10000);
    }
    bool finished(int ms = 30000) { return _process.waitForFinished(ms); }
    QProcess& process() { return _process; }
    QString errors() { return _errors += QString::fromLocal8Bit(_process.readAllStandardError()); }
    QString log() const {
        QFile file(_home + QStringLiteral("/.quillory/kesto.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    bool log_shows(const QString& text, int ms = 30000) {
        return QTest::qWaitFor([&] { return log().contains(text); }, ms);
    }

  private:
    QString _home;
    QProcess _process;
    QString _errors;
};

const QString WIZARD_OPENED = QStringLiteral(" - INFO - opening the setup wizard");
} // namespace

class TestStartUp : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void refused_starts_end_with_status_1_data();
    void refused_starts_end_with_status_1();
    void second_start_brings_the_first_forward();
    void lock_of_an_ended_process_is_taken_over();
};

void TestStartUp::initTestCase() {
    TestEnvironment::require_scratch_home();
}

enum class Setup {
    DataFolderIsFile,
    ReadOnlyDataFolder,
    NotADatabase,
    DatabaseIsFolder,
    DatabaseLocked,
    HeldSilently
};
Q_DECLARE_METATYPE(Setup)

void TestStartUp::refused_starts_end_with_status_1_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("cause");
    QTest::newRow("data folder is a file")
        << Setup::DataFolderIsFile << QStringLiteral("is a file, not a folder");
    QTest::newRow("data folder read-only") << Setup::ReadOnlyDataFolder << QStringLiteral("is read-only");
    QTest::newRow("database not a database")
        << Setup::NotADatabase << QStringLiteral("is not a usable database");
    QTest::newRow("database is a folder")
        << Setup::DatabaseIsFolder << QStringLiteral("is a folder, not a database file");
    QTest::newRow("database locked") << Setup::DatabaseLocked
                                     << QStringLiteral("is locked by another program");
    QTest::newRow("folder held, nobody answers")
        << Setup::HeldSilently << QStringLiteral("Quillory is already running with this data folder");
}

void TestStartUp::refused_starts_end_with_status_1() {
    QFETCH(Setup, setup);
    QFETCH(QString, cause);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.path() + QStringLiteral("/.quillory");
    const QString database = data + QStringLiteral("/orlo_db.db");
    if (setup != Setup::DataFolderIsFile)
        QVERIFY(QDir().mkpath(data));

    std::unique_ptr<QLockFile> held;
    QSqlDatabase locker;
    const QString connection = QStringLiteral("locker");
    switch (setup) {
    case Setup::DataFolderIsFile: {
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
        break;
    }
    case Setup::ReadOnlyDataFolder:
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        break;
    case Setup::NotADatabase: {
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        break;
    }
    case Setup::DatabaseIsFolder:
        QVERIFY(QDir().mkpath(database));
        break;
    case Setup::DatabaseLocked: {
        // Another program in the middle of an exclusive write.
        locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        locker.setDatabaseName(database);
        QVERIFY(locker.open());
        QSqlQuery query(locker);
        QVERIFY(query.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
        QVERIFY(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE held (id integer)")));
        break;
    }
    case Setup::HeldSilently:
        // A live process holds the folder's lock but listens for no one.
        held = std::make_unique<QLockFile>(data + QStringLiteral("/quillory.lock"));
        QVERIFY(held->tryLock(0));
        break;
    }

    AppRun app(home.path());
    QVERIFY(app.start());
    const bool ended = app.finished(60000);
    const QString errors = app.errors();
    if (setup == Setup::ReadOnlyDataFolder)
        QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (setup == Setup::DatabaseLocked) {
        locker.close();
        locker = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection);
    }
    QVERIFY2(ended, qPrintable(errors));
    QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process().exitCode(), 1);
    QVERIFY2(errors.contains(cause), qPrintable(errors));
    // The cause is the real one, not a guess at a full disk.
    QVERIFY2(!errors.contains(QStringLiteral("disk is not full")), qPrintable(errors));
}

void TestStartUp::second_start_brings_the_first_forward() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    AppRun first(home.path());
    QVERIFY(first.start());
    QVERIFY2(first.log_shows(WIZARD_OPENED), qPrintable(first.log() + first.errors()));

    // The same folder through another spelling of its path still is the same folder.
    QTemporaryDir links;
    QVERIFY(QFile::link(home.path(), links.path() + QStringLiteral("/home")));
    AppRun second(links.path() + QStringLiteral("/home"));
    QVERIFY(second.start());
    QVERIFY2(second.finished(), qPrintable(second.errors()));
    QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY2(second.errors().contains(QStringLiteral("Quillory is already running with this data folder")),
             qPrintable(second.errors()));
    QVERIFY(first.log_shows(QStringLiteral("another start asked for this window")));
    // The second start opened no window of its own, and the first one still runs.
    QCOMPARE(first.log().count(WIZARD_OPENED), 1);
    QCOMPARE(first.process().state(), QProcess::Running);
}

void TestStartUp::lock_of_an_ended_process_is_taken_over() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.path() + QStringLiteral("/.quillory");
    QVERIFY(QDir().mkpath(data));
    // The lock of an instance that crashed: its process is gone.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted(10000));
    const qint64 pid = ended.processId();
    QVERIFY(ended.waitForFinished(10000));
    QFile lock(data + QStringLiteral("/quillory.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nquillory\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();

    AppRun app(home.path());
    QVERIFY(app.start());
    QVERIFY2(app.log_shows(WIZARD_OPENED), qPrintable(app.log() + app.errors()));
}

QTEST_MAIN(TestStartUp)
#include "test_start_up.moc"
