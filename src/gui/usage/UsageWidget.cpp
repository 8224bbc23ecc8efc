#include "gui/usage/UsageWidget.h"

#include "core/Logger.h"
#include "core/Utils.h"
#include "gui/common/ContentMessageBox.h"
#include "gui/common/FileDialogs.h"
#include "gui/usage/PeriodSelectionWidget.h"
#include "gui/usage/UsageChart.h"
#include "storage/OrloDB.h"
#include "storage/UsageLedger.h"
#include "workers/Jobs.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <charconv>

namespace {
const QString NOT_RECORDED = QStringLiteral("Not recorded");

enum Column {
    ModelColumn,
    TypeColumn,
    CallsColumn,
    TokensColumn,
    InColumn,
    OutColumn,
    PriceColumn,
    TodayColumn
};

QTableWidgetItem* number_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Assistive tools list a scroll area's bars and corner button as controls of
// their own, the hidden ones of a table's headers included.
void name_scroll_parts(QAbstractScrollArea* area, const QString& what) {
    for (QScrollBar* bar : area->findChildren<QScrollBar*>())
        if (bar->accessibleName().isEmpty())
            bar->setAccessibleName(bar->orientation() == Qt::Horizontal
                                       ? QStringLiteral("Scroll %1 sideways").arg(what)
                                       : QStringLiteral("Scroll %1").arg(what));
    for (QAbstractButton* corner : area->findChildren<QAbstractButton*>())
        if (corner->accessibleName().isEmpty())
            corner->setAccessibleName(QStringLiteral("Select all of %1").arg(what));
}
} // namespace

UsageWidget::UsageWidget(QWidget* parent) : QWidget(parent) {
    main_layout = new QGridLayout(this);
    _title_label = new QLabel(QStringLiteral("Token Usage and price"), this);
    period = new PeriodSelectionWidget(this);
    _chart = new UsageChart(this);
    name_scroll_parts(_chart, QStringLiteral("the spend chart"));
    make_table();

    main_layout->addWidget(_title_label, 0, 0);
    main_layout->addWidget(period, 1, 0);
    main_layout->addWidget(make_totals(), 2, 0);
    main_layout->addWidget(make_controls(), 3, 0);
    main_layout->addWidget(_chart, 4, 0);
    main_layout->addWidget(_table, 5, 0);
    main_layout->setRowStretch(4, 3);
    main_layout->setRowStretch(5, 2);
    // Wide enough for the table's columns and the chart's legend without cutting them.
    setMinimumWidth(900);

    connect(period->period_from_edit, &QDateTimeEdit::dateTimeChanged, this, &UsageWidget::recount);
    connect(period->period_to_edit, &QDateTimeEdit::dateTimeChanged, this, &UsageWidget::recount);
    recount();
}

QWidget* UsageWidget::make_totals() {
    auto* totals = new QWidget(this);
    auto* layout = new QVBoxLayout(totals);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto line = [totals, layout](const char* name) {
        auto* label = new QLabel(totals);
        label->setObjectName(QLatin1String(name));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
        return label;
    };
    _tokens_label = line("tokens_total");
    _price_label = line("price_total");
    _unpriced_label = line("unpriced_calls");
    _unpriced_label->hide();
    _repriced_label = line("repriced_total");
    _repriced_label->hide();
    _tokens_label->setText(tokens_text(0));
    _price_label->setText(price_text(0.0));
    return totals;
}

QWidget* UsageWidget::make_controls() {
    auto* controls = new QWidget(this);
    auto* layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    _status_label = new QLabel(controls);
    _status_label->setObjectName(QStringLiteral("report_status"));
    _status_label->setWordWrap(true);
    _today_prices = new QCheckBox(QStringLiteral("Show today's prices"), controls);
    _today_prices->setObjectName(QStringLiteral("today_prices"));
    _today_prices->setAccessibleName(QStringLiteral("Show today's prices"));
    _today_prices->setToolTip(QStringLiteral("Prices the calls of the period again with today's price table, "
                                             "beside the prices recorded when they were made."));
    _export_button = new QPushButton(QStringLiteral("Export CSV…"), controls);
    _export_button->setObjectName(QStringLiteral("export_csv"));
    _export_button->setAccessibleName(QStringLiteral("Export CSV"));
    _export_button->setToolTip(QStringLiteral("Saves the calls of the period as a CSV file."));
    layout->addWidget(_status_label, 1);
    layout->addWidget(_today_prices);
    layout->addWidget(_export_button);
    connect(_today_prices, &QCheckBox::toggled, this, &UsageWidget::show_repriced);
    connect(_export_button, &QPushButton::clicked, this, &UsageWidget::export_csv);
    return controls;
}

void UsageWidget::make_table() {
    _table = new QTableWidget(0, TodayColumn + 1, this);
    _table->setObjectName(QStringLiteral("usage_by_model"));
    _table->setAccessibleName(QStringLiteral("Usage by model and content type"));
    _table->setHorizontalHeaderLabels({QStringLiteral("Model"), QStringLiteral("Content type"),
                                       QStringLiteral("Calls"), QStringLiteral("Tokens"),
                                       QStringLiteral("Tokens in"), QStringLiteral("Tokens out"),
                                       QStringLiteral("Price"), QStringLiteral("At today's prices")});
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->verticalHeader()->hide();
    _table->horizontalHeader()->setAccessibleName(QStringLiteral("Columns of the usage table"));
    _table->verticalHeader()->setAccessibleName(QStringLiteral("Rows of the usage table"));
    name_scroll_parts(_table, QStringLiteral("the usage table"));
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->setColumnHidden(TodayColumn, true);
    _table->setMinimumHeight(180);
}

