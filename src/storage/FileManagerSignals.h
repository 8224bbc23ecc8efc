#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

// What a JSON document announces: a write (with the file's path), a deletion
// and a read. `delete_` stands for "delete", which C++ reserves.
class FileManagerSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    void save(const QString& path);
    void delete_(const QString& path);
    void read(const QVariant& data);
};
