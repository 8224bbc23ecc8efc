/*
 * Makes a self-signed certificate and key by running the openssl tool in the object's temporary
 * folder. cert_path and key_path name the two files in that folder, and the constructor passes
 * both to openssl as its output paths. Any failure leaves _valid false and puts the reason in
 * _error.
 */
#include "support/TestCertificate.h"

#include <QFile>
#include <QProcess>

TestCertificate::TestCertificate() {
    if (!_dir.isValid()) {
        _error = QStringLiteral("no temporary folder: %1").arg(_dir.errorString());
        return;
    }
    QProcess openssl;
    openssl.setWorkingDirectory(_dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), key_path(), QStringLiteral("-out"), cert_path()});
    // Waits up to 60 seconds; a timeout, a crash or a non-zero exit all count as failure. Because
    // the channels are merged, readAll returns openssl's own messages together with its errors.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        _error = QStringLiteral("openssl failed: %1 %2")
                     .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return;
    }
    // Valid only when both files exist after a successful run.
    _valid = QFile::exists(cert_path()) && QFile::exists(key_path());
    if (!_valid)
        _error = QStringLiteral("openssl made no certificate");
}

QString TestCertificate::cert_path() const {
    return _dir.filePath(QStringLiteral("cert.pem"));
}

QString TestCertificate::key_path() const {
    return _dir.filePath(QStringLiteral("key.pem"));
}
