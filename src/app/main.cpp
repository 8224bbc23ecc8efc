// Quillory's entry point: start-up only.
#include "app/PublishingPlugins.h"
#include "app/Startup.h"
#include "core/AppContext.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setDesktopFileName(QStringLiteral("quillory"));
    QApplication& qapp = *app;
    APPCTX.set_app(std::move(app));
    PublishingPlugins::register_all();
    const int code = Startup::run(qapp);
    // Destroyed here, while Qt is whole, on every path (refusals too): left to
    // the static objects at exit, it would outlive parts of Qt it still uses
    // and the process would crash instead of returning code.
    APPCTX.set_app(nullptr);
    return code;
}
