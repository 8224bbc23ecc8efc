#include "gui/settings/MainSettings.h"

#include "core/Settings.h"
#include "core/Utils.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {
const char* const OPENAI_KEY = Settings::OPENAI_KEY;
const char* const TEXT_ANALYZER = Settings::TEXT_ANALYZER;

// The file with the key the keyring gave, first; never waits for the keyring
// (a key it has not given yet gets no row, and saving then leaves it stored).
Json shown_settings() {
    const Settings stored = Settings::load();
    const SecretLookup key = Settings::known_openai_key();
    if (stored.contains(OPENAI_KEY) || !key.is_found())
        return stored.data();
    Json merged = Json::object();
    merged[OPENAI_KEY] = key.value;
    for (auto it = stored.data().begin(); it != stored.data().end(); ++it)
        merged[it.key()] = it.value();
    return merged;
}
} // namespace

MainSettings::MainSettings(QWidget* parent) : SettingsEditor(parent), grid(new QGridLayout(this)) {
    setObjectName(QStringLiteral("main_settings"));
    setMinimumWidth(500);
    const Json settings = shown_settings();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it.key() == OPENAI_KEY || it.key() == TEXT_ANALYZER)
            add_row(to_qstring(it.key()), it.value());
    }
    grid->setRowStretch(grid->rowCount(), 1);
}

QString MainSettings::title_case(const QString& key) {
    QStringList words = key.split(QLatin1Char(' '));
    for (QString& word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

void MainSettings::add_row(const QString& key, const Json& value) {
    const QString caption = title_case(key);
    auto* label = new QLabel(caption, this);
    QWidget* control = nullptr;
    if (key == QLatin1String(OPENAI_KEY)) {
        auto* edit = new QLineEdit(json_qstring(value), this);
        edit->setEchoMode(QLineEdit::Password);
        control = store_member(QStringLiteral("_openaikey"), edit);
    } else {
        auto* choice = new QComboBox(this);
        choice->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
        const int stored = choice->findText(json_qstring(value));
        if (stored >= 0)
            choice->setCurrentIndex(stored);
        control = store_member(QStringLiteral("_text analyzer"), choice);
    }
    control->setAccessibleName(caption);
    label->setBuddy(control);
    const int row = grid->count() / 2; // two widgets a row
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
}
