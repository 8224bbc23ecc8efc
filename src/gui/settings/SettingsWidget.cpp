#include "gui/settings/SettingsWidget.h"

#include "gui/settings/CompletionConfiguratorWidget.h"
#include "gui/settings/ImageSettingsWidget.h"
#include "gui/settings/MainSettings.h"

#include <QTabWidget>
#include <QVBoxLayout>

SettingsWidget::SettingsWidget(QWidget* parent) : QWidget(parent), tabs(new QTabWidget(this)) {
    setObjectName(QStringLiteral("settings_widget"));
    widgets = {{QStringLiteral("main"), new MainSettings()},
               {QStringLiteral("image"), new ImageSettingsWidget()},
               {QStringLiteral("completion"), new CompletionConfiguratorWidget()}};
    tabs->setObjectName(QStringLiteral("settings_tabs"));
    tabs->setAccessibleName(QStringLiteral("Settings"));
    tabs->setTabPosition(QTabWidget::North);
    tabs->setTabShape(QTabWidget::Rounded);
    tabs->setTabBarAutoHide(true);
    for (const auto& [key, editor] : widgets)
        tabs->addTab(editor, key.left(1).toUpper() + key.mid(1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
}
