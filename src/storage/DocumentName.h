#pragma once
#include <QString>

// The rules for a document name typed by the user (a content, a template, a
// target configuration): the name becomes a file name, so it must stay inside
// its folder. Dialogs check a name here before they create or rename anything.
class DocumentName {
  public:
    static constexpr int MAX_LENGTH = 200;

    // An empty text when the name can be used; otherwise why not, in words fit
    // to show to the user.
    static QString problem(const QString& name);
    static bool is_valid(const QString& name) { return problem(name).isEmpty(); }
};
