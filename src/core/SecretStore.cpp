#include "core/SecretStore.h"

#include "core/Json.h"
#include "core/Logger.h"
#include "core/SecretStoreSignals.h"
#include "core/Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <qt6keychain/keychain.h>
#include <unistd.h>

namespace {
const QString PREFIX = QStringLiteral("Quillory:");

QString read_id(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString id = QString::fromLatin1(file.read(64).trimmed());
    return QUuid::fromString(id).isNull() ? QString() : id;
}

QString stamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

// A copy of a file that holds secrets: created 0600 like the file itself.
bool keep_secret_copy(const QString& path, const QByteArray& bytes) {
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush())
        return false;
    temp.close();
    const QString kept = path + QStringLiteral(".broken-") + stamp();
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(kept).constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    logger().warning(QStringLiteral("kept the unreadable file %1 as %2").arg(path, kept));
    return true;
}
} // namespace

QString SecretStore::id_file() {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/.quillory-id");
}

QStringList SecretStore::legacy_services() {
    QStringList services{PREFIX + USER_HOME_APP_DIRECTORY()};
    const QString canonical = QFileInfo(USER_HOME_APP_DIRECTORY()).canonicalFilePath();
    if (!canonical.isEmpty() && !services.contains(PREFIX + canonical))
        services.append(PREFIX + canonical);
    return services;
}

QString SecretStore::service() const {
    std::call_once(_service_once, [this] { _service = make_service(); });
    return _service;
}

QString SecretStore::make_service() {
    const QString path = id_file();
    QString id = read_id(path);
    if (!id.isEmpty())
        return PREFIX + id;
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
        const QString kept = path + QStringLiteral(".broken-") + stamp();
        if (QFile::rename(path, kept))
            logger().warning(QStringLiteral("kept the unreadable file %1 as %2").arg(path, kept));
    }
    // QTemporaryFile is created 0600. link() publishes it only when no id is
    // there yet: of two instances starting at once, both use the one that won.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    const QByteArray fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '\n';
    if (temp.open() && temp.write(fresh) == fresh.size() && temp.flush()) {
        temp.close();
        if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
            logger().info(QStringLiteral("the data folder's id was not written: %1 exists").arg(path));
    }
    id = read_id(path);
    if (!id.isEmpty())
        return PREFIX + id;
    logger().error(
        QStringLiteral("cannot keep the data folder's id in %1; secrets are scoped by the folder's "
                       "path, and are not found again if it moves")
            .arg(path));
    return legacy_services().constLast();
}

SecretStore& SecretStore::instance() {
    static SecretStore store;
    return store;
}

QString SecretStore::fallback_file() const {
    return USER_HOME_APP_DIRECTORY() + QStringLiteral("/.secrets");
}

void SecretStore::clear_cache() {
    std::lock_guard<std::mutex> lock(_mutex);
    _cache.clear();
    _reads.clear();
    _legacy_checked.clear();
}

QObject* SecretStore::job_context() {
    std::lock_guard<std::mutex> lock(_thread_mutex);
    if (!_thread) {
        _thread = new QThread();
        _thread->setObjectName(QStringLiteral("secret-store"));
        _context = new QObject();
        _context->moveToThread(_thread);
        QObject::connect(_thread, &QThread::finished, _context, &QObject::deleteLater);
        _thread->start();
        qAddPostRoutine(&SecretStore::shutdown);
    }
    return _context;
}

void SecretStore::shutdown() {
    SecretStore& store = instance();
    std::lock_guard<std::mutex> lock(store._thread_mutex);
    if (!store._thread)
        return;
    store._thread->quit();
    store._thread->wait(SecretStore::WAIT_MS);
    delete store._thread;
    store._thread = nullptr;
    store._context = nullptr;
}

SecretStore::Answer SecretStore::run_job(Operation op, const QString& name, const std::string& value) {
    return run_job(op, service(), name, value);
}

void SecretStore::start_job(Operation op, const QString& service, const QString& name,
                            const std::string& value, Done done) {
    QMetaObject::invokeMethod(
        job_context(),
        [op, name, value, service, done = std::move(done)]() {
            QKeychain::Job* job = nullptr;
            if (op == Operation::Read) {
                job = new QKeychain::ReadPasswordJob(service);
            } else if (op == Operation::Write) {
                auto* write_job = new QKeychain::WritePasswordJob(service);
                write_job->setTextData(QString::fromStdString(value));
                job = write_job;
            } else {
                job = new QKeychain::DeletePasswordJob(service);
            }
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->setKey(name);
            QObject::connect(job, &QKeychain::Job::finished, [done, op](QKeychain::Job* finished) {
                Answer answer;
                if (finished->error() == QKeychain::NoError) {
                    answer.outcome = Outcome::Ok;
                    if (op == Operation::Read)
                        answer.value =
                            static_cast<QKeychain::ReadPasswordJob*>(finished)->textData().toStdString();
                } else if (finished->error() == QKeychain::EntryNotFound) {
                    answer.outcome = Outcome::NotFound;
                } else {
                    answer.outcome = Outcome::Unavailable;
                    answer.error = finished->errorString();
                }
                done(answer);
            });
            job->start();
        },
        Qt::QueuedConnection);
}

