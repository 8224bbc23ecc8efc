// The YAML configuration of content types: any content.yaml is either refused
// by the start-up check with a message, or loaded into a model the interface
// can walk (types, components, elements, targets).
#include "FuzzEnvironment.h"

#include "config/ConfigLoader.h"
#include "config/ContentConfig.h"
#include "config/ContentTypeConfig.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEnvironment::prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString folder = [] {
        const QString path =
            FuzzEnvironment::scratch(QStringLiteral("share")) + QStringLiteral("/config/configs");
        QDir().mkpath(path);
        return path;
    }();
    {
        QFile file(folder + QStringLiteral("/content.yaml"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    (void)ConfigLoader::load_directory(folder);
    if (ConfigLoader::check_content(folder))
        return 0;

    // What the interface reads of a configuration that passed the check.
    const ContentConfig config;
    for (const auto& type : config._get_types()) {
        (void)type->labels();
        if (type->widgets)
            for (const auto& component : type->widgets->_get_components())
                for (const QString& label : component._labels)
                    (void)component.widget_class(label);
        for (const auto& target : type->targets)
            (void)target->_get_user_defined_properties_list();
    }
    return 0;
}
