#include "gui/workspace/PromptConfiguratorWidget.h"

#include "generation/TextQuery.h"
#include "gui/common/WindowServices.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

PromptConfiguratorWidget::PromptConfiguratorWidget(bool vertical, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("prompt_configurator_widget"));
    auto* layout = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(6, 2, 6, 2);
    style = add_combo_box(QStringLiteral("style"), TextQuery::_TEXT_STYLE, TextQuery::_TEXT_STYLE.first());
    language = add_combo_box(QStringLiteral("language"), TextQuery::_LANGUAGES, QStringLiteral("English"));
    seo = add_check_box(QStringLiteral("seo"), QStringLiteral("Seo"));
    html = add_check_box(QStringLiteral("html"), QStringLiteral("Html"));
    if (!vertical)
        layout->addStretch(1);
    setMinimumHeight(50);
}

QComboBox* PromptConfiguratorWidget::add_combo_box(const QString& name, const QStringList& items,
                                                   const QString& selected) {
    const QString caption = name.left(1).toUpper() + name.mid(1) + QStringLiteral(": ");
    auto* label = new QLabel(caption, this);
    auto* combo = new QComboBox(this);
    combo->setObjectName(name);
    combo->setFixedWidth(140);
    combo->addItems(items);
    combo->setCurrentText(selected);
    combo->setAccessibleName(caption.trimmed().chopped(1));
    label->setBuddy(combo);
    layout()->addWidget(label);
    layout()->addWidget(combo);

    const std::string key = to_std(name);
    _placeholders[key] = to_std(combo->currentText());
    connect(combo, &QComboBox::currentTextChanged, this,
            [this, key](const QString& text) { _placeholders[key] = to_std(text); });
    data.emplace_back(name, combo);
    return combo;
}

QCheckBox* PromptConfiguratorWidget::add_check_box(const QString& name, const QString& text) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(name);
    box->setAccessibleName(text);
    layout()->addWidget(box);

    const std::string key = to_std(name);
    _params[key] = false;
    connect(box, &QCheckBox::stateChanged, this,
            [this, key](int state) { _params[key] = state != Qt::Unchecked; });
    data.emplace_back(name, box);
    return box;
}

const PromptConfiguratorWidget*
PromptConfiguratorWidget::options_for(const QWidget* widget, const PromptConfiguratorWidget* fallback) {
    if (WindowServices* services = WindowServices::of(widget)) {
        if (const PromptConfiguratorWidget* window_options = services->window_prompt_configurator())
            return window_options;
    }
    return fallback;
}
