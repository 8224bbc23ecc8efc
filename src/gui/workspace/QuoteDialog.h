#pragma once
#include "generation/CostQuote.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QTableWidget;

// Shows what a run will likely cost before anything is sent: one row per
// element (element, model, expected, worst, where the figures come from), the
// totals, and Generate or Cancel. Window-modal, opened with open(); the answer
// arrives in a callback. Tests queue the answer instead (queue_test_answer).
class QuoteDialog : public QDialog {
    Q_OBJECT
  public:
    using Answered = std::function<void(bool go_on)>;

    QuoteDialog(QWidget* parent, const CostQuote& quote);

    // Opens the dialog for the quote; answered gets true for Generate. It
    // never runs when the parent is gone before the answer.
    static void ask(QWidget* parent, const CostQuote& quote, Answered answered);

    // "from 12 earlier calls", "estimated" or "price unknown".
    static QString source_text(const CostQuote::Line& line);
    // The totals line under the rows.
    static QString totals_text(const CostQuote& quote);

    // Tests: the next quote is not shown but answered so (in the order queued).
    static void queue_test_answer(bool go_on);
    // Tests: the quotes the hook answered, oldest first; forgets them.
    static std::vector<CostQuote> take_test_shown();

    QTableWidget* table;

  private:
    static std::vector<bool>& test_answers();
    static std::vector<CostQuote>& test_shown();
};
