#pragma once
// A Secret Service of the test's own, on a private session bus, that the test
// can hold still: while held (SIGSTOP) it answers nothing, and when released
// it answers every request that waited, as a slow keyring does.
//
// The bus must outlive the test process: GDBus ends a process whose session
// bus goes away (SIGTERM). So a small shell started by the test owns the bus
// and the keyring, and ends both once the test process has ended (its input
// then reaches end of file).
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
    ~HeldKeyring() { release(); }

    // Starts the bus and the keyring on it, unlocked; empty text when it works,
    // else what failed.
    QString start() {
        if (!_dir.isValid())
            return QStringLiteral("no temporary folder");
        _dir.setAutoRemove(false); // the bus' socket stays until the shell ends it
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
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                   "</policy></busconfig>\n");
        conf.close();

        const QString script = QStringLiteral(
            "dir=\"$1\"; mkdir -p \"$dir/runtime\" \"$dir/data\"; chmod 700 \"$dir/runtime\"\n"
            "dbus-daemon --nofork --config-file=\"$dir/bus.conf\" 2>/dev/null & bus=$!\n"
            "for i in $(seq 100); do [ -S \"$dir/bus\" ] && break; sleep 0.05; done\n"
            "printf 'held-keyring-test\\n' | env -u DISPLAY -u GNOME_KEYRING_CONTROL "
            "DBUS_SESSION_BUS_ADDRESS=\"unix:path=$dir/bus\" XDG_RUNTIME_DIR=\"$dir/runtime\" "
            "XDG_DATA_HOME=\"$dir/data\" gnome-keyring-daemon --foreground --unlock --components=secrets "
            ">/dev/null 2>&1 & keyring=$!\n"
            "echo \"$keyring\"\n"
            "cat >/dev/null\n"
            "kill -CONT \"$keyring\"; kill \"$keyring\" \"$bus\"; wait; rm -rf \"$dir\"\n");
        // Never deleted: its destructor would end the shell, and with it the bus, while we still run.
        _owner = new QProcess();
        _owner->start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), script, QStringLiteral("held-keyring"), _dir.path()});
        if (!_owner->waitForStarted(5000) || !_owner->waitForReadyRead(10000))
            return QStringLiteral("the private bus and keyring did not start");
        _keyring_pid = _owner->readLine().trimmed().toLongLong();
        if (_keyring_pid <= 0)
            return QStringLiteral("the keyring's process id is unknown");
        if (!wait_for([&] { return owns_secrets(); }))
            return QStringLiteral("the keyring did not take its name on the private bus");
        return {};
    }

    // The address the process under test must use, before its first keyring call.
    const QString& address() const { return _address; }

    void hold() {
        if (_keyring_pid > 0 && !_held) {
            ::kill(static_cast<pid_t>(_keyring_pid), SIGSTOP);
            _held = true;
        }
    }
    void release() {
        if (_keyring_pid > 0 && _held) {
            ::kill(static_cast<pid_t>(_keyring_pid), SIGCONT);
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
    QProcess* _owner = nullptr;
    qint64 _keyring_pid = 0;
    bool _held = false;
};
