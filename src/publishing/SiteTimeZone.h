#pragma once
#include <QString>
#include <QTimeZone>

class WordpressApi;

// The time zone a WordPress site is set to, as its REST index says it
// ("timezone_string", else "gmt_offset"): scheduled posts are meant in it.
class SiteTimeZone {
  public:
    // Blocks on one request. An invalid zone when the index cannot be read;
    // problem then says why, as a sentence for the user.
    static QTimeZone read(WordpressApi& api, QString& problem);
    // The zone of a REST index's answer; invalid when it holds neither key.
    static QTimeZone of_index(const QByteArray& body);
};
