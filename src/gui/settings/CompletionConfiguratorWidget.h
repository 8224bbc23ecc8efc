#pragma once
#include "core/Json.h"
#include "core/Provider.h"
#include "gui/settings/SettingsEditor.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <optional>

class QComboBox;
class QDial;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The completion settings: model, maximum tokens, temperature and the two
// penalties. The model is stored ("model"); it starts from the stored one and
// offers the models the server lists (read on a worker: the kept list at once,
// the server's on Refresh and when the kept one is a day old); any name may be
// typed for a server without a list. Every other value starts from the
// completion client's defaults. A dial counts tenths; its read-only display
// shows the value it stands for. Under the model, a warning line from 30 days
// before the chosen model's shutdown date (the list's or the shipped table's).
class CompletionConfiguratorWidget : public SettingsEditor {
    Q_OBJECT
  public:
    static constexpr int MAX_TOKEN_LIMIT = 2048;

    // vertical has no effect: the controls are always in a grid.
    explicit CompletionConfiguratorWidget(bool vertical = false, QWidget* parent = nullptr);

    // Lists the models of provider (asked with key) from now on, in place of the stored provider's.
    void use_provider(const Provider& provider, const QString& key);

    // A dial position as its display shows it: 7 -> "0.7", -15 -> "-1.5".
    static QString dial_text(int position);

    // The day the warning is reckoned from (today unless set) and the
    // shutdown dates the model list gave; the warning follows at once.
    void set_today(const QDate& today);
    void set_listed_shutdowns(const QHash<QString, QDate>& shutdowns);

    // The latest values; never stored.
    Json _params = Json::object();

    QGridLayout* grid;
    QComboBox* model;
    QPushButton* refresh;
    QLabel* model_status;
    // The shutdown warning of the chosen model; hidden when there is none.
    QLabel* model_warning;
    QLineEdit* max_tokens;
    QDial* temperature_dial;
    QDial* frequency_penalty_dial;
    QDial* presence_penalty_dial;

  private:
    QLineEdit* add_dial_row(int row, const QString& caption, const QString& member, const char* param,
                            int minimum, int maximum, double start, QDial** dial);
    void check_max_tokens(const QString& text);
    // Reads the model list on a worker; force asks the server whatever the kept list's age.
    void read_models(bool force);
    // read_server: the list was just read from the server (an empty one then means it has none).
    void show_models(const QStringList& models, bool read_server);
    void show_model_failure(const QString& text);
    void update_model_warning();

    // Set by use_provider: the provider and key the model list is read for.
    std::optional<Provider> _provider;
    QString _provider_key;
    QDate _today = QDate::currentDate();
    QHash<QString, QDate> _listed_shutdowns;
};
