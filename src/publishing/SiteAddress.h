#pragma once
#include <QString>
#include <QUrl>
#include <optional>

// Where a WordPress site is, from the target's `host` as the user wrote it:
// a bare host name with an optional port ("example.com", "example.com:8443"),
// as earlier versions stored it, or a full address with its scheme and the
// folder the site lives in ("https://example.com/blog/"). Without a scheme the
// site is reached over https.
//
// Redirects are followed only within the same site: the same host, give or
// take a leading "www.", and the same scheme or http to https. The
// credentials never go to another host, nor from https back to http.
class SiteAddress {
  public:
    explicit SiteAddress(const QString& host);

    bool is_valid() const { return _root.isValid() && !_root.host().isEmpty(); }
    // Why the address cannot be used, in the user's words; empty when it can.
    QString problem() const;
    // The site's root, without a trailing slash: "https://example.com/blog".
    QString root() const;
    // The REST base of the site: root + "/wp-json/wp/v2".
    QString rest_base() const;

    // Whether a request may follow a redirect from `from` to `to` with the credentials.
    static bool same_site(const QUrl& from, const QUrl& to);
    // The address a Location header points to, resolved against the request's address.
    static QUrl redirect_target(const QString& request_url, const QString& location);

  private:
    QUrl _root;
};
