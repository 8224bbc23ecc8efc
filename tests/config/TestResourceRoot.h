/*
 * Gives each test its own temporary resource root: the constructor creates config/configs and
 * sources/templates, optionally writes content.yaml, and then points APPCTX at the folder. The
 * destructor resets the root to an empty string, so only one instance should be alive at a time.
 * The helpers write config files and shipped templates into that tree for the code under test to
 * read.
 */
#pragma once
// A throw-away resource folder for one test: its own config/configs/content.yaml
// and shipped templates, so tests never depend on what the application ships.
#include "core/AppContext.h"
#include "core/Json.h"
#include "core/JsonWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class TestResourceRoot {
  public:
    // The default argument is a null byte array, so no content.yaml is written and the file is
    // missing. QByteArray("") is empty but not null, so it writes an empty file instead.
    explicit TestResourceRoot(const QByteArray& content_yaml = {}) {
        QDir().mkpath(config_dir());
        QDir().mkpath(_dir.path() + QStringLiteral("/sources/templates"));
        if (!content_yaml.isNull())
            write_config(QStringLiteral("content.yaml"), content_yaml);
        APPCTX.set_resource_root(_dir.path());
    }
    // Copying is deleted because a copy's destructor would reset the global resource root while
    // the original still expects to be in use.
    ~TestResourceRoot() { APPCTX.set_resource_root(QString()); }
    TestResourceRoot(const TestResourceRoot&) = delete;
    TestResourceRoot& operator=(const TestResourceRoot&) = delete;

    QString path() const { return _dir.path(); }
    QString config_dir() const { return _dir.path() + QStringLiteral("/config/configs"); }
    QString content_yaml() const { return config_dir() + QStringLiteral("/content.yaml"); }

    // WriteOnly truncates an existing file, so writing the same name again replaces its whole
    // content in place.
    void write_config(const QString& name, const QByteArray& text) const {
        QFile file(config_dir() + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }

    // Writes S/templates/{type}/{name}.json and returns its path.
    QString ship_template(const QString& type, const QString& name, const Json& data) const {
        const QString folder = _dir.path() + QStringLiteral("/sources/templates/") + type;
        QDir().mkpath(folder);
        const QString file_path = folder + QLatin1Char('/') + name + QStringLiteral(".json");
        QFile file(file_path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(JsonWriter::dump(data)));
        return file_path;
    }

  private:
    // QTemporaryDir removes the folder and everything written into it when the object is
    // destroyed.
    QTemporaryDir _dir;
};
