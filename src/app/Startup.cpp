#include "app/Startup.h"

#include "app/SingleInstance.h"
#include "config/ConfigLoader.h"
#include "config/RecordTables.h"
#include "core/AppContext.h"
#include "core/Logger.h"
#include "core/Provider.h"
#include "core/SecretStore.h"
#include "core/SecretStoreSignals.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "gui/bulk/BulkRunControls.h"
#include "gui/bulk/BulkWindow.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/MaterialTheme.h"
#include "gui/window/MainWindow.h"
#include "gui/wizard/WizardWindow.h"
#include "storage/OrloDB.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QSqlError>
#include <cstdio>

SecretLookup Startup::stored_openai_key(std::chrono::milliseconds wait) {
    const Settings settings = Settings::load();
    if (settings.contains(Settings::OPENAI_KEY)) {
        // Left in the file by an earlier version: read as it stands.
        const QString key = settings.text(Settings::OPENAI_KEY);
        return key.isEmpty() ? SecretLookup::missing() : SecretLookup::found(to_std(key));
    }
    const SecretLookup key = Settings::openai_key(wait);
    // A compatible server may need no key: its settings are enough.
    if (!key.is_unknown() && !Provider::of(settings).is_hosted())
        return SecretLookup::found(key.value);
    if (key.is_found() && key.value.empty())
        return SecretLookup::missing();
    return key;
}

bool Startup::has_openai_key() {
    return stored_openai_key(std::chrono::milliseconds(SecretStore::WAIT_MS)).is_found();
}

void Startup::open_first_window(std::unique_ptr<QWidget>& window, const SecretLookup& key) {
    window = create_first_window(!key.is_missing());
    auto* main_window = qobject_cast<MainWindow*>(window.get());
    if (!key.is_unknown() || !main_window)
        return;
    main_window->show_keyring_wait();
    auto* const keyring = SecretStore::instance().signals();
    // Once: the connection goes with the first answer for the key.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(keyring, &SecretStoreSignals::answered, main_window,
                         [&window, main_window, connection](const QString& name, const SecretLookup& answer) {
                             const Provider provider = Provider::current();
                             if (name != provider.key_name())
                                 return;
                             QObject::disconnect(*connection);
                             const bool found = (answer.is_found() && !answer.value.empty()) ||
                                                (!answer.is_unknown() && !provider.is_hosted());
                             logger().info(QStringLiteral("the keyring answered: %1")
                                               .arg(found ? QStringLiteral("an OpenAI key is stored")
                                                          : QStringLiteral("no OpenAI key is stored")));
                             main_window->keyring_answered(found);
                             if (found)
                                 return;
                             // Shown before the main window goes, so the application does not end in between.
                             std::unique_ptr<QWidget> wizard = create_first_window(false);
                             wizard->show();
                             window.release()->deleteLater();
                             main_window->close();
                             window = std::move(wizard);
                         });
    Settings::request_openai_key();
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
        refuse(problem->text());
        return false;
    }
    // Opening the database also creates its tables; without it nothing can be recorded.
    OrloDB database(RecordTables::configured());
    if (!database.is_open()) {
        refuse(database_problem(database.open_error(), database.database_path));
        return false;
    }
    return true;
}

QString Startup::data_folder_problem(const QString& folder) {
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral(
                   "The data folder %1 is a file, not a folder. Rename or move that file, then start "
                   "Quillory again.")
            .arg(folder);
    if (!info.isDir())
        return QStringLiteral(
                   "The data folder %1 could not be created. Make sure the folder %2 can be written, "
                   "then start Quillory again.")
            .arg(folder, info.absolutePath());
    if (!info.isWritable())
        return QStringLiteral("The data folder %1 is read-only. Make it writable, then start Quillory again.")
            .arg(folder);
    return {};
}

QString Startup::database_problem(const QSqlError& error, const QString& file) {
    // The primary result code of SQLite; extended codes carry it in their low byte.
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    const QString again = QStringLiteral(" then start Quillory again.");
    switch (numeric ? code : -1) {
    case 26: // SQLITE_NOTADB
    case 11: // SQLITE_CORRUPT
        return QStringLiteral(
                   "The file %1 is not a usable database: it is damaged, or another file was put in its "
                   "place. Move it elsewhere (it holds your usage history),")
                   .arg(file) +
               again;
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("The database %1 is locked by another program. Close the program that uses it,")
                   .arg(file) +
               again;
    case 13: // SQLITE_FULL
        return QStringLiteral("The database %1 cannot be written: the disk is full. Free some space,")
                   .arg(file) +
               again;
    case 8:  // SQLITE_READONLY
    case 3:  // SQLITE_PERM
    case 23: // SQLITE_AUTH
        return QStringLiteral("The database %1 is read-only. Make it and its folder writable,").arg(file) +
               again;
    default:
        break;
    }
    if (QFileInfo(file).isDir())
        return QStringLiteral("%1 is a folder, not a database file. Move it elsewhere,").arg(file) + again;
    return QStringLiteral("The database %1 cannot be opened (%2). Move it elsewhere or repair it,")
               .arg(file, error.text()) +
           again;
}

int Startup::refuse(const QString& text) {
    logger().critical(text);
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
    // Without a screen (offscreen, minimal) a box would wait for a click nobody can give.
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        ContentMessageBox::notice(nullptr, text, QMessageBox::Critical);
    return 1;
}

void Startup::bring_forward() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() ||
            (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog))
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
    if (QWidget* modal = QApplication::activeModalWidget())
        modal->raise();
}

int Startup::run(QApplication& app) {
    const QString& data_folder = USER_HOME_APP_DIRECTORY(); // creates the data directory and opens the log
    if (const QString problem = data_folder_problem(data_folder); !problem.isEmpty())
        return refuse(problem);
    // Before anything is read or written: a second instance would overwrite the first one's saves.
    SingleInstance instance(data_folder);
    switch (instance.claim()) {
    case SingleInstance::Claim::First:
        break;
    case SingleInstance::Claim::Forwarded: {
        const QString text =
            QStringLiteral(
                "Quillory is already running with this data folder (%1): its window was brought forward.")
                .arg(data_folder);
        logger().info(text);
        std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
        return 0;
    }
    case SingleInstance::Claim::Unanswered:
        return refuse(
            QStringLiteral("Quillory is already running with this data folder (%1), but it does not "
                           "answer. Close it, or end it if it hangs, then start Quillory again.")
                .arg(data_folder));
    case SingleInstance::Claim::Failed:
        return refuse(QStringLiteral("The data folder %1 cannot be reserved for this Quillory: %2. Make it "
                                     "writable, then start Quillory again.")
                          .arg(data_folder, instance.failure()));
    }
    const SecretLookup key = stored_openai_key();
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

    std::unique_ptr<QWidget> window;
    open_first_window(window, key);
    QObject::connect(&instance, &SingleInstance::activation_requested, &app, &Startup::bring_forward);
    window->show();
    if (auto* main_window = qobject_cast<MainWindow*>(window.get()))
        BulkRunControls::offer_resume(main_window, [main_window](qint64 queue_id) {
            main_window->open_bulk_window();
            main_window->bulk_window()->run_controls()->resume_queue(queue_id);
        });
    const int code = app.exec();
    // The interface goes before the application object, which the caller
    // destroys once this returns.
    window.reset();
    return code;
}
