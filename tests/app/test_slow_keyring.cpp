// A keyring that is slow to answer is never taken for an empty one: reads give
// "unknown" until it answers, the start opens the main window and waits, a late
// "no entry" opens the wizard, and nothing goes to the private secrets file.
#include "HeldKeyring.h"

#include "app/Startup.h"
#include "core/SecretStore.h"
#include "core/Settings.h"
#include "gui/window/MainWindow.h"
#include "gui/wizard/WizardWindow.h"
#include "support/TestEnvironment.h"
#include "window/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QtTest>

namespace {
const QString KEY_NAME = QString::fromLatin1(Settings::OPENAI_KEY);
// Past the store's own wait, as the slow keyrings seen in the field.
constexpr int HOLD_MS = 6000;

QString fallback_file() {
    return SecretStore::instance().fallback_file();
}

QWidget* visible_window_of_kind(const char* kind) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->inherits(kind))
            return window;
    }
    return nullptr;
}
} // namespace

class TestSlowKeyring : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void three_outcomes_data();
    void three_outcomes();
    void slow_keyring_at_start_still_yields_the_stored_key();
    void late_no_entry_opens_the_wizard();
    void write_to_a_slow_keyring_never_goes_to_the_file();
    void key_of_an_old_file_stays_there_until_the_keyring_has_it();

  private:
    // Writes (or removes) the key while the keyring answers, then forgets what was read.
    void prepare_key(const QString& key);
    // Holds the keyring and lets it go after ms, from the event loop.
    void hold_for(int ms);

    std::unique_ptr<HeldKeyring> _keyring;
    std::unique_ptr<window_fixture::Resources> _resources;
};

void TestSlowKeyring::initTestCase() {
    TestEnvironment::require_scratch_home();
    _keyring = std::make_unique<HeldKeyring>();
    const QString problem = _keyring->start();
    if (!problem.isEmpty())
        QFAIL(qPrintable(problem));
    // Before the first keyring call of this process: every job goes to our keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", _keyring->address().toUtf8());
    _resources = std::make_unique<window_fixture::Resources>();
}

void TestSlowKeyring::init() {
    QFile::remove(fallback_file());
    QFile::remove(Settings::file_path());
}

void TestSlowKeyring::cleanup() {
    _keyring->release();
    for (QWidget* window : QApplication::topLevelWidgets())
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestSlowKeyring::prepare_key(const QString& key) {
    SecretStore& secrets = SecretStore::instance();
    if (key.isEmpty())
        QVERIFY(secrets.remove(KEY_NAME));
    else
        QVERIFY(secrets.write(KEY_NAME, key.toStdString()));
    QVERIFY(!QFile::exists(fallback_file()));
    secrets.clear_cache();
}

void TestSlowKeyring::hold_for(int ms) {
    _keyring->hold();
    HeldKeyring* keyring = _keyring.get();
    QTimer::singleShot(ms, this, [keyring] { keyring->release(); });
}

void TestSlowKeyring::three_outcomes_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("state");
    QTest::newRow("stored key") << "sk-stored" << false << int(SecretLookup::State::Found);
    QTest::newRow("no entry") << QString() << false << int(SecretLookup::State::Missing);
    QTest::newRow("key behind a held keyring") << "sk-held" << true << int(SecretLookup::State::Unknown);
    QTest::newRow("no entry behind a held keyring") << QString() << true << int(SecretLookup::State::Unknown);
}

void TestSlowKeyring::three_outcomes() {
    QFETCH(QString, stored);
    QFETCH(bool, held);
    QFETCH(int, state);
    prepare_key(stored);
    if (held)
        _keyring->hold();
    SecretStore& secrets = SecretStore::instance();
    QElapsedTimer timer;
    timer.start();
    const SecretLookup first = secrets.lookup(KEY_NAME, std::chrono::milliseconds(500));
    QCOMPARE(int(first.state), state);
    QVERIFY2(timer.elapsed() < 3000, "a lookup waits no longer than it was told");
    if (first.is_found())
        QCOMPARE(QString::fromStdString(first.value), stored);

    // Once the keyring answers, the real answer comes, and is what reads give from then on.
    _keyring->release();
    const SecretLookup late = secrets.lookup(KEY_NAME, std::chrono::milliseconds(15000));
    QCOMPARE(late.is_found(), !stored.isEmpty());
    QCOMPARE(QString::fromStdString(late.value), stored);
    QCOMPARE(int(secrets.known(KEY_NAME).state), int(late.state));
    QVERIFY(!QFile::exists(fallback_file()));
}

