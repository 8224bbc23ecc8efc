#pragma once
#include <QString>

// One generated text of a completion, with the reason the service stopped it.
struct Generation {
    QString text;
    QString finish_reason;
};
