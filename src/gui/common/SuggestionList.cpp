#include "gui/common/SuggestionList.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>
#include <QStyle>
#include <QToolButton>

SuggestionList::SuggestionList(QLineEdit* line, const QStringList& suggestions)
    : QObject(line), _line(line), _model(new QStringListModel(suggestions, this)),
      _completer(new QCompleter(_model, this)) {
    setObjectName(line->objectName() + QStringLiteral("_suggestions"));
    _completer->setCaseSensitivity(Qt::CaseInsensitive);
    _completer->setCompletionMode(QCompleter::PopupCompletion);
    line->setCompleter(_completer);
    QAction* open = line->addAction(QApplication::style()->standardIcon(QStyle::SP_ArrowDown),
                                    QLineEdit::TrailingPosition);
    open->setObjectName(line->objectName() + QStringLiteral("_choose"));
    open->setText(QStringLiteral("Choose from the list"));
    open->setToolTip(QStringLiteral("Choose from the list"));
    connect(open, &QAction::triggered, this, &SuggestionList::show_all);
    // The line edit shows the action as a button of its own, which assistive tools list too.
    for (QToolButton* button : line->findChildren<QToolButton*>())
        if (button->defaultAction() == open)
            button->setAccessibleName(open->text());
    _completer->popup()->setAccessibleName(line->accessibleName().isEmpty() ? open->text()
                                                                            : line->accessibleName());
}

void SuggestionList::set_suggestions(const QStringList& suggestions) {
    _model->setStringList(suggestions);
}

QStringList SuggestionList::suggestions() const {
    return _model->stringList();
}

void SuggestionList::show_all() {
    // An empty prefix lists everything, whatever the line holds now.
    _completer->setCompletionPrefix(QString());
    _completer->complete();
}
