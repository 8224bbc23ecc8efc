#include "gui/workspace/BudgetQuestion.h"

#include "gui/common/ContentMessageBox.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QPointer>
#include <QTimer>

const QString BudgetQuestion::RAISE = QStringLiteral("Raise the cap\u2026");
const QString BudgetQuestion::GO_ON_ONCE = QStringLiteral("Go on once");
const QString BudgetQuestion::STOP = QStringLiteral("Stop");

void BudgetQuestion::ask(QWidget* parent, const QString& text, double cap, Answered answered) {
    auto* box = new ContentMessageBox(parent, QString(), text, QMessageBox::Warning);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Abort);
    const std::pair<QMessageBox::StandardButton, QString> labels[] = {
        {QMessageBox::Yes, RAISE}, {QMessageBox::YesToAll, GO_ON_ONCE}, {QMessageBox::Abort, STOP}};
    for (const auto& [button, label] : labels) {
        box->button(button)->setText(label);
        box->button(button)->setAccessibleName(label);
    }
    box->setDefaultButton(QMessageBox::Abort);
    box->setEscapeButton(QMessageBox::Abort);
    QPointer<QWidget> owner(parent);
    ContentMessageBox::open_box(box, [owner, cap, answered](QMessageBox::StandardButton pressed) {
        if (!owner)
            return;
        if (pressed == QMessageBox::Yes)
            ask_amount(owner, cap, answered);
        else
            answered(pressed == QMessageBox::YesToAll ? Answer::GoOnOnce : Answer::Stop, 0.0);
    });
}

void BudgetQuestion::ask_amount(QWidget* parent, double cap, Answered answered) {
    QPointer<QWidget> owner(parent);
    const auto finish = [owner, answered](std::optional<double> amount) {
        if (!owner)
            return;
        if (amount)
            answered(Answer::Raise, *amount);
        else
            answered(Answer::Stop, 0.0);
    };
    if (!test_amounts().empty()) {
        const std::optional<double> amount = test_amounts().front();
        test_amounts().erase(test_amounts().begin());
        QTimer::singleShot(0, parent, [finish, amount] { finish(amount); });
        return;
    }
    auto* dialog = new QInputDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setObjectName(QStringLiteral("raise_cap_dialog"));
    dialog->setInputMode(QInputDialog::DoubleInput);
    dialog->setLabelText(QStringLiteral("New budget in US dollars:"));
    dialog->setDoubleDecimals(2);
    dialog->setDoubleRange(0.01, 1e9);
    dialog->setDoubleValue(cap * 2);
    dialog->setAccessibleName(QStringLiteral("New budget in US dollars"));
    dialog->setOkButtonText(QStringLiteral("Save and go on"));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, finish](int result) {
        finish(result == QDialog::Accepted ? std::optional<double>(dialog->doubleValue()) : std::nullopt);
    });
    dialog->open();
}

void BudgetQuestion::queue_test_amount(std::optional<double> amount) {
    test_amounts().push_back(amount);
}

std::vector<std::optional<double>>& BudgetQuestion::test_amounts() {
    static std::vector<std::optional<double>> amounts;
    return amounts;
}
