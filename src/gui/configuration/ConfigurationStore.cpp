#include "gui/configuration/ConfigurationStore.h"

#include "config/ContentTypeConfig.h"
#include "config/ContentTypeTargetConfig.h"
#include "core/Logger.h"
#include "core/Utils.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/WidgetBinding.h"
#include "gui/configuration/TargetWidget.h"
#include "gui/configuration/TemplateTabsWidget.h"
#include "gui/configuration/TemplateWidget.h"
#include "storage/JsonFileManager.h"
#include "storage/TemplateManager.h"

#include <QFile>

namespace {
// Each key's value as its editor holds it; a key without an editor is left out.
template <typename Field> Json collect(const QStringList& keys, Field field_of) {
    Json data = Json::object();
    for (const QString& key : keys) {
        if (const QWidget* field = field_of(key))
            data[to_std(key)] = drain_widget(field);
        else
            logger().warning(QStringLiteral("the editor has no field for %1: it is not stored").arg(key));
    }
    return data;
}
} // namespace

Json ConfigurationStore::template_data(const TemplateWidget& editor, const ContentTypeConfig& content_type) {
    QStringList keys = content_type.labels();
    keys.removeAll(QStringLiteral("name"));
    keys << QStringLiteral("language") << QStringLiteral("style") << QStringLiteral("html")
         << QStringLiteral("seo") << QStringLiteral("name");
    const QString type_name = content_type.name;
    Json data = collect(keys, [&](const QString& key) { return editor.template_field(type_name, key); });
    if (const TemplateTabsWidget* tabs = editor.template_tabs(type_name))
        TemplateManager::set_element_models(data, tabs->element_models());
    return data;
}

Json ConfigurationStore::target_data(const TargetWidget& editor, const ContentTypeTargetConfig& target) {
    QStringList keys = target._api._labels;
    keys.removeAll(QStringLiteral("name"));
    keys << QStringLiteral("name");
    return collect(keys, [&](const QString& key) { return editor.target_field(target._name, key); });
}

bool ConfigurationStore::store(JsonFileManager& document, const Json& data, const QString& kind,
                               QWidget* dialog) {
    const bool user_has_one =
        QFile::exists(document.user_path) && !read_json_path(document.user_path).empty();
    if (user_has_one) {
        const QString name = json_qstring(data.contains("name") ? data["name"] : Json());
        ContentMessageBox question(dialog, QStringLiteral("%1 exist").arg(kind),
                                   QStringLiteral("%1 %2 exist. Bear in mind that you are about to override "
                                                  "existing %2. Do you really want to do it?")
                                       .arg(name, kind),
                                   QMessageBox::Question);
        if (question.exec() != QMessageBox::Yes)
            return false;
    }
    if (document._write(data))
        return true;
    ContentMessageBox::notice(
        dialog, QStringLiteral("The %1 could not be saved: %2").arg(kind, document.last_error()),
        QMessageBox::Warning);
    return false;
}
