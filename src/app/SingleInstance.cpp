#include "app/SingleInstance.h"

#include "core/Logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
const QByteArray REQUEST = QByteArrayLiteral("raise\n");
const QByteArray ANSWER = QByteArrayLiteral("ok\n");
} // namespace

SingleInstance::SingleInstance(const QString& data_folder, QObject* parent)
    : QObject(parent), _folder(data_folder), _lock(lock_path(data_folder)) {
    // A running instance keeps its lock however long it runs; only a lock whose
    // process has ended is stale.
    _lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (_server)
        _server->close();
}

QString SingleInstance::lock_path(const QString& data_folder) {
    return data_folder + QStringLiteral("/quillory.lock");
}

QString SingleInstance::server_name(const QString& data_folder) {
    const QString canonical = QFileInfo(data_folder).canonicalFilePath();
    const QString real = canonical.isEmpty() ? QDir::cleanPath(QDir(data_folder).absolutePath()) : canonical;
    const QByteArray digest = QCryptographicHash::hash(real.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("quillory-") + QString::fromLatin1(digest.left(32));
}

SingleInstance::Claim SingleInstance::claim(int timeout_ms) {
    // tryLock removes a lock whose process has ended before it tries.
    if (_lock.tryLock(0)) {
        listen();
        return Claim::First;
    }
    if (_lock.error() != QLockFile::LockFailedError) {
        _failure = _lock.error() == QLockFile::PermissionError
                       ? QStringLiteral("the folder cannot be written")
                       : QStringLiteral("the lock file %1 cannot be made").arg(lock_path(_folder));
        return Claim::Failed;
    }
    return ask_holder_to_come_forward(timeout_ms) ? Claim::Forwarded : Claim::Unanswered;
}

bool SingleInstance::ask_holder_to_come_forward(int timeout_ms) const {
    QLocalSocket socket;
    socket.connectToServer(server_name(_folder));
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(REQUEST);
    if (!socket.waitForBytesWritten(timeout_ms))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(timeout_ms))
        answer += socket.readAll();
    return answer == ANSWER;
}

void SingleInstance::listen() {
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = server_name(_folder);
    // We hold the lock, so a socket of that name was left by an ended process.
    QLocalServer::removeServer(name);
    if (!_server->listen(name)) {
        logger().warning(
            QStringLiteral("later starts cannot reach this instance: %1").arg(_server->errorString()));
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::answer_next_request);
}

void SingleInstance::answer_next_request() {
    QLocalSocket* socket = _server->nextPendingConnection();
    if (!socket)
        return;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine())
            return;
        if (socket->readLine() == REQUEST) {
            logger().info(QStringLiteral("another start asked for this window"));
            Q_EMIT activation_requested();
            socket->write(ANSWER);
        }
        socket->disconnectFromServer();
    });
}
