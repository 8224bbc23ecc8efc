#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

// Asks what to do with a run stopped before a request that could pass a
// spending cap: "Raise the cap…" (a new amount, typed in a second dialog),
// "Go on once" or "Stop". The box goes through ContentMessageBox (its test
// hook answers: Yes raises, YesToAll goes on once, anything else stops); the
// amount dialog has its own hook (queue_test_amount).
class BudgetQuestion {
  public:
    enum class Answer { Raise, GoOnOnce, Stop };
    // new_cap is set for Raise only.
    using Answered = std::function<void(Answer answer, double new_cap)>;

    static void ask(QWidget* parent, const QString& text, double cap, Answered answered);

    static const QString RAISE;
    static const QString GO_ON_ONCE;
    static const QString STOP;

    // Tests: the next amount dialog is not shown but answered with this
    // amount (nullopt: cancelled).
    static void queue_test_amount(std::optional<double> amount);

  private:
    static void ask_amount(QWidget* parent, double cap, Answered answered);
    static std::vector<std::optional<double>>& test_amounts();
};
