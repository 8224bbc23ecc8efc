/*
 * Exits with status 2 when HOME does not start with /tmp/quillory-, before any test can write;
 * data_dir returns the application folder under that home.
 */
#include "TestEnvironment.h"

#include "core/Utils.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>

void TestEnvironment::require_scratch_home() {
    const QString home = QDir::homePath();
    if (!home.startsWith(QStringLiteral("/tmp/quillory-"))) {
        std::fprintf(stderr, "refusing to run: HOME (%s) is not a scratch folder; run through ctest\n",
                     qPrintable(home));
        std::exit(2);
    }
}

QString TestEnvironment::data_dir() {
    return USER_HOME_APP_DIRECTORY();
}
