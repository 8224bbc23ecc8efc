#pragma once

#include <QObject>
#include <QStringList>

class QCompleter;
class QLineEdit;
class QStringListModel;

// The values a line edit suggests: an arrow at its end opens the whole list,
// typing filters it, and any other text may still be written. The line edit
// keeps its text and its class, so what reads and fills it is unchanged.
class SuggestionList : public QObject {
    Q_OBJECT
  public:
    // Attaches to line (its child from now on) with these first suggestions.
    SuggestionList(QLineEdit* line, const QStringList& suggestions);

    void set_suggestions(const QStringList& suggestions);
    QStringList suggestions() const;
    // Opens the list under the line edit.
    void show_all();

  private:
    QLineEdit* _line = nullptr;
    QStringListModel* _model = nullptr;
    QCompleter* _completer = nullptr;
};
