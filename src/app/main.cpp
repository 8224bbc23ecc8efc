// Quillory's entry point: start-up only.
#include "core/AppContext.h"
#include "gui/Startup.h"
#include "publishing/PublishingPlugins.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillory"));
    QApplication::setDesktopFileName(QStringLiteral("quillory"));
    QApplication& qapp = *app;
    APPCTX.set_app(std::move(app));
    PublishingPlugins::register_all();
    return Startup::run(qapp);
}
