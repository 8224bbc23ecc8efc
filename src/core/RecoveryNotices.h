#pragma once
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <vector>

// What the application recovered from on its own: a file that could not be
// read and was replaced by defaults. Readers report here, from any thread; the
// interface takes what is pending and tells the user once.
class RecoveryNotices : public QObject {
    Q_OBJECT
  public:
    struct Notice {
        QString file;
        QString reason;
        QString kept_copy; // empty when no copy could be kept
        QString used_instead;
    };

    static RecoveryNotices& instance();

    // The file at path could not be read for reason; bytes is what it held.
    // Keeps a copy of it beside it ({path}.broken-{time}) and records a notice,
    // once per version of the file: reading it again changes nothing.
    void unreadable(const QString& path, const QString& reason, const QByteArray& bytes = {});

    // Whether a copy of the file at path, as it is now, was already kept here,
    // so that a write over it need not keep another one.
    bool kept(const QString& path) const;

    bool has_pending() const;
    // The notices not yet shown, in the order they came; none are left.
    std::vector<Notice> take_pending();

    // The notices in sentences fit to show to the user.
    static QString text(const std::vector<Notice>& notices);
    // What a reader uses when the file at path cannot be read.
    static QString used_instead(const QString& path);
    // Keeps bytes (an unreadable file's) as "{path}.broken-<time>" with the
    // checked writer; the copy's path, empty when nothing was kept.
    static QString keep_copy(const QString& path, const QByteArray& bytes);

  Q_SIGNALS:
    // A notice is pending (emitted on the thread that reported it).
    void noticed();

  private:
    RecoveryNotices() = default;
    static QString version_of(const QString& path);

    mutable QMutex _mutex;
    std::vector<Notice> _pending;
    // Path to the version (size and time of change) last reported.
    QHash<QString, QString> _reported;
    // Path to the version of it of which a copy was kept.
    QHash<QString, QString> _kept;
};
