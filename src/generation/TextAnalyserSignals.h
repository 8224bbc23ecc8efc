#pragma once
#include <QObject>
#include <QString>
#include <QVariant>

// The readability analysis reports a score record (`evaluated`, a Score in a
// QVariant) and counts with the kind of thing counted (`counted`).
class TextAnalyserSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    void evaluated(const QVariant& score);
    void counted(double count, const QString& kind);
};
