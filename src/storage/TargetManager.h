#pragma once
#include "storage/JsonFileManager.h"

// A target configuration document: the target's api fields and its name. The
// password never goes into the file: it is kept in the credential store under
// the document's path relative to the user data directory and merged back on
// reading. A file that still holds a password is read as it stands and loses
// it at its next write.
class TargetManager : public JsonFileManager {
    Q_OBJECT
  public:
    explicit TargetManager(const QString& path, QObject* parent = nullptr);

    Json _read() override;
    bool _write(const Json& data) override;
    bool delete_() override;

    static std::vector<File> get_files(const QString& content_type, const QString& target);

  protected:
    void renamed(const QString& former_user_path) override;

  private:
    QString secret_name() const;
};
