#include "gui/settings/SettingsEditor.h"

QWidget* SettingsEditor::stored_member(const QString& name) const {
    for (const auto& [member, control] : _stored_members) {
        if (member == name)
            return control;
    }
    return nullptr;
}

QString SettingsEditor::settings_key(const QString& member_name) {
    QString key = member_name;
    return key.remove(QLatin1Char('_'));
}
