#include "gui/window/StatusBarWidget.h"

#include "core/Settings.h"

#include "core/Utils.h"
#include "generation/CompletionModels.h"
#include "generation/ModelList.h"
#include "generation/ModelShutdowns.h"
#include "generation/TextAnalyzer.h"
#include "gui/window/BudgetNotice.h"
#include "gui/window/MainWindow.h"
#include "gui/workspace/AnaLyzerWidget.h"
#include "gui/workspace/PromptConfiguratorWidget.h"
#include "workspace/ContentSession.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>

namespace {

// A key's value as text; absent and null give an empty text.
QString value_text(const Json& map, const char* key) {
    const auto found = map.find(key);
    return found == map.end() ? QString() : json_qstring(*found);
}

} // namespace

StatusBarWidget::StatusBarWidget(MainWindow* parent) : QWidget(parent), _parent(parent) {
    setObjectName(QStringLiteral("status_bar"));
    if (!take_workspace_state()) {
        const bool any_notice = (_parent && !_parent->model_shutdown_notice().isEmpty()) ||
                                !BudgetNotice::instance().text().isEmpty();
        if (!any_notice)
            return;
        _row = new QHBoxLayout(this);
        _row->setContentsMargins(0, 0, 0, 0);
        _row->addStretch(1);
        add_budget_notice(_row);
        add_model_notice(_row);
        return;
    }
    // The window keeps the settings' choice: reading the file here would
    // parse it again on every keystroke in the body.
    const bool analysed = !body.isEmpty() && _parent->text_analyzer_shown();
    if (analysed && body.size() <= LARGE_BODY)
        analyzer_widget = new AnaLyzerWidget(this, body, language);
    build_row();
    if (analysed && body.size() > LARGE_BODY)
        measure_in_background();
}

void StatusBarWidget::measure_in_background() {
    pending_analysis = new QLabel(QStringLiteral("Readability: measuring..."), this);
    pending_analysis->setObjectName(QStringLiteral("pending_analysis"));
    _row->insertWidget(_row->count() - 1, pending_analysis);
    const QPointer<StatusBarWidget> strip(this);
    QThread* const interface_thread = thread();
    const QString text = body;
    const QString text_language = language;
    QThreadPool::globalInstance()->start([strip, interface_thread, text, text_language] {
        auto* measured = new TextAnalyzer(text, text_language);
        measured->_count_sentence(); // measures the whole text once; the figures are kept
        measured->moveToThread(interface_thread);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [strip, measured] {
                if (strip)
                    strip->show_analysis(measured);
                else
                    delete measured; // the strip was replaced meanwhile
            },
            Qt::QueuedConnection);
    });
}

void StatusBarWidget::show_analysis(TextAnalyzer* measured) {
    analyzer_widget = new AnaLyzerWidget(this, measured);
    const int at = _row->indexOf(pending_analysis);
    delete pending_analysis;
    pending_analysis = nullptr;
    _row->insertWidget(at < 0 ? _row->count() - 1 : at, analyzer_widget);
    Q_EMIT analysis_shown();
}

bool StatusBarWidget::text_analyzer_enabled() {
    return Settings::load().text_analyzer();
}

bool StatusBarWidget::take_workspace_state() {
    const ContentSession* session = _parent ? _parent->current_session() : nullptr;
    if (!session || !session->elements().contains(QStringLiteral("body")))
        return false;
    data = session->document();
    body = session->value_text(QStringLiteral("body"));
    if (_parent->prompt_configurator_widget)
        language = _parent->prompt_configurator_widget->language->currentText();
    return true;
}

void StatusBarWidget::build_row() {
    auto* row = new QHBoxLayout(this);
    _row = row;
    row->setContentsMargins(0, 0, 0, 0);
    add_label(row, QStringLiteral("Content type: ") + value_text(data, "content_type"),
              QStringLiteral("content_type"));
    add_label(row, QStringLiteral("Template: ") + value_text(data, "current_template"),
              QStringLiteral("current_template"));
    const QString target = value_text(data, "target_name");
    if (!target.isEmpty())
        add_label(row, QStringLiteral("Target: ") + target, QStringLiteral("target_name"));
    const QString target_conf = value_text(data, "target_conf");
    if (!target_conf.isEmpty())
        add_label(row, QStringLiteral("Target conf: ") + target_conf, QStringLiteral("target_conf"));

    if (analyzer_widget)
        row->addWidget(analyzer_widget);
    row->addStretch(1);
    add_budget_notice(row);
    add_model_notice(row);
}

void StatusBarWidget::add_budget_notice(QHBoxLayout* row) {
    BudgetNotice& notice = BudgetNotice::instance();
    budget_notice = add_label(row, notice.text(), QStringLiteral("budget_notice"));
    budget_notice->setStyleSheet(QStringLiteral("color: #ffb74d;"));
    budget_notice->setToolTip(QStringLiteral("Change the monthly budget in Settings \u203a Costs."));
    budget_notice->setVisible(!notice.text().isEmpty());
    connect(&notice, &BudgetNotice::changed, budget_notice, [label = budget_notice](const QString& text) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    });
}

void StatusBarWidget::add_model_notice(QHBoxLayout* row) {
    const QString notice = _parent ? _parent->model_shutdown_notice() : QString();
    if (notice.isEmpty())
        return;
    QLabel* label = add_label(row, notice, QStringLiteral("model_shutdown_notice"));
    label->setToolTip(QStringLiteral("Choose another model in Settings \u203a Completion."));
}

QString StatusBarWidget::read_model_shutdown_notice() {
    const QString model = CompletionModels::current(Settings::load().text(Settings::MODEL));
    return model_shutdown_notice(model, ModelList::load().shutdowns, QDate::currentDate());
}

QString StatusBarWidget::model_shutdown_notice(const QString& model, const QHash<QString, QDate>& listed,
                                               const QDate& today) {
    return ModelShutdowns::short_warning(model, ModelShutdowns::date_of(model, listed), today);
}

QLabel* StatusBarWidget::add_label(QHBoxLayout* row, const QString& text, const QString& name) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    row->addWidget(label);
    return label;
}
