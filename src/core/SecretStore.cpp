#include "core/SecretStore.h"

#include "core/Json.h"
#include "core/Logger.h"
#include "core/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>
#include <cstdio>
#include <future>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {
QString service_name() {
    // Scoped by the data directory, so two homes (or test runs) never share entries.
    return QStringLiteral("Quillory:") + USER_HOME_APP_DIRECTORY();
}
} // namespace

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
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
    const QString service = service_name();
    QMetaObject::invokeMethod(
        job_context(),
        [promise, op, name, value, service]() {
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
            QObject::connect(job, &QKeychain::Job::finished, [promise, op](QKeychain::Job* done) {
                Answer answer;
                if (done->error() == QKeychain::NoError) {
                    answer.outcome = Outcome::Ok;
                    if (op == Operation::Read)
                        answer.value =
                            static_cast<QKeychain::ReadPasswordJob*>(done)->textData().toStdString();
                } else if (done->error() == QKeychain::EntryNotFound) {
                    answer.outcome = Outcome::NotFound;
                } else {
                    answer.outcome = Outcome::Unavailable;
                    answer.error = done->errorString();
                }
                promise->set_value(answer);
            });
            job->start();
        },
        Qt::QueuedConnection);
    if (future.wait_for(std::chrono::milliseconds(WAIT_MS)) != std::future_status::ready) {
        Answer late;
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

std::optional<std::string> SecretStore::read(const QString& name) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _cache.find(name);
        if (it != _cache.end())
            return it->second;
    }
    const Answer answer = run_job(Operation::Read, name, {});
    std::optional<std::string> result;
    if (answer.outcome == Outcome::Ok) {
        result = answer.value;
    } else {
        if (answer.outcome == Outcome::Unavailable)
            note_unavailable(answer.error);
        result = fallback_read(name);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _cache[name] = result;
    return result;
}

bool SecretStore::write(const QString& name, const std::string& value) {
    const Answer answer = run_job(Operation::Write, name, value);
    bool stored = answer.outcome == Outcome::Ok;
    if (stored) {
        if (fallback_read(name))
            fallback_write(name, std::nullopt);
    } else {
        note_unavailable(answer.error);
        stored = fallback_write(name, value);
    }
    if (stored) {
        std::lock_guard<std::mutex> lock(_mutex);
        _cache[name] = value;
    }
    return stored;
}

bool SecretStore::remove(const QString& name) {
    const Answer answer = run_job(Operation::Delete, name, {});
    if (answer.outcome == Outcome::Unavailable)
        note_unavailable(answer.error);
    bool removed = answer.outcome != Outcome::Unavailable;
    if (fallback_read(name))
        removed = fallback_write(name, std::nullopt) || removed;
    std::lock_guard<std::mutex> lock(_mutex);
    _cache[name] = std::nullopt;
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

bool SecretStore::fallback_write(const QString& name, const std::optional<std::string>& value) {
    Json secrets = Json::object();
    QFile current(fallback_file());
    if (current.open(QIODevice::ReadOnly)) {
        Json parsed = Json::parse(current.readAll().toStdString(), nullptr, false);
        if (parsed.is_object())
            secrets = parsed;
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
