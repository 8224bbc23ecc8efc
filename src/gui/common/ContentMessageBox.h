#pragma once
#include <QMessageBox>
#include <functional>
#include <optional>
#include <vector>

// The one message box of the application: every notice, warning, error and
// yes/no question goes through it. It offers Yes and No unless the caller
// replaces them (notices get a single OK button).
//
// Boxes open with open(): the caller's code goes on at once and the answer
// arrives in a callback, so worker results keep flowing while a box is up and
// no nested event loop runs. Tests queue the answers of the next boxes
// (queue_test_answer) instead of looking for a visible box with timers.
class ContentMessageBox : public QMessageBox {
    Q_OBJECT
  public:
    using Answered = std::function<void(bool yes)>;
    using Finished = std::function<void(QMessageBox::StandardButton pressed)>;

    ContentMessageBox(QWidget* parent, const QString& dialog_name, const QString& text,
                      QMessageBox::Icon type = QMessageBox::Question);

    // A window-modal notice with a single OK button; returns at once and runs
    // `closed` (when given) after the user has closed it.
    static void show_notice(QWidget* parent, const QString& text,
                            QMessageBox::Icon type = QMessageBox::Information,
                            std::function<void()> closed = {});
    // A window-modal yes/no question; returns at once. `answered` gets true only
    // for Yes; it never runs when the parent is gone before the answer.
    static void ask(QWidget* parent, const QString& text, QMessageBox::Icon type, Answered answered);
    // Opens a box the caller has built (own title or buttons) the same way; the
    // box deletes itself once answered and `finished` gets the button pressed
    // (NoButton when closed otherwise).
    static void open_box(ContentMessageBox* box, Finished finished = {});

    // The old blocking forms: they run a nested event loop until answered. Kept
    // for the workspace widget until it moves to the forms above; do not use
    // them for boxes shown from worker results or while work runs.
    static void notice(QWidget* parent, const QString& text,
                       QMessageBox::Icon type = QMessageBox::Information);
    static bool ask(QWidget* parent, const QString& text, QMessageBox::Icon type = QMessageBox::Question);

    // A notice with a single OK button that waits for no one: shown without
    // blocking the window, deleted when closed.
    static ContentMessageBox* notice_without_waiting(QWidget* parent, const QString& text,
                                                     QMessageBox::Icon type = QMessageBox::Information);

    // A box answered by the test hook, as the user would have seen it.
    struct Shown {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
    };
    // Tests: the next box is not shown but answered with this button (in the
    // order queued). The answer comes from the event loop, as a user's would.
    static void queue_test_answer(QMessageBox::StandardButton answer);
    // Tests: the boxes the hook answered so far, oldest first; forgets them.
    static std::vector<Shown> take_test_shown();
    // Tests: how many boxes the hook has answered since the last take (for QTRY_ waits).
    static int test_shown_count();
    // Tests: forgets the queued answers and the boxes seen; returns how many answers were left.
    static int clear_test_answers();

  private:
    // The answer queued for the next box, recorded with the box; none when the queue is empty.
    static std::optional<QMessageBox::StandardButton> take_test_answer(const ContentMessageBox& box);
    void press(QMessageBox::StandardButton answer);
};
