#pragma once
#include "core/Json.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QWidget>

class AnaLyzerWidget;
class MainWindow;
class QHBoxLayout;
class QLabel;
class TextAnalyzer;

// The status bar's strip for the content of the current workspace: its type,
// template, target and target configuration, and the readability of its body;
// and, with or without a workspace, the warning that the settings' model shuts
// down soon (as the window last reckoned it: never read per strip), and the
// warning that the month's spend nears the monthly budget (BudgetNotice).
// Built from the window's current state; after a body keystroke refresh()
// shows the new figures in the same labels when they still fit.
class StatusBarWidget : public QWidget {
    Q_OBJECT
  public:
    explicit StatusBarWidget(MainWindow* parent);

    // Shows the window's current state in the labels it has; false, changing
    // nothing visible, when that state needs other labels (another content, a
    // target chosen or cleared, the readability shown or hidden, scored or not,
    // another model notice) or a large body measured in the background.
    bool refresh();

    MainWindow* _parent;
    // The document's choices the strip shows: content type, template, target
    // and target configuration.
    Json data = Json::object();
    QString body;
    QString language;
    AnaLyzerWidget* analyzer_widget = nullptr;

    // Whether the settings ask for the readability display ("yes" in any
    // case, or no value at all).
    static bool text_analyzer_enabled();
    // The short warning for the settings' model as of today, from the kept
    // model list and the shipped table; empty when none. Reads both files.
    static QString read_model_shutdown_notice();
    static QString model_shutdown_notice(const QString& model, const QHash<QString, QDate>& listed,
                                         const QDate& today);

    // Bodies longer than this (in characters) are measured on a pool thread:
    // measuring several megabytes takes seconds.
    static constexpr int LARGE_BODY = 200000;
    // Stands in the row for the readability of a large body until it is measured.
    QLabel* pending_analysis = nullptr;
    // Empty and hidden while the spend is below the warning share of the budget.
    QLabel* budget_notice = nullptr;

  Q_SIGNALS:
    // The readability of a large body is shown.
    void analysis_shown();

  private:
    // Which labels the strip has for a state.
    struct Shape {
        const void* session = nullptr;
        bool target = false;
        bool target_conf = false;
        bool analysed = false;
        bool large = false;
        bool scored = false;
        QString model_notice;
        bool operator==(const Shape& other) const;
    };

    // False when there is no workspace or its content has no body element.
    bool take_workspace_state();
    Shape shape_of_state() const;
    void show_choices();
    void build_row();
    QLabel* add_label(QHBoxLayout* row, const QString& text, const QString& name);
    void add_model_notice(QHBoxLayout* row);
    // The monthly budget warning, kept up to date while the strip lives.
    void add_budget_notice(QHBoxLayout* row);
    void measure_in_background();
    void show_analysis(TextAnalyzer* measured);

    QHBoxLayout* _row = nullptr;
    Shape _shape;
    QLabel* _content_type = nullptr;
    QLabel* _template = nullptr;
    QLabel* _target = nullptr;
    QLabel* _target_conf = nullptr;
};
