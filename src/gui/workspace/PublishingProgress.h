#pragma once
#include <QObject>
#include <QPointer>
#include <memory>

class ContentSession;
class ProgressDialog;
class PublishingRun;
class QThreadPool;
class QWidget;
struct Publication;

// What the user sees of a publication: the checks' messages, a progress
// dialog while the run posts, uploads and tags in the background, and a
// failure in a message box. The post id the site gives is kept in the session.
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

  Q_SIGNALS:
    // A publication ended (published, refused or stopped).
    void finished();

  private:
    void start(const std::shared_ptr<PublishingRun>& run);
    void show_failure(const QString& text);
    void close();

    QWidget* _view;
    ContentSession* _session;
    QPointer<ProgressDialog> _dialog;
    QThreadPool* _pool;
    std::shared_ptr<PublishingRun> _run;
};
