#pragma once
#include "core/Json.h"
#include "storage/File.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class FileManagerSignals;

// One JSON document of the user data directory D: a template, a target
// configuration or a content. Built from a path relative to D without
// extension ("article/templates/default") or from the absolute path of a
// listed file. Templates also ship in the resource folder S
// (S/templates/{type}/{name}.json); a user file of the same name hides the
// shipped one, and writes never go into S.
//
// A name that would leave its folder ("..", a separator, a NUL, ...) makes the
// object unusable: it reads nothing and refuses to write (see problem()).
class JsonFileManager : public QObject {
    Q_OBJECT
  public:
    explicit JsonFileManager(const QString& path, QObject* parent = nullptr);
    ~JsonFileManager() override;

    // user_path when that file exists, else app_path when that exists, else user_path.
    QString get_path() const;
    // The document read afresh; an empty map when it is missing, empty or not a JSON object.
    virtual Json _read();
    // Replaces the whole document (atomically) and emits save. False when nothing was written.
    virtual bool _write(const Json& data);
    bool _exist() const;
    // Removes the user's file. A shipped file is never removed.
    virtual bool delete_();
    // Renames the user's file within its folder. Refuses a name that DocumentName
    // refuses and a name another document of the folder already has; the reason
    // is then in last_error() and the log.
    virtual bool edit_filename(const QString& new_filename);

    static QStringList _get_path_components(const QString& path);

    // Empty when the object stands for a usable document name.
    QString problem() const { return _problem; }
    QString last_error() const { return _last_error; }
    // The document's path relative to D ("article/targets/wordpress/site.json").
    QString relative_path() const;

    // True when the file is no longer the version this object last read or
    // wrote: something else wrote, created or removed it meanwhile.
    bool changed_on_disk() const;

    FileManagerSignals* signals = nullptr;
    QString file;
    QString filename;
    QString extension;
    QStringList path_components;
    QString directory;
    QString user_path;
    QString app_path;
    QString path;
    Json data;

  protected:
    // Every ".json" file of a folder, in directory order (the folder is created when missing).
    static std::vector<File> list_json_files(const QString& folder);
    // Called after a successful rename, with the former user path.
    virtual void renamed(const QString& former_user_path);
    void set_error(const QString& text);
    // Takes what is on disk now as the version this object knows.
    void remember_disk_version();
    // The file's bytes now; nullopt when there is no file. One read serves a
    // save's conflict check, its merge and its write.
    std::optional<QByteArray> read_disk() const;
    // Whether these bytes (read_disk()) are the version this object last read or wrote.
    bool is_known_version(const std::optional<QByteArray>& bytes) const;
    // As _write, with the file's bytes read just before (read_disk()).
    bool write_document(const Json& data, const std::optional<QByteArray>& former);
    // Makes the object stand for another file of its folder (a name with its
    // extension), as after a rename; the file itself and the version this
    // object knows are not touched.
    void move_to(const QString& new_file);

    // The document's folder relative to D ("article/contents"); empty when outside D.
    QString _relative_directory;

  private:
    void set_file(const QString& base_name);
    void place_relative(const QString& relative);
    void place_absolute(const QString& absolute);

    QString _problem;
    QString _last_error;
    // A hash of the file as last read or written; empty when it did not exist.
    QByteArray _known_version;
};
