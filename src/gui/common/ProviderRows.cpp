#include "gui/common/ProviderRows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
const QString OTHER_ADDRESS = QStringLiteral("Other address");
}

ProviderRows::ProviderRows(QWidget* owner, const QString& base_url_name)
    : QObject(owner), provider_choice(new QComboBox(owner)), preset_choice(new QComboBox(owner)),
      base_url(new QLineEdit(owner)), _provider_label(new QLabel(QStringLiteral("Provider:"), owner)),
      _preset_label(new QLabel(QStringLiteral("Server:"), owner)),
      _base_url_label(new QLabel(QStringLiteral("Address:"), owner)) {
    provider_choice->setObjectName(QStringLiteral("provider_choice"));
    provider_choice->addItems({QLatin1String(Provider::OPENAI), QLatin1String(Provider::COMPATIBLE)});
    provider_choice->setAccessibleName(QStringLiteral("Provider"));
    preset_choice->setObjectName(QStringLiteral("preset_choice"));
    for (const Provider::Preset& preset : Provider::presets())
        preset_choice->addItem(preset.name, preset.base_url);
    preset_choice->addItem(OTHER_ADDRESS);
    preset_choice->setAccessibleName(QStringLiteral("Server preset"));
    base_url->setObjectName(base_url_name);
    base_url->setAccessibleName(QStringLiteral("Server address"));
    base_url->setPlaceholderText(QStringLiteral("http://localhost:11434/v1"));
    _provider_label->setBuddy(provider_choice);
    _preset_label->setBuddy(preset_choice);
    _base_url_label->setBuddy(base_url);
    connect(provider_choice, &QComboBox::currentIndexChanged, this, &ProviderRows::provider_chosen);
    connect(preset_choice, &QComboBox::activated, this, &ProviderRows::take_preset);
}

void ProviderRows::add_to(QFormLayout* layout) {
    layout->addRow(_provider_label, provider_choice);
    layout->addRow(_preset_label, preset_choice);
    layout->addRow(_base_url_label, base_url);
}

Provider ProviderRows::provider() const {
    if (provider_choice->currentText() == QLatin1String(Provider::COMPATIBLE))
        return Provider::compatible(base_url->text());
    return {};
}

void ProviderRows::show_rows(const QWidgetList& server_rows) {
    const bool server = !provider().is_hosted();
    for (QWidget* row : QWidgetList{_preset_label, preset_choice, _base_url_label, base_url} + server_rows)
        row->setVisible(server);
}

void ProviderRows::match_preset() {
    const int preset = preset_choice->findData(base_url->text());
    preset_choice->setCurrentIndex(preset >= 0 ? preset : preset_choice->count() - 1);
}

void ProviderRows::take_preset(int index) {
    const QString url = preset_choice->itemData(index).toString();
    if (url.isEmpty())
        return;
    base_url->setText(url);
    Q_EMIT preset_taken();
}
