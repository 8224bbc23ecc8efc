#pragma once
#include <QString>
#include <QTemporaryDir>

// A self-signed certificate and its key for 127.0.0.1 and localhost, valid for
// two days, made with the openssl tool in a folder removed with the object.
// Fake HTTPS servers present it; clients trust it as their only CA file.
class TestCertificate {
  public:
    TestCertificate();

    // False when openssl could not make the files; error() says why.
    bool is_valid() const { return _valid; }
    QString error() const { return _error; }
    QString cert_path() const;
    QString key_path() const;

  private:
    QTemporaryDir _dir;
    bool _valid = false;
    QString _error;
};