void TestSlowKeyring::slow_keyring_at_start_still_yields_the_stored_key() {
    prepare_key(QStringLiteral("sk-after-six-seconds"));
    hold_for(HOLD_MS);
    QElapsedTimer timer;
    timer.start();
    const SecretLookup key = Startup::stored_openai_key();
    QVERIFY(key.is_unknown());
    std::unique_ptr<QWidget> window;
    Startup::open_first_window(window, key);
    window->show();
    QVERIFY2(timer.elapsed() < 2000, "the window opens without waiting for the keyring");

    auto* main_window = qobject_cast<MainWindow*>(window.get());
    QVERIFY(main_window);
    auto* notice = main_window->findChild<QLabel*>(QStringLiteral("keyring_notice"));
    QVERIFY(notice);
    QCOMPARE(notice->text(), MainWindow::KEYRING_WAIT_TEXT);

    // The interface keeps turning while the keyring is held.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(Settings::known_openai_key().is_found(), 20000);
    QVERIFY2(timer.elapsed() >= HOLD_MS - 500, "the key came only once the keyring answered");
    QVERIFY2(ticks >= (HOLD_MS / 100) / 2, qPrintable(QStringLiteral("only %1 ticks").arg(ticks)));
    QCOMPARE(QString::fromStdString(Settings::known_openai_key().value),
             QStringLiteral("sk-after-six-seconds"));

    QTRY_VERIFY(!main_window->findChild<QLabel*>(QStringLiteral("keyring_notice")));
    QCOMPARE(window.get(), static_cast<QWidget*>(main_window));
    QVERIFY(!visible_window_of_kind("WizardWindow"));
    QVERIFY(!QFile::exists(fallback_file()));
    window.reset();
}

void TestSlowKeyring::late_no_entry_opens_the_wizard() {
    prepare_key(QString());
    hold_for(HOLD_MS);
    const SecretLookup key = Startup::stored_openai_key();
    QVERIFY(key.is_unknown());
    std::unique_ptr<QWidget> window;
    Startup::open_first_window(window, key);
    window->show();
    QVERIFY(qobject_cast<MainWindow*>(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<WizardWindow*>(window.get()), 20000);
    QVERIFY(window->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!visible_window_of_kind("MainWindow"));
    QVERIFY(!QFile::exists(fallback_file()));
    window.reset();
}

void TestSlowKeyring::write_to_a_slow_keyring_never_goes_to_the_file() {
    prepare_key(QString());
    SecretStore& secrets = SecretStore::instance();
    hold_for(HOLD_MS);
    QVERIFY(secrets.write(KEY_NAME, "sk-written-while-slow"));
    // Used from memory meanwhile, and never written to the file.
    QCOMPARE(secrets.known(KEY_NAME).value, std::string("sk-written-while-slow"));
    QVERIFY(!QFile::exists(fallback_file()));
    QTRY_VERIFY_WITH_TIMEOUT(
        !QFile::exists(fallback_file()) &&
            [&] {
                // Once released, the keyring itself holds it: a fresh read finds it there.
                secrets.clear_cache();
                return secrets.lookup(KEY_NAME, std::chrono::milliseconds(200)).value ==
                       "sk-written-while-slow";
            }(),
        20000);
    QVERIFY(!QFile::exists(fallback_file()));
}

void TestSlowKeyring::key_of_an_old_file_stays_there_until_the_keyring_has_it() {
    prepare_key(QString());
    QFile file(Settings::file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"openaikey\": \"sk-from-an-old-file\", \"text analyzer\": \"No\"}");
    file.close();
    const auto file_holds_key = [&file] {
        file.open(QIODevice::ReadOnly);
        const bool holds = file.readAll().contains("sk-from-an-old-file");
        file.close();
        return holds;
    };
    hold_for(HOLD_MS);
    QCOMPARE(Settings::load().text(Settings::OPENAI_KEY), QStringLiteral("sk-from-an-old-file"));
    // The keyring has not confirmed it: moving it out of the file now could lose it.
    QVERIFY(file_holds_key());
    QVERIFY(!QFile::exists(fallback_file()));
    QTRY_VERIFY_WITH_TIMEOUT(!SecretStore::instance().write_pending(KEY_NAME), 20000);
    Settings::load();
    QVERIFY(!file_holds_key());
    SecretStore::instance().clear_cache();
    QCOMPARE(Settings::openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).value,
             std::string("sk-from-an-old-file"));
    QVERIFY(!QFile::exists(fallback_file()));
}

QTEST_MAIN(TestSlowKeyring)
#include "test_slow_keyring.moc"
