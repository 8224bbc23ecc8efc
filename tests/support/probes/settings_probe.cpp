// Reads or writes the settings in a process of its own:
//   settings_probe write KEY                stores settings holding the OpenAI key KEY
//   settings_probe read                     prints the stored OpenAI key
//   settings_probe entry-write SERVICE NAME VALUE
//                                           writes a credential store entry as it stands
//   settings_probe entry-read SERVICE NAME  prints that entry, or <none>
// The entry commands stand for what an earlier version left in the store; they
// run in a process of their own because the store's client library serves one
// thread per process.
#include "core/Utils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <qt6keychain/keychain.h>

namespace {
int run_entry_job(QKeychain::Job* job, const QString& name) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(name);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job);
    if (read)
        std::printf("%s",
                    read->error() == QKeychain::NoError ? read->textData().toUtf8().constData() : "<none>");
    const int code = job->error() == QKeychain::NoError || read ? 0 : 1;
    delete job;
    return code;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("write")) {
        Json settings = Json::object();
        settings["openaikey"] = args.value(2).toStdString();
        create_file(QStringLiteral("settings.json"), settings);
        return 0;
    }
    if (args.value(1) == QLatin1String("entry-write")) {
        auto* job = new QKeychain::WritePasswordJob(args.value(2));
        job->setTextData(args.value(4));
        return run_entry_job(job, args.value(3));
    }
    if (args.value(1) == QLatin1String("entry-read"))
        return run_entry_job(new QKeychain::ReadPasswordJob(args.value(2)), args.value(3));
    const Json settings = read_json_file(QStringLiteral("settings"));
    std::printf("%s", settings.value("openaikey", std::string()).c_str());
    return 0;
}
