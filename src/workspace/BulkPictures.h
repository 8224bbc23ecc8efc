#pragma once
#include "generation/UsageLabels.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>

class ContentSession;
class ImageWorker;
class QThreadPool;

// The pictures of the bulk rows whose image element a batch wrote, made as a
// single run makes them (the images endpoint has no batch), each stored in
// its row's content. Dropping it abandons the transfers within a second.
class BulkPictures : public QObject {
    Q_OBJECT
  public:
    explicit BulkPictures(QObject* parent = nullptr);
    ~BulkPictures() override;

    // session must outlive the pictures (until done).
    void make(qint64 row_id, ContentSession* session, const UsageLabels& labels, const QString& api_key,
              const QString& description);
    bool is_making(qint64 row_id) const { return _workers.count(row_id) > 0; }
    bool is_idle() const { return _workers.empty(); }

  Q_SIGNALS:
    // The row's pictures are stored, or not: problem says why, in the user's words.
    void done(qint64 row_id, const QString& problem);

  private:
    void end(qint64 row_id, const QString& problem);

    QThreadPool* _pool;
    std::map<qint64, std::shared_ptr<ImageWorker>> _workers;
};
