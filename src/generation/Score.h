#pragma once
#include <QMetaType>
#include <QString>

class QDebug;

// The readability of a text: the difficulty band its score falls in (label and
// display colour, both empty outside every band) and the score itself.
struct Score {
    QString label;
    QString color;
    double value = 0.0;

    bool operator==(const Score& other) const;
    bool operator!=(const Score& other) const { return !(*this == other); }
};

QDebug operator<<(QDebug debug, const Score& score);

Q_DECLARE_METATYPE(Score)