SecretStore::Answer SecretStore::run_job(Operation op, const QString& service, const QString& name,
                                         const std::string& value) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    start_job(op, service, name, value, [promise](const Answer& answer) { promise->set_value(answer); });
    if (future.wait_for(std::chrono::milliseconds(WAIT_MS)) != std::future_status::ready) {
        Answer late;
        late.outcome = Outcome::Late;
        late.error = QStringLiteral("the credential store did not answer within %1 ms").arg(WAIT_MS);
        return late;
    }
    return future.get();
}

void SecretStore::note_unavailable(const QString& error) {
    if (_warned)
        return;
    _warned = true;
    logger().warning(
        QStringLiteral("No credential store answered (%1); secrets are kept in %2, readable only by "
                       "you")
            .arg(error, fallback_file()));
}

SecretStoreSignals* SecretStore::signals() {
    // Made on first use and never deleted: late answers may be sent to it at any time.
    static SecretStoreSignals* const notifier = [] {
        auto* made = new SecretStoreSignals();
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return notifier;
}

SecretLookup SecretStore::known(const QString& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _cache.find(name);
    if (it == _cache.end())
        return SecretLookup::unknown();
    return it->second ? SecretLookup::found(*it->second) : SecretLookup::missing();
}

std::shared_future<SecretLookup> SecretStore::reading(const QString& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _reads.find(name);
    if (it != _reads.end())
        return it->second;
    auto promise = std::make_shared<std::promise<SecretLookup>>();
    std::shared_future<SecretLookup> future = promise->get_future().share();
    _reads[name] = future;
    const unsigned long writes_before = _writes[name];
    start_job(Operation::Read, service(), name, {},
              [this, name, promise, writes_before](const Answer& answer) {
                  // Settled off the store's thread: reading earlier scopes waits on jobs of that thread.
                  QThreadPool::globalInstance()->start([this, name, promise, writes_before, answer] {
                      const SecretLookup result = settle(name, answer, writes_before);
                      {
                          std::lock_guard<std::mutex> done_lock(_mutex);
                          _reads.erase(name);
                      }
                      promise->set_value(result);
                      Q_EMIT signals()->answered(name, result);
                  });
              });
    return future;
}

SecretLookup SecretStore::settle(const QString& name, const Answer& answer, unsigned long writes_before) {
    std::optional<std::string> result;
    if (answer.outcome == Outcome::Ok)
        result = answer.value;
    else if (answer.outcome == Outcome::NotFound)
        result = take_legacy(name, true); // stored by an earlier version
    if (!result && answer.outcome != Outcome::Ok) {
        if (answer.outcome == Outcome::Unavailable)
            note_unavailable(answer.error);
        result = fallback_read(name);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (_writes[name] != writes_before) {
        // Written or removed meanwhile: that newer value stands.
        auto it = _cache.find(name);
        if (it != _cache.end())
            return it->second ? SecretLookup::found(*it->second) : SecretLookup::missing();
    }
    _cache[name] = result;
    return result ? SecretLookup::found(*result) : SecretLookup::missing();
}

SecretLookup SecretStore::lookup(const QString& name, std::chrono::milliseconds wait) {
    const SecretLookup cached = known(name);
    if (!cached.is_unknown())
        return cached;
    const std::shared_future<SecretLookup> answer = reading(name);
    if (answer.wait_for(wait) != std::future_status::ready) {
        logger().warning(QStringLiteral("the credential store has not answered for %1 within %2 ms; "
                                        "its answer is taken when it comes")
                             .arg(name)
                             .arg(wait.count()));
        return SecretLookup::unknown();
    }
    return answer.get();
}

void SecretStore::request(const QString& name) {
    const SecretLookup cached = known(name);
    if (cached.is_unknown()) {
        reading(name);
        return;
    }
    QMetaObject::invokeMethod(
        signals(), [name, cached] { Q_EMIT instance().signals()->answered(name, cached); },
        Qt::QueuedConnection);
}

std::optional<std::string> SecretStore::read(const QString& name) {
    const SecretLookup answer = lookup(name);
    if (answer.is_found())
        return answer.value;
    return std::nullopt;
}

void SecretStore::keep(const QString& name, const std::optional<std::string>& value) {
    std::lock_guard<std::mutex> lock(_mutex);
    _cache[name] = value;
    ++_writes[name];
}

bool SecretStore::write_pending(const QString& name) {
    std::lock_guard<std::mutex> lock(_mutex);
    return _pending_writes.count(name) > 0;
}

void SecretStore::finish_late_write(const QString& name, const std::string& value, const Answer& answer) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pending_writes.erase(name);
    }
    if (answer.outcome == Outcome::Ok) {
        logger().info(QStringLiteral("the credential store took the secret %1 late").arg(name));
        if (fallback_read(name))
            fallback_write(name, std::nullopt);
        take_legacy(name, false);
        return;
    }
    // The store answered, with an error: only now is the private file the place.
    note_unavailable(answer.error);
    if (!fallback_write(name, value))
        logger().error(
            QStringLiteral("the secret %1 could be kept nowhere; it is lost when Quillory ends").arg(name));
}

