#include "gui/settings/CompletionConfiguratorWidget.h"

#include "generation/Completion.h"
#include "generation/CompletionModels.h"
#include "gui/common/ContentMessageBox.h"

#include <QComboBox>
#include <QDial>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

CompletionConfiguratorWidget::CompletionConfiguratorWidget(bool /*vertical*/, QWidget* parent)
    : SettingsEditor(parent), grid(new QGridLayout(this)), model(new QComboBox(this)) {
    setObjectName(QStringLiteral("completion_configurator"));

    auto* model_label = new QLabel(QStringLiteral("Model: "), this);
    model->setObjectName(QStringLiteral("model"));
    // Any model the server has may be typed in (a compatible server may list none).
    model->setEditable(true);
    model->addItem(Completion::_default_model);
    model->setCurrentText(Completion::_default_model);
    model->setAccessibleName(QStringLiteral("Model"));
    _params["model"] = Completion::_default_model.toStdString();
    connect(model, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        _params["model"] = CompletionModels::current(name).toStdString();
    });
    model_label->setBuddy(model);
    grid->addWidget(model_label, 0, 0);
    grid->addWidget(model, 0, 1);

    auto* tokens_label = new QLabel(QStringLiteral("Max tokens: "), this);
    max_tokens = store_member(QStringLiteral("_max tokens"),
                              new QLineEdit(QString::number(Completion::_default_max_tokens), this));
    max_tokens->setAccessibleName(QStringLiteral("Max tokens"));
    tokens_label->setBuddy(max_tokens);
    grid->addWidget(tokens_label, 1, 0);
    grid->addWidget(max_tokens, 1, 1);
    _params["max_tokens"] = Completion::_default_max_tokens;
    connect(max_tokens, &QLineEdit::textChanged, this, &CompletionConfiguratorWidget::check_max_tokens);

    add_dial_row(2, QStringLiteral("Temperature: "), QStringLiteral("_temperature"), "temperature", 0, 10,
                 Completion::_default_temperature, &temperature_dial);
    add_dial_row(3, QStringLiteral("Frequency penalty: "), QStringLiteral("_frequency_penalty"),
                 "frequency_penalty", -20, 20, Completion::_default_frequency_penalty,
                 &frequency_penalty_dial);
    add_dial_row(4, QStringLiteral("Presence penalty: "), QStringLiteral("_presence_penalty"),
                 "presence_penalty", -20, 20, Completion::_default_presence_penalty, &presence_penalty_dial);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
}

QString CompletionConfiguratorWidget::dial_text(int position) {
    return QString::number(position / 10.0, 'f', 1);
}

QLineEdit* CompletionConfiguratorWidget::add_dial_row(int row, const QString& caption, const QString& member,
                                                      const char* param, int minimum, int maximum,
                                                      double start, QDial** dial) {
    const QString name = caption.trimmed().chopped(1);
    auto* label = new QLabel(caption, this);
    auto* knob = new QDial(this);
    knob->setObjectName(QString::fromLatin1(param) + QStringLiteral("_dial"));
    knob->setRange(minimum, maximum);
    knob->setSingleStep(1);
    knob->setFixedHeight(40);
    knob->setNotchesVisible(true);
    knob->setAccessibleName(name);
    const int position = static_cast<int>(std::lround(start * 10));
    knob->setValue(position);
    auto* display = store_member(member, new QLineEdit(dial_text(position), this));
    display->setReadOnly(true);
    display->setAccessibleName(name + QStringLiteral(" value"));
    display->setMaximumWidth(80);
    label->setBuddy(knob);
    grid->addWidget(label, row, 0);
    // Knobs keep their size at the left of the column the fields fill.
    grid->addWidget(knob, row, 1, Qt::AlignLeft);
    grid->addWidget(display, row, 2);
    const std::string key = param;
    _params[key] = position / 10.0;
    connect(knob, &QDial::valueChanged, this, [this, display, key](int value) {
        display->setText(dial_text(value));
        _params[key] = value / 10.0;
    });
    *dial = knob;
    return display;
}

void CompletionConfiguratorWidget::check_max_tokens(const QString& text) {
    bool is_number = false;
    const double tokens = text.toDouble(&is_number);
    if (!is_number)
        return; // left as typed, an empty field included
    if (tokens <= MAX_TOKEN_LIMIT) {
        _params["max_tokens"] = tokens;
        return;
    }
    ContentMessageBox::open_box(new ContentMessageBox(this, QStringLiteral("Max token error"),
                                                      QStringLiteral("Max token limit is 2048"),
                                                      QMessageBox::Critical));
    max_tokens->setText(QString::number(MAX_TOKEN_LIMIT));
}
