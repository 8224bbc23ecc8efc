#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// Gathers the pieces of a text the service streams and hands them on at most
// once per INTERVAL_MS, so that an editor repaints about 30 times a second
// however fast a server writes. The first piece after a pause goes on at once;
// a piece that comes sooner waits for the rest of the interval, never longer.
class StreamPacer : public QObject {
    Q_OBJECT
  public:
    static constexpr int INTERVAL_MS = 33;

    explicit StreamPacer(QObject* parent = nullptr);

    void add(const QString& piece);
    // Hands on what is gathered now (a run that ends keeps every piece).
    void flush();
    // Forgets what is gathered (the step's whole text replaces it).
    void discard();

  Q_SIGNALS:
    void paced(const QString& text);

  private:
    QString _pending;
    QTimer _timer;
    QElapsedTimer _since_last;
};
