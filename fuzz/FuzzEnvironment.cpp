#include "FuzzEnvironment.h"

#include "core/AppContext.h"
#include "core/Logger.h"
#include "core/Utils.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

namespace {
QTemporaryDir& scratch_root() {
    // Removed by its destructor at a normal exit; a crash leaves it in TMPDIR for inspection.
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/quillory-fuzz.XXXXXX"));
    return root;
}
} // namespace

void FuzzEnvironment::prepare() {
    static const bool done = [] {
        const QString home = scratch(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home));
        APPCTX.set_resource_root(scratch(QStringLiteral("share")));
        USER_HOME_APP_DIRECTORY();
        Logger::instance().open(QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
}

QString FuzzEnvironment::scratch(const QString& name) {
    const QString path = scratch_root().path() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}
