#pragma once
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class QThread;
class QObject;

// Secrets (the OpenAI key, site passwords) in the desktop's credential store.
//
// Entries are scoped by an id kept in the data folder (.quillory-id), not by
// the folder's path: the same folder reached through a symbolic link, or a
// home moved elsewhere, keeps its secrets. Entries that earlier versions
// scoped by the path are read once and moved under the id.
//
// Keychain jobs are asynchronous and may wait forever on a keyring prompt, while
// callers need a plain synchronous answer, on the interface thread as on workers.
// So every job runs on one dedicated thread with its own event loop and callers
// wait a bounded time for it. Answers are kept in memory for the life of the
// process, so only the first read of a name costs a D-Bus round trip. When no
// Secret Service answers, secrets go to a file of the user data directory that
// only the user can read, never to the settings or a document.
class SecretStore {
  public:
    static SecretStore& instance();

    std::optional<std::string> read(const QString& name);
    bool write(const QString& name, const std::string& value);
    bool remove(const QString& name);

    // Forgets what was cached, so the next read asks the store again (tests).
    void clear_cache();
    QString fallback_file() const;

    // "Quillory:" and the data folder's id, made once (a random UUID, 0600).
    QString service() const;
    // The scopes of earlier versions: the data folder's path as written and
    // its canonical path.
    static QStringList legacy_services();
    static QString id_file();

    static constexpr int WAIT_MS = 4000;

  private:
    SecretStore() = default;
    enum class Outcome { Ok, NotFound, Unavailable };
    struct Answer {
        Outcome outcome = Outcome::Unavailable;
        std::string value;
        QString error;
    };
    enum class Operation { Read, Write, Delete };

    Answer run_job(Operation op, const QString& name, const std::string& value);
    Answer run_job(Operation op, const QString& service, const QString& name, const std::string& value);
    // Looks for name under the legacy scopes; a value found is moved under
    // service(). Done once per name and process.
    std::optional<std::string> take_legacy(const QString& name, bool wanted);
    static QString make_service();
    QObject* job_context();
    static void shutdown();
    void note_unavailable(const QString& error);

    std::optional<std::string> fallback_read(const QString& name) const;
    bool fallback_write(const QString& name, const std::optional<std::string>& value);

    std::mutex _mutex;
    std::mutex _thread_mutex;
    std::map<QString, std::optional<std::string>> _cache;
    std::map<QString, bool> _legacy_checked;
    mutable std::once_flag _service_once;
    mutable QString _service;
    QThread* _thread = nullptr;
    QObject* _context = nullptr;
    bool _warned = false;
};
