#include "gui/Startup.h"

#include "config/ConfigLoader.h"
#include "core/AppContext.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "gui/ContentMessageBox.h"
#include "gui/MainWindow.h"
#include "gui/MaterialTheme.h"
#include "gui/WizardWindow.h"
#include "storage/OrloDB.h"

#include <QApplication>
#include <QIcon>

bool Startup::has_openai_key() {
    const Json settings = read_json_file(QStringLiteral("settings"));
    return settings.contains("openaikey") && !json_text(settings["openaikey"]).empty();
}

std::unique_ptr<QWidget> Startup::create_first_window(bool has_key) {
    if (has_key) {
        logger().info(QStringLiteral("opening the main window"));
        return std::make_unique<MainWindow>();
    }
    logger().info(QStringLiteral("opening the setup wizard"));
    return std::make_unique<WizardWindow>();
}

bool Startup::environment_ready() {
    // A configuration the application cannot work with ends the start, said once.
    if (const auto problem = ConfigLoader::check_content()) {
        ContentMessageBox::notice(nullptr, problem->text(), QMessageBox::Critical);
        return false;
    }
    // Opening the database also creates its tables; without it nothing can be recorded.
    OrloDB database;
    if (!database.is_open()) {
        ContentMessageBox::notice(
            nullptr,
            QStringLiteral("The database %1 cannot be opened. Check that the folder is writable "
                           "and the disk is not full, then start Quillory again.")
                .arg(USER_HOME_APP_DIRECTORY() + QStringLiteral("/orlo_db.db")),
            QMessageBox::Critical);
        return false;
    }
    return true;
}

int Startup::run(QApplication& app) {
    USER_HOME_APP_DIRECTORY(); // creates the data directory and opens the log
    const bool has_key = has_openai_key();
    const QString images = APPCTX.get_resource(QStringLiteral("images"));
    app.setWindowIcon(QIcon(APPCTX.get_resource(QStringLiteral("icons/hicolor/256x256/apps/quillory.png"))));

    logger().info(QStringLiteral("hydrating css file"));
    Json markers = Json::object();
    markers["IMG_PATH"] = to_std(images);
    const QString stylesheet = hydrate_file(APPCTX.get_resource(QStringLiteral("css/app.css")), markers);

    logger().info(QStringLiteral("applying stylesheet"));
    MaterialTheme::apply(app, QStringLiteral("dark_cyan.xml"), stylesheet);

    if (!environment_ready())
        return 1;

    std::unique_ptr<QWidget> window = create_first_window(has_key);
    window->show();
    const int code = app.exec();
    // Tear the interface down while Qt is whole: left to the static objects at
    // exit, the application object would outlive parts of Qt it still uses,
    // and the process would crash on closing instead of returning code.
    window.reset();
    if (APPCTX.app() == &app)
        APPCTX.set_app(nullptr);
    return code;
}
