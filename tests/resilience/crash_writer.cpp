// Rewrites content documents, a plain JSON file and the settings in an endless
// loop, alternating between the two versions of CrashContents, until it is
// killed. Prints "ready {microseconds}" once every file has been written, with
// the time that first round of writes took.
#include "CrashContents.h"

#include "core/Utils.h"
#include "storage/ContentManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString data_dir = USER_HOME_APP_DIRECTORY();
    QElapsedTimer clock;
    // Each start rewrites whatever version is on disk, like a restarted application.
    for (unsigned round = 0;; ++round) {
        const bool second = round % 2 == 1;
        clock.start();
        for (int i = 0; i < CrashContents::DOCUMENTS; ++i) {
            ContentManager document(CrashContents::document_path(i));
            document._write(CrashContents::document(i, second));
        }
        write_json_path(data_dir + QLatin1Char('/') + CrashContents::plain_path(),
                        CrashContents::plain(second));
        create_file(QStringLiteral("settings.json"), CrashContents::settings(second));
        if (round == 0) {
            std::printf("ready %lld\n", static_cast<long long>(clock.nsecsElapsed() / 1000));
            std::fflush(stdout);
        }
    }
}
