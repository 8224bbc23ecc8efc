#pragma once

#include "core/Json.h"

class QWidget;

// Before a target is saved, its site is checked as the Test connection button
// does, on a worker while a progress dialog keeps the window turning. A target
// the site does not accept is saved only when the user says so: a mistyped
// password is found now rather than at the first publication.
class TargetSaveCheck {
  public:
    // True when the target may be saved: it has no site to check, the site
    // accepts it, the user stopped the check, or the user says to save anyway.
    static bool confirm(QWidget* parent, const Json& target);

    // The question asked when the check failed, for the reason given.
    static QString question_text(const QString& reason);
};
