#pragma once
#include "core/SecretLookup.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class QThread;
class QObject;
class SecretStoreSignals;

// Secrets (the OpenAI key, site passwords) in the desktop's credential store.
//
// Entries are scoped by an id kept in the data folder (.quillory-id), not by
// the folder's path: the same folder reached through a symbolic link, or a
// home moved elsewhere, keeps its secrets. Entries that earlier versions
// scoped by the path are read once and moved under the id.
//
// Keychain jobs are asynchronous and may wait forever on a keyring prompt, while
// callers need a plain synchronous answer, on the interface thread as on workers.
// So every job runs on one dedicated thread with its own event loop. Workers
// wait a bounded time for an answer; the interface thread asks with request()
// and hears the answer from signals(). A store that is only slow is never taken
// for an empty one: its late answer is still taken in, a read that gave up
// waiting is Unknown, and a write that gave up waiting is finished when the
// store answers. Answers are kept in memory for the life of the process, so
// only the first read of a name costs a D-Bus round trip. Only when the store
// answers with an error (no Secret Service at all) do secrets go to a file of
// the user data directory that only the user can read, never to the settings
// or a document.
class SecretStore {
  public:
    static SecretStore& instance();

    // The secret, waiting at most wait for the store (never on the interface thread
    // beyond a moment). Unknown when the store has not answered in that time.
    SecretLookup lookup(const QString& name,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(WAIT_MS));
    // What is known without asking the store: Unknown unless it answered before.
    SecretLookup known(const QString& name);
    // Asks the store without waiting; signals()->answered(name, ...) follows, queued,
    // also when the answer was known already.
    void request(const QString& name);
    SecretStoreSignals* signals();

    // The value when the store gave one (an Unknown answer gives nothing too).
    std::optional<std::string> read(const QString& name);
    // False only when the secret could be kept nowhere. A store that is slow to
    // answer keeps the write pending (the value is used from memory meanwhile);
    // only an error answer sends it to the private file.
    bool write(const QString& name, const std::string& value);
    bool remove(const QString& name);
    // Whether a write of name still waits for the store's answer.
    bool write_pending(const QString& name);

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
    // Late: the job did not answer within the wait (it may still answer).
    enum class Outcome { Ok, NotFound, Unavailable, Late };
    struct Answer {
        Outcome outcome = Outcome::Unavailable;
        std::string value;
        QString error;
    };
    enum class Operation { Read, Write, Delete };
    using Done = std::function<void(const Answer&)>;

    // Starts a job on the store's thread; done runs there with its answer.
    void start_job(Operation op, const QString& service, const QString& name, const std::string& value,
                   Done done);
    Answer run_job(Operation op, const QString& name, const std::string& value);
    Answer run_job(Operation op, const QString& service, const QString& name, const std::string& value);
    // The read of name in flight, started when none is.
    std::shared_future<SecretLookup> reading(const QString& name);
    // Turns a read's answer into the lookup (earlier scopes, the private file) and keeps it.
    SecretLookup settle(const QString& name, const Answer& answer, unsigned long writes_before);
    void keep(const QString& name, const std::optional<std::string>& value);
    void finish_late_write(const QString& name, const std::string& value, const Answer& answer);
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
    std::map<QString, std::shared_future<SecretLookup>> _reads;
    // Per name, how many writes and removals were made: a read that began
    // before one of them must not put back the older value.
    std::map<QString, unsigned long> _writes;
    std::set<QString> _pending_writes;
    mutable std::once_flag _service_once;
    mutable QString _service;
    QThread* _thread = nullptr;
    QObject* _context = nullptr;
    bool _warned = false;
};
