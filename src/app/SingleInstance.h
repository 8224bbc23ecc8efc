#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

// One running Quillory per data folder: two would overwrite each other's
// saves. The first start holds a lock file in the folder and listens on a
// local socket named after the folder's real path; a later start finds the
// lock taken and asks the first one, through that socket, to bring its window
// forward. A lock left by a process that has ended is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Claim {
        First,      // this process holds the folder now
        Forwarded,  // another one holds it and brought its window forward
        Unanswered, // another one holds it but did not answer
        Failed      // the lock file could not be made (see failure())
    };

    explicit SingleInstance(const QString& data_folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder, or hands over to the process that has it, waiting at
    // most timeout_ms for its answer.
    Claim claim(int timeout_ms = 3000);
    QString failure() const { return _failure; }

    static QString lock_path(const QString& data_folder);
    // The same for every spelling of the folder's path (symlinks, "..").
    static QString server_name(const QString& data_folder);

  Q_SIGNALS:
    // A later start asked for this process's window.
    void activation_requested();

  private:
    bool ask_holder_to_come_forward(int timeout_ms) const;
    void listen();
    void answer_next_request();

    QString _folder;
    QLockFile _lock;
    QLocalServer* _server = nullptr;
    QString _failure;
};
