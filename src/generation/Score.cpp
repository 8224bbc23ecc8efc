#include "generation/Score.h"

#include <QDebug>

bool Score::operator==(const Score& other) const {
    // Scores are rounded to two decimals, so equal scores are equal doubles.
    return label == other.label && color == other.color && value == other.value;
}

QDebug operator<<(QDebug debug, const Score& score) {
    const QDebugStateSaver saver(debug);
    debug.nospace() << "Score(" << score.label << ", " << score.color << ", " << score.value << ')';
    return debug;
}