bool SecretStore::write(const QString& name, const std::string& value) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    // Who handles the answer: the writer while it waits (1), the job itself once the writer gave up (2).
    auto owner = std::make_shared<std::atomic_int>(0);
    start_job(Operation::Write, service(), name, value,
              [this, promise, owner, name, value](const Answer& answer) {
                  int expected = 0;
                  if (!owner->compare_exchange_strong(expected, 1))
                      QThreadPool::globalInstance()->start(
                          [this, name, value, answer] { finish_late_write(name, value, answer); });
                  promise->set_value(answer);
              });
    if (future.wait_for(std::chrono::milliseconds(WAIT_MS)) != std::future_status::ready) {
        int expected = 0;
        if (owner->compare_exchange_strong(expected, 2)) {
            logger().warning(
                QStringLiteral("the credential store has not answered the write of %1 yet; it is kept "
                               "in memory until it does")
                    .arg(name));
            keep(name, value);
            std::lock_guard<std::mutex> lock(_mutex);
            _pending_writes.insert(name);
            return true;
        }
    }
    const Answer answer = future.get();
    bool stored = answer.outcome == Outcome::Ok;
    if (stored) {
        if (fallback_read(name))
            fallback_write(name, std::nullopt);
        take_legacy(name, false); // an older value must not come back
    } else {
        note_unavailable(answer.error);
        stored = fallback_write(name, value);
    }
    if (stored)
        keep(name, value);
    return stored;
}

bool SecretStore::remove(const QString& name) {
    const Answer answer = run_job(Operation::Delete, name, {});
    if (answer.outcome == Outcome::Unavailable)
        note_unavailable(answer.error);
    // A store that is only slow still removes the entry when it comes to it.
    bool removed = answer.outcome != Outcome::Unavailable;
    if (answer.outcome == Outcome::Ok || answer.outcome == Outcome::NotFound)
        take_legacy(name, false); // or a later read would move it back
    if (fallback_read(name))
        removed = fallback_write(name, std::nullopt) || removed;
    keep(name, std::nullopt);
    return removed;
}

std::optional<std::string> SecretStore::fallback_read(const QString& name) const {
    QFile file(fallback_file());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const Json secrets = Json::parse(file.readAll().toStdString(), nullptr, false);
    const std::string key = name.toStdString();
    if (!secrets.is_object() || !secrets.contains(key) || !secrets[key].is_string())
        return std::nullopt;
    return secrets[key].get<std::string>();
}

std::optional<std::string> SecretStore::take_legacy(const QString& name, bool wanted) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_legacy_checked[name])
            return std::nullopt;
        _legacy_checked[name] = true;
    }
    std::optional<std::string> found;
    for (const QString& legacy : legacy_services()) {
        if (legacy == service())
            continue;
        const Answer answer = run_job(Operation::Read, legacy, name, {});
        if (answer.outcome != Outcome::Ok) {
            if (answer.outcome == Outcome::Unavailable || answer.outcome == Outcome::Late) {
                std::lock_guard<std::mutex> lock(_mutex);
                _legacy_checked[name] = false; // asked again when the store answers
            }
            continue;
        }
        if (wanted && !found) {
            // Written under the id before the old entry goes: a failure keeps it where it was.
            if (run_job(Operation::Write, name, answer.value).outcome != Outcome::Ok)
                return answer.value;
            logger().info(QStringLiteral("moved the secret %1 from an earlier credential scope").arg(name));
            found = answer.value;
        }
        run_job(Operation::Delete, legacy, name, {});
    }
    return found;
}

bool SecretStore::fallback_write(const QString& name, const std::optional<std::string>& value) {
    Json secrets = Json::object();
    QFile current(fallback_file());
    if (current.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = current.readAll();
        Json parsed = Json::parse(bytes.toStdString(), nullptr, false);
        if (parsed.is_object()) {
            secrets = parsed;
        } else if (!bytes.trimmed().isEmpty() && !keep_secret_copy(fallback_file(), bytes)) {
            // Overwriting it would lose every secret it still holds.
            logger().error(QStringLiteral("the secrets file %1 is unreadable and could not be kept aside; it "
                                          "is left as it is")
                               .arg(fallback_file()));
            return false;
        }
    }
    if (value)
        secrets[name.toStdString()] = *value;
    else
        secrets.erase(name.toStdString());
    // QTemporaryFile is created with mode 0600, so the secret is never readable by others.
    QTemporaryFile temp(fallback_file() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        logger().error(QStringLiteral("cannot write the secrets file %1").arg(fallback_file()));
        return false;
    }
    const QByteArray bytes = QByteArray::fromStdString(secrets.dump());
    const bool written = temp.write(bytes) == bytes.size() && temp.flush();
    temp.close();
    if (!written || std::rename(QFile::encodeName(temp.fileName()).constData(),
                                QFile::encodeName(fallback_file()).constData()) != 0) {
        QFile::remove(temp.fileName());
        logger().error(QStringLiteral("cannot write the secrets file %1").arg(fallback_file()));
        return false;
    }
    return true;
}