void UsageWidget::recount() {
    const quint64 request = ++_request;
    _counting = true;
    _status_label->setText(QStringLiteral("Counting…"));
    const QDateTime start = period->start();
    const QDateTime end = period->end();
    Jobs::run_for(
        this, [start, end] { return UsageReport::count(start, end); },
        [this, request](const UsageReport& report) { show_report(request, report); });
}

void UsageWidget::show_report(quint64 request, const UsageReport& report) {
    if (request != _request)
        return; // a later period is being counted
    _counting = false;
    _report = report;
    if (report.failed) {
        logger().warning(QStringLiteral("usage report: the ledger could not be read"));
        _status_label->setText(QStringLiteral("The usage could not be counted: the database did not answer. "
                                              "Change a date to try again."));
        Q_EMIT counted();
        return;
    }
    _status_label->clear();
    _tokens_label->setText(tokens_text(report.usage.tokens));
    _price_label->setText(price_text(report.usage.price));
    const QString unpriced = unpriced_text(report.total.unpriced_calls());
    _unpriced_label->setText(unpriced);
    _unpriced_label->setVisible(!unpriced.isEmpty());
    _chart->show_spend(report.usage.start.date(), report.usage.end.date(), report.summary.days);
    fill_table();
    show_repriced();
    Q_EMIT counted();
}

void UsageWidget::fill_table() {
    const std::vector<UsageGroup>& groups = _report.summary.groups;
    _table->setRowCount(static_cast<int>(groups.size()));
    for (int row = 0; row < static_cast<int>(groups.size()); ++row) {
        const UsageGroup& group = groups[row];
        _table->setItem(row, ModelColumn, new QTableWidgetItem(UsageChart::model_name(group.model)));
        _table->setItem(
            row, TypeColumn,
            new QTableWidgetItem(group.content_type.isEmpty() ? NOT_RECORDED : group.content_type));
        _table->setItem(row, CallsColumn, number_item(QString::number(group.calls)));
        _table->setItem(row, TokensColumn, number_item(QString::number(group.tokens)));
        _table->setItem(row, InColumn, number_item(QString::number(group.input_tokens)));
        _table->setItem(row, OutColumn, number_item(QString::number(group.output_tokens)));
        _table->setItem(row, PriceColumn, number_item(amount(group.price, 4)));
        _table->setItem(row, TodayColumn, number_item(amount(_report.repriced[row], 4)));
    }
}

void UsageWidget::show_repriced() {
    const bool today = _today_prices->isChecked();
    _table->setColumnHidden(TodayColumn, !today);
    _repriced_label->setText(repriced_text(_report));
    _repriced_label->setVisible(today && !_report.failed);
}

void UsageWidget::export_csv() {
    const QDateTime start = period->start();
    const QDateTime end = period->end();
    const QString suggested =
        QDir::homePath() + QStringLiteral("/usage-%1-%2.csv")
                               .arg(start.date().toString(Qt::ISODate), end.date().toString(Qt::ISODate));
    const QString path = FileDialogs::get_save_file_name(this, QStringLiteral("Export usage as CSV"),
                                                         suggested, QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    _export_button->setEnabled(false);
    _status_label->setText(QStringLiteral("Exporting…"));
    Jobs::run_for(
        this,
        [start, end, path] {
            const std::optional<QByteArray> text = UsageLedger(OrloDB::of_this_thread().db).csv(start, end);
            if (!text) {
                OrloDB::forget_this_thread();
                return QStringLiteral("the calls of the period could not be read from the database");
            }
            QString error;
            write_file_atomic(path, *text, &error);
            return error;
        },
        [this, path](const QString& error) { show_export(path, error); });
}

void UsageWidget::show_export(const QString& path, const QString& error) {
    _export_button->setEnabled(true);
    if (error.isEmpty()) {
        _status_label->setText(QStringLiteral("The calls of the period were exported to %1.").arg(path));
    } else {
        _status_label->clear();
        logger().error(QStringLiteral("usage export to %1 failed: %2").arg(path, error));
        ContentMessageBox::show_notice(
            this,
            QStringLiteral("The usage could not be exported to %1: %2. Choose another file and try again.")
                .arg(path, error),
            QMessageBox::Warning);
    }
    Q_EMIT exported(path, error);
}

QString UsageWidget::unpriced_text(long long calls) {
    if (calls <= 0)
        return {};
    if (calls == 1)
        return QStringLiteral("1 call without a known price is not counted in the total.");
    return QStringLiteral("%1 calls without a known price are not counted in the total.").arg(calls);
}

QString UsageWidget::repriced_text(const UsageReport& report) {
    return QStringLiteral("At today's prices: %1 (%2 calls priced again from their tokens, %3 counted as "
                          "recorded).")
        .arg(amount(report.repriced_total, 2))
        .arg(report.repriced_calls)
        .arg(report.kept_calls);
}

QString UsageWidget::tokens_text(long long tokens) {
    return QStringLiteral("Total tokens used: ") + QString::number(tokens);
}

QString UsageWidget::price_text(double price) {
    return QStringLiteral("Total price: ") + amount(price, 2);
}

QString UsageWidget::amount(double price, int decimals) {
    // to_chars rounds as printf does, an exact tie to even (0.125 gives 0.12);
    // QString::number would round that tie up.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, price, std::chars_format::fixed, decimals);
    const QString text = written.ec == std::errc() ? QString::fromLatin1(buffer, written.ptr - buffer)
                                                   : QString::number(price, 'f', decimals);
    return text + QLatin1Char('$');
}
