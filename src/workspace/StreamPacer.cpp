#include "workspace/StreamPacer.h"

#include <utility>

StreamPacer::StreamPacer(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &StreamPacer::flush);
}

void StreamPacer::add(const QString& piece) {
    _pending += piece;
    if (_timer.isActive())
        return;
    const qint64 since = _since_last.isValid() ? _since_last.elapsed() : INTERVAL_MS;
    if (since >= INTERVAL_MS)
        flush();
    else
        _timer.start(static_cast<int>(INTERVAL_MS - since));
}

void StreamPacer::flush() {
    _timer.stop();
    if (_pending.isEmpty())
        return;
    const QString text = std::exchange(_pending, QString());
    _since_last.start();
    Q_EMIT paced(text);
}

void StreamPacer::discard() {
    _timer.stop();
    _pending.clear();
}
