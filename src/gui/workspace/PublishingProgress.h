#pragma once
#include "config/PublishingRegistry.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class ContentSession;
class ProgressDialog;
class PublishingRun;
class QThreadPool;
class QWidget;
struct Publication;

// What the user sees of a publication: the checks' messages, a question when
// the post is scheduled at a date already past (Yes publishes it now, No
// sends nothing), a progress
// dialog while the run posts, uploads and tags in the background, a failure
// in a message box, and at the end what the site did with the post, with a
// button that opens it in the browser and what went wrong with its picture or
// tags. The post id the site gives is kept in the session.
class PublishingProgress : public QObject {
    Q_OBJECT
  public:
    // view: the workspace the dialog and boxes belong to.
    PublishingProgress(QWidget* view, ContentSession* session);
    // A publication in flight ends within a second.
    ~PublishingProgress() override;

    // Checks the content and its target, then publishes this snapshot.
    void publish(const Publication& snapshot);

    // The dialog of the current or last publication; null before the first.
    ProgressDialog* dialog() const;
    // The dialog's position: 1 of 2 while the run works, 0 once it has ended.
    int step = 0;
    int total_step = 0;

    // What the user is told once the post is on the site with this status.
    static QString outcome_text(const QString& status, const QStringList& warnings);
    // The question asked before publishing a post scheduled at a date already past.
    static QString past_date_question(const QDateTime& date);

  Q_SIGNALS:
    // A publication ended (published, refused or stopped).
    void finished();

  private:
    // Starts the run, after asking what to do with a schedule whose date has passed.
    void start_when_due(const Publication& snapshot, const PublishingRegistry::ClientFactory& client_class);
    void start(const std::shared_ptr<PublishingRun>& run);
    void show_failure(const QString& text);
    void show_published(const QString& status, const QString& link);
    void close();

    QWidget* _view;
    ContentSession* _session;
    QPointer<ProgressDialog> _dialog;
    QThreadPool* _pool;
    std::shared_ptr<PublishingRun> _run;
    QStringList _warnings;
};
