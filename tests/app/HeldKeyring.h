#pragma once
// A Secret Service of the test's own, on a private session bus, that the test
// can hold still: while held (SIGSTOP) it answers nothing, and when released
// it answers every request that waited, as a slow keyring does. Both the bus
// and the keyring are children of the test and end with this object.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

class HeldKeyring {
  public:
    HeldKeyring() = default;
    HeldKeyring(const HeldKeyring&) = delete;
    HeldKeyring& operator=(const HeldKeyring&) = delete;

    ~HeldKeyring() {
        release();
        for (QProcess* process : {&_keyring, &_bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }

    // Starts the bus and the keyring on it, unlocked; empty text when it works,
    // else what failed.
    QString start() {
        if (!_dir.isValid())
            return QStringLiteral("no temporary folder");
        const QString runtime = _dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(_dir.filePath(QStringLiteral("data")));
        const QString socket = _dir.filePath(QStringLiteral("bus"));
        _address = QStringLiteral("unix:path=") + socket;

        // No service files: nothing but our keyring may answer for the secrets.
        const QString config = _dir.filePath(QStringLiteral("bus.conf"));
        QFile conf(config);
        if (!conf.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                   "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>" +
                   _address.toUtf8() +
                   "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        conf.close();
        _bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config});
        if (!_bus.waitForStarted(5000) || !wait_for([&] { return QFile::exists(socket); }))
            return QStringLiteral("the private bus did not start");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("DISPLAY"));
        _keyring.setProcessEnvironment(env);
        _keyring.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        if (!_keyring.waitForStarted(5000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        _keyring.write("held-keyring-test\n");
        _keyring.closeWriteChannel();
        if (!wait_for([&] { return owns_secrets(); }))
            return QStringLiteral("the keyring did not take its name on the private bus");
        return {};
    }

    // The address the process under test must use, before its first keyring call.
    const QString& address() const { return _address; }

    void hold() {
        if (_keyring.processId() > 0 && !_held) {
            ::kill(static_cast<pid_t>(_keyring.processId()), SIGSTOP);
            _held = true;
        }
    }
    void release() {
        if (_keyring.processId() > 0 && _held) {
            ::kill(static_cast<pid_t>(_keyring.processId()), SIGCONT);
            _held = false;
        }
    }

  private:
    template <typename Condition> static bool wait_for(Condition ready) {
        QElapsedTimer timer;
        timer.start();
        while (!ready()) {
            if (timer.elapsed() > 15000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    bool owns_secrets() const {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--bus=") + _address, QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished(5000);
        return ask.readAllStandardOutput().contains("boolean true");
    }

    QTemporaryDir _dir;
    QString _address;
    QProcess _bus;
    QProcess _keyring;
    bool _held = false;
};
