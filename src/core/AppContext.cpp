#include "core/AppContext.h"

#include <QDir>
#include <QFileInfo>

AppContext& AppContext::instance() {
    static AppContext context;
    return context;
}

void AppContext::set_app(std::unique_ptr<QCoreApplication> app) {
    _app = std::move(app);
}

QString AppContext::resource_root() const {
    if (!_resource_root.isEmpty())
        return _resource_root;
    const QString exe_dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir::cleanPath(exe_dir + QStringLiteral("/../share/quillory"));
}

QString AppContext::get_resource(const QString& name) const {
    return QDir::cleanPath(resource_root() + QLatin1Char('/') + name);
}
