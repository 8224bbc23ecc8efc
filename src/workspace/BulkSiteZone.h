#pragma once
#include <QString>
#include <QTimeZone>

struct BulkRow;

// The time zone of the site a bulk row is posted to, read from the site
// itself, so that a spread of publishing dates means the site's 09:00.
class BulkSiteZone {
  public:
    // Blocks on the site: call on a worker. An invalid zone when the row has
    // no target, its target document is missing, or the site cannot say;
    // problem then says why, as words fit to follow "because".
    static QTimeZone read(const BulkRow& row, QString& problem);
};
