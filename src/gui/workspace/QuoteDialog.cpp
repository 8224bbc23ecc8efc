#include "gui/workspace/QuoteDialog.h"

#include "generation/SpendingCap.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

QuoteDialog::QuoteDialog(QWidget* parent, const CostQuote& quote)
    : QDialog(parent), table(new QTableWidget(static_cast<int>(quote.lines().size()), 5, this)) {
    setObjectName(QStringLiteral("quote_dialog"));
    setWindowTitle(QStringLiteral("Cost of the run"));
    setWindowModality(Qt::WindowModal);
    table->setObjectName(QStringLiteral("quote_table"));
    table->setAccessibleName(QStringLiteral("Cost of each element"));
    table->setHorizontalHeaderLabels({QStringLiteral("Element"), QStringLiteral("Model"),
                                      QStringLiteral("Expected"), QStringLiteral("Worst"),
                                      QStringLiteral("From")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    // The table's corner button selects every row.
    for (QAbstractButton* corner : table->findChildren<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Select every row"));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    int row = 0;
    for (const CostQuote::Line& line : quote.lines()) {
        const QStringList cells{line.element, line.model, SpendingCap::dollars(line.expected),
                                SpendingCap::dollars(line.worst), source_text(line)};
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
    auto* totals = new QLabel(totals_text(quote), this);
    totals->setObjectName(QStringLiteral("quote_totals"));
    totals->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go_on = buttons->addButton(QStringLiteral("Generate"), QDialogButtonBox::AcceptRole);
    go_on->setAccessibleName(QStringLiteral("Generate at this cost"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(QStringLiteral("Cancel the run"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(totals);
    layout->addWidget(buttons);
    resize(640, 320);
}

QString QuoteDialog::source_text(const CostQuote::Line& line) {
    if (!line.priced)
        return QStringLiteral("price unknown");
    if (line.earlier_calls == 0)
        return QStringLiteral("estimated");
    return line.earlier_calls == 1 ? QStringLiteral("from 1 earlier call")
                                   : QStringLiteral("from %1 earlier calls").arg(line.earlier_calls);
}

QString QuoteDialog::totals_text(const CostQuote& quote) {
    QString text = QStringLiteral("This run will likely cost %1, at most about %2.")
                       .arg(SpendingCap::dollars(quote.expected()), SpendingCap::dollars(quote.worst()));
    if (quote.has_unpriced())
        text += QStringLiteral(" Some models have no known price and count as $0 here.");
    return text;
}

void QuoteDialog::ask(QWidget* parent, const CostQuote& quote, Answered answered) {
    QPointer<QWidget> owner(parent);
    if (!test_answers().empty()) {
        const bool answer = test_answers().front();
        test_answers().erase(test_answers().begin());
        test_shown().push_back(quote);
        // From the event loop, as a user's answer would come.
        QTimer::singleShot(0, parent, [owner, answered, answer] {
            if (owner && answered)
                answered(answer);
        });
        return;
    }
    auto* dialog = new QuoteDialog(parent, quote);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, dialog, [owner, answered](int result) {
        if (owner && answered)
            answered(result == QDialog::Accepted);
    });
    dialog->open();
}

std::vector<bool>& QuoteDialog::test_answers() {
    static std::vector<bool> answers;
    return answers;
}

std::vector<CostQuote>& QuoteDialog::test_shown() {
    static std::vector<CostQuote> shown;
    return shown;
}

void QuoteDialog::queue_test_answer(bool go_on) {
    test_answers().push_back(go_on);
}

std::vector<CostQuote> QuoteDialog::take_test_shown() {
    return std::exchange(test_shown(), {});
}
