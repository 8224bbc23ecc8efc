#pragma once
#include <QString>

// The outcome of a write the user asked for: empty error when everything was
// stored, else what failed and why, in words fit for the user.
struct WriteResult {
    QString error;

    bool ok() const { return error.isEmpty(); }
};
