#pragma once
// Answers modal dialogs in GUI tests: a timer finds the active modal widget and
// presses one of its buttons, or hands it to a callback.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class ModalDriver {
  public:
    // Whenever a modal dialog appears within timeout_ms, pass it to handler.
    // The handler runs once per dialog; chain calls for several dialogs.
    static void on_next_modal(std::function<void(QWidget*)> handler, int timeout_ms = 5000) {
        auto* timer = new QTimer(qApp);
        auto remaining = std::make_shared<int>(timeout_ms / 20);
        QObject::connect(timer, &QTimer::timeout, [timer, handler, remaining]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible()) {
                timer->stop();
                timer->deleteLater();
                handler(modal);
                return;
            }
            if (--*remaining <= 0) {
                timer->stop();
                timer->deleteLater();
            }
        });
        timer->start(20);
    }

    // Presses a standard button of the next message box and records its text.
    static void answer_next_message(QMessageBox::StandardButton button, QString* seen_text = nullptr) {
        on_next_modal([button, seen_text](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return;
            if (seen_text)
                *seen_text = box->text();
            if (QAbstractButton* b = box->button(button))
                b->click();
            else
                box->reject();
        });
    }

    // Answers several message boxes one after the other, recording their texts.
    static void answer_messages(std::vector<QMessageBox::StandardButton> buttons,
                                QStringList* seen_texts = nullptr) {
        if (buttons.empty())
            return;
        on_next_modal([buttons, seen_texts](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                // A progress dialog shown meanwhile asks nothing: wait for the box after it.
                if (qobject_cast<QProgressDialog*>(modal))
                    answer_messages(buttons, seen_texts);
                return;
            }
            if (seen_texts)
                *seen_texts << box->text();
            answer_messages(std::vector<QMessageBox::StandardButton>(buttons.begin() + 1, buttons.end()),
                            seen_texts);
            if (QAbstractButton* b = box->button(buttons.front()))
                b->click();
            else
                box->reject();
        });
    }
};
