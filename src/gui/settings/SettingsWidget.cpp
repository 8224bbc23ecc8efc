#include "gui/settings/SettingsWidget.h"

#include "gui/settings/CompletionConfiguratorWidget.h"
#include "gui/settings/CostSettingsWidget.h"
#include "gui/settings/ImageSettingsWidget.h"
#include "gui/settings/MainSettings.h"
#include "gui/settings/ProviderSettingsWidget.h"

#include <QLineEdit>

#include <QTabWidget>
#include <QVBoxLayout>

SettingsWidget::SettingsWidget(QWidget* parent) : QWidget(parent), tabs(new QTabWidget(this)) {
    setObjectName(QStringLiteral("settings_widget"));
    widgets = {{QStringLiteral("main"), new MainSettings()},
               {QStringLiteral("image"), new ImageSettingsWidget()},
               {QStringLiteral("completion"), new CompletionConfiguratorWidget()},
               {QStringLiteral("provider"), new ProviderSettingsWidget()},
               {QStringLiteral("costs"), new CostSettingsWidget()}};
    tabs->setObjectName(QStringLiteral("settings_tabs"));
    tabs->setAccessibleName(QStringLiteral("Settings"));
    tabs->setTabPosition(QTabWidget::North);
    tabs->setTabShape(QTabWidget::Rounded);
    tabs->setTabBarAutoHide(true);
    for (const auto& [key, editor] : widgets)
        tabs->addTab(editor, key.left(1).toUpper() + key.mid(1));
    link_provider();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs);
}

// The main tab's key and the provider tab's are one key: each shows what is
// typed in the other. The model list follows the provider chosen.
void SettingsWidget::link_provider() {
    auto* provider = static_cast<ProviderSettingsWidget*>(widgets[3].second);
    auto* completion = static_cast<CompletionConfiguratorWidget*>(widgets[2].second);
    connect(provider, &ProviderSettingsWidget::provider_changed, completion,
            &CompletionConfiguratorWidget::use_provider);
    auto* main_key = qobject_cast<QLineEdit*>(widgets[0].second->stored_member(QStringLiteral("_openaikey")));
    if (!main_key)
        return;
    main_key->setText(provider->api_key->text());
    const auto mirror = [](QLineEdit* to) {
        return [to](const QString& text) {
            if (to->text() != text)
                to->setText(text);
        };
    };
    connect(main_key, &QLineEdit::textChanged, provider->api_key, mirror(provider->api_key));
    connect(provider->api_key, &QLineEdit::textChanged, main_key, mirror(main_key));
}
