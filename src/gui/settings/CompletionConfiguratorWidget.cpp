#include "gui/settings/CompletionConfiguratorWidget.h"

#include "core/Settings.h"
#include "generation/Completion.h"
#include "generation/CompletionModels.h"
#include "generation/ModelList.h"
#include "generation/ModelShutdowns.h"
#include "gui/common/ContentMessageBox.h"
#include "workers/Jobs.h"
#include "workers/ModelListWorker.h"

#include <QComboBox>
#include <QDial>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <cmath>

CompletionConfiguratorWidget::CompletionConfiguratorWidget(bool /*vertical*/, QWidget* parent)
    : SettingsEditor(parent), grid(new QGridLayout(this)), model(new QComboBox(this)),
      refresh(new QPushButton(QStringLiteral("Refresh"), this)), model_status(new QLabel(this)),
      model_warning(new QLabel(this)) {
    setObjectName(QStringLiteral("completion_configurator"));

    auto* model_label = new QLabel(QStringLiteral("Model: "), this);
    store_member(QStringLiteral("_model"), model);
    // Any model the server has may be typed in (a compatible server may list none).
    model->setEditable(true);
    model->setInsertPolicy(QComboBox::NoInsert);
    // An old short name (davinci...) reads as the default model.
    const QString stored = CompletionModels::current(Settings::load().text(Settings::MODEL));
    model->addItem(stored);
    model->setCurrentText(stored);
    model->setAccessibleName(QStringLiteral("Model"));
    _params["model"] = stored.toStdString();
    connect(model, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        _params["model"] = CompletionModels::current(name).toStdString();
        update_model_warning();
    });
    model_label->setBuddy(model);
    refresh->setObjectName(QStringLiteral("refresh_models"));
    refresh->setAccessibleName(QStringLiteral("Refresh the model list"));
    refresh->setToolTip(QStringLiteral("Read the list of models from the server again"));
    connect(refresh, &QPushButton::clicked, this, [this] { read_models(true); });
    model_status->setObjectName(QStringLiteral("model_status"));
    model_status->setWordWrap(true);
    model_warning->setObjectName(QStringLiteral("model_shutdown_warning"));
    model_warning->setWordWrap(true);
    model_warning->hide();
    grid->addWidget(model_label, 0, 0);
    grid->addWidget(model, 0, 1);
    grid->addWidget(refresh, 0, 2);
    grid->addWidget(model_warning, 1, 1, 1, 2);
    grid->addWidget(model_status, 6, 0, 1, 3);
    update_model_warning();
    read_models(false);

    auto* tokens_label = new QLabel(QStringLiteral("Max tokens: "), this);
    max_tokens = store_member(QStringLiteral("_max tokens"),
                              new QLineEdit(QString::number(Completion::_default_max_tokens), this));
    max_tokens->setAccessibleName(QStringLiteral("Max tokens"));
    tokens_label->setBuddy(max_tokens);
    grid->addWidget(tokens_label, 2, 0);
    grid->addWidget(max_tokens, 2, 1);
    _params["max_tokens"] = Completion::_default_max_tokens;
    connect(max_tokens, &QLineEdit::textChanged, this, &CompletionConfiguratorWidget::check_max_tokens);

    add_dial_row(3, QStringLiteral("Temperature: "), QStringLiteral("_temperature"), "temperature", 0, 10,
                 Completion::_default_temperature, &temperature_dial);
    add_dial_row(4, QStringLiteral("Frequency penalty: "), QStringLiteral("_frequency_penalty"),
                 "frequency_penalty", -20, 20, Completion::_default_frequency_penalty,
                 &frequency_penalty_dial);
    add_dial_row(5, QStringLiteral("Presence penalty: "), QStringLiteral("_presence_penalty"),
                 "presence_penalty", -20, 20, Completion::_default_presence_penalty, &presence_penalty_dial);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);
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

void CompletionConfiguratorWidget::read_models(bool force) {
    refresh->setEnabled(false);
    if (force)
        model_status->setText(QStringLiteral("Reading the model list\u2026"));
    auto worker = std::make_shared<ModelListWorker>(force);
    if (_provider) {
        worker->provider = _provider;
        worker->key = _provider_key.isNull() ? QStringLiteral("") : _provider_key;
    }
    connect(&worker->signals, &WorkerSignals::result, this,
            [this, force](const QVariant& models) { show_models(models.toStringList(), force); });
    connect(&worker->signals, &WorkerSignals::error, this, &CompletionConfiguratorWidget::show_model_failure);
    connect(&worker->signals, &WorkerSignals::warning, model_status, &QLabel::setText);
    connect(&worker->signals, &WorkerSignals::finished, refresh, [this] { refresh->setEnabled(true); });
    Jobs::start(*QThreadPool::globalInstance(), std::move(worker));
}

void CompletionConfiguratorWidget::use_provider(const Provider& provider, const QString& key) {
    const bool changed = !_provider || *_provider != provider;
    _provider = provider;
    _provider_key = key;
    if (changed)
        read_models(false);
}

void CompletionConfiguratorWidget::show_models(const QStringList& models, bool read_server) {
    // The choice stays what it was, listed or typed.
    const QString chosen = model->currentText();
    const QSignalBlocker quiet(model);
    model->clear();
    model->addItems(models);
    if (model->findText(chosen) < 0)
        model->insertItem(0, chosen);
    model->setCurrentText(chosen);
    model_status->setText(models.isEmpty() && read_server
                              ? QStringLiteral("The server lists no models: type the model's name.")
                              : QString());
    // The list just given is the kept one: its dates come with it, read once per list.
    set_listed_shutdowns(ModelList::load().shutdowns);
}

void CompletionConfiguratorWidget::set_today(const QDate& today) {
    _today = today;
    update_model_warning();
}

void CompletionConfiguratorWidget::set_listed_shutdowns(const QHash<QString, QDate>& shutdowns) {
    _listed_shutdowns = shutdowns;
    update_model_warning();
}

void CompletionConfiguratorWidget::update_model_warning() {
    const QString chosen = model->currentText().trimmed();
    const QString text =
        ModelShutdowns::warning(chosen, ModelShutdowns::date_of(chosen, _listed_shutdowns), _today);
    model_warning->setText(text);
    model_warning->setVisible(!text.isEmpty());
}

void CompletionConfiguratorWidget::show_model_failure(const QString& text) {
    model_status->setText(text);
}
