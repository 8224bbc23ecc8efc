// Reads or writes the settings in a process of its own:
//   settings_probe write KEY   stores settings holding the OpenAI key KEY
//   settings_probe read        prints the stored OpenAI key
#include "core/Utils.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("write")) {
        Json settings = Json::object();
        settings["openaikey"] = args.value(2).toStdString();
        create_file(QStringLiteral("settings.json"), settings);
        return 0;
    }
    const Json settings = read_json_file(QStringLiteral("settings"));
    std::printf("%s", settings.value("openaikey", std::string()).c_str());
    return 0;
}
