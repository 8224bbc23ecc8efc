#include "gui/common/ContentMessageBox.h"

#include <QAbstractButton>
#include <deque>

namespace {
struct TestHook {
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<ContentMessageBox::Shown> shown;
};

TestHook& test_hook() {
    static TestHook hook;
    return hook;
}
} // namespace

ContentMessageBox::ContentMessageBox(QWidget* parent, const QString& dialog_name, const QString& text,
                                     QMessageBox::Icon type)
    : QMessageBox(parent) {
    setObjectName(QStringLiteral("content_message_box"));
    setWindowTitle(dialog_name);
    setText(text);
    setIcon(type);
    setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    setAccessibleName(text);
}

void ContentMessageBox::show_notice(QWidget* parent, const QString& text, QMessageBox::Icon type,
                                    std::function<void()> closed) {
    auto* box = new ContentMessageBox(parent, QString(), text, type);
    box->setStandardButtons(QMessageBox::Ok);
    open_box(box, [closed = std::move(closed)](QMessageBox::StandardButton) {
        if (closed)
            closed();
    });
}

void ContentMessageBox::ask(QWidget* parent, const QString& text, QMessageBox::Icon type, Answered answered) {
    open_box(new ContentMessageBox(parent, QString(), text, type),
             [answered = std::move(answered)](QMessageBox::StandardButton pressed) {
                 if (answered)
                     answered(pressed == QMessageBox::Yes);
             });
}

void ContentMessageBox::open_box(ContentMessageBox* box, Finished finished) {
    // finished comes for every way out (a button, Escape, the title bar's close).
    connect(box, &QDialog::finished, box, [box, finished = std::move(finished)](int) {
        box->deleteLater();
        if (finished)
            finished(box->standardButton(box->clickedButton()));
    });
    if (const auto answer = take_test_answer(*box)) {
        // Posted, not pressed here: the caller's code after open_box runs first, as with a user.
        QMetaObject::invokeMethod(
            box, [box, pressed = *answer]() { box->press(pressed); }, Qt::QueuedConnection);
        return;
    }
    box->open();
}

void ContentMessageBox::notice(QWidget* parent, const QString& text, QMessageBox::Icon type) {
    ContentMessageBox box(parent, QString(), text, type);
    box.setStandardButtons(QMessageBox::Ok);
    if (take_test_answer(box))
        return;
    box.exec();
}

bool ContentMessageBox::ask(QWidget* parent, const QString& text, QMessageBox::Icon type) {
    ContentMessageBox box(parent, QString(), text, type);
    if (const auto answer = take_test_answer(box))
        return *answer == QMessageBox::Yes;
    return box.exec() == QMessageBox::Yes;
}

ContentMessageBox* ContentMessageBox::notice_without_waiting(QWidget* parent, const QString& text,
                                                             QMessageBox::Icon type) {
    auto* box = new ContentMessageBox(parent, QString(), text, type);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

void ContentMessageBox::press(QMessageBox::StandardButton answer) {
    if (QAbstractButton* button = this->button(answer))
        button->click();
    else
        reject(); // an answer the box does not offer: as if closed
}

void ContentMessageBox::queue_test_answer(QMessageBox::StandardButton answer) {
    test_hook().answers.push_back(answer);
}

std::vector<ContentMessageBox::Shown> ContentMessageBox::take_test_shown() {
    return std::exchange(test_hook().shown, {});
}

int ContentMessageBox::test_shown_count() {
    return static_cast<int>(test_hook().shown.size());
}

int ContentMessageBox::clear_test_answers() {
    const int left = static_cast<int>(test_hook().answers.size());
    test_hook().answers.clear();
    test_hook().shown.clear();
    return left;
}

std::optional<QMessageBox::StandardButton> ContentMessageBox::take_test_answer(const ContentMessageBox& box) {
    TestHook& hook = test_hook();
    if (hook.answers.empty())
        return std::nullopt;
    const QMessageBox::StandardButton answer = hook.answers.front();
    hook.answers.pop_front();
    hook.shown.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(), answer});
    return answer;
}
