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

const char* const SHOWN_CHOICES[] = {"content_type", "current_template", "target_name", "target_conf"};

// A key's value as text; absent and null give an empty text.
QString value_text(const Json& map, const char* key) {
    const auto found = map.find(key);
    return found == map.end() ? QString() : json_qstring(*found);
}

// Setting the same text again would still lay the label out anew.
void set_text(QLabel* label, const QString& text) {
    if (label && label->text() != text)
        label->setText(text);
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
    _shape = shape_of_state();
    if (_shape.analysed)
        analyzer_widget = new AnaLyzerWidget(this, body, language);
    build_row();
    if (_shape.large)
        measure_in_background();
}

bool StatusBarWidget::Shape::operator==(const Shape& other) const {
    return session == other.session && target == other.target && target_conf == other.target_conf &&
           analysed == other.analysed && large == other.large && scored == other.scored &&
           model_notice == other.model_notice;
}

StatusBarWidget::Shape StatusBarWidget::shape_of_state() const {
    Shape shape;
    shape.session = _parent ? _parent->current_session() : nullptr;
    shape.target = !value_text(data, "target_name").isEmpty();
    shape.target_conf = !value_text(data, "target_conf").isEmpty();
    // The window keeps the settings' choice: reading the file here would
    // parse it again on every keystroke in the body.
    const bool measured = !body.isEmpty() && _parent && _parent->text_analyzer_shown();
    shape.analysed = measured && body.size() <= LARGE_BODY;
    shape.large = measured && body.size() > LARGE_BODY;
    shape.scored = shape.analysed && TextAnalyzer::is_supported_language(language);
    shape.model_notice = _parent ? _parent->model_shutdown_notice() : QString();
    return shape;
}

bool StatusBarWidget::refresh() {
    // A large body has its own pace: measured in the background, once typing pauses.
    if (!_shape.session || _shape.large || !take_workspace_state())
        return false;
    if (!(shape_of_state() == _shape))
        return false;
    show_choices();
    if (analyzer_widget)
        analyzer_widget->show_measured(new TextAnalyzer(body, language));
    return true;
}

void StatusBarWidget::show_choices() {
    set_text(_content_type, QStringLiteral("Content type: ") + value_text(data, "content_type"));
    set_text(_template, QStringLiteral("Template: ") + value_text(data, "current_template"));
    set_text(_target, QStringLiteral("Target: ") + value_text(data, "target_name"));
    set_text(_target_conf, QStringLiteral("Target conf: ") + value_text(data, "target_conf"));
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
    // The choices only: the document holds the stored body too, and copying
    // it at every keystroke would cost more than the rest of the strip.
    const Json& document = session->document();
    data = Json::object();
    for (const char* key : SHOWN_CHOICES) {
        const auto found = document.find(key);
        if (found != document.end())
            data[key] = *found;
    }
    body = session->value_text(QStringLiteral("body"));
    if (_parent->prompt_configurator_widget)
        language = _parent->prompt_configurator_widget->language->currentText();
    return true;
}

void StatusBarWidget::build_row() {
    auto* row = new QHBoxLayout(this);
    _row = row;
    row->setContentsMargins(0, 0, 0, 0);
    _content_type = add_label(row, QString(), QStringLiteral("content_type"));
    _template = add_label(row, QString(), QStringLiteral("current_template"));
    if (_shape.target)
        _target = add_label(row, QString(), QStringLiteral("target_name"));
    if (_shape.target_conf)
        _target_conf = add_label(row, QString(), QStringLiteral("target_conf"));
    show_choices();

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
