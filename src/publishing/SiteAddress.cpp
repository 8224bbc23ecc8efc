#include "publishing/SiteAddress.h"

#include "net/LoopbackHost.h"

namespace {
QString without_www(const QString& host) {
    const QString lower = host.toLower();
    return lower.startsWith(QLatin1String("www.")) ? lower.mid(4) : lower;
}

int port_of(const QUrl& url) {
    return url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
}
} // namespace

SiteAddress::SiteAddress(const QString& host) {
    QString written = host.trimmed();
    if (!written.contains(QLatin1String("://")))
        written.prepend(QLatin1String("https://"));
    _root = QUrl(written, QUrl::StrictMode);
    QString path = _root.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    _root.setPath(path);
    _root.setQuery(QString());
    _root.setFragment(QString());
}

QString SiteAddress::problem() const {
    if (!is_valid())
        return QStringLiteral("The site address is not a web address: write it as example.com or "
                              "https://example.com/blog.");
    const QString scheme = _root.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return QStringLiteral("The site address must start with https://.");
    // The application password would cross the network in the clear.
    if (scheme == QLatin1String("http") && !LoopbackHost::is_loopback(_root.host()))
        return QStringLiteral("The site address uses http, which would send your password unprotected: use "
                              "https:// (WordPress accepts application passwords over HTTPS only).");
    return {};
}

QString SiteAddress::root() const {
    return _root.toString(QUrl::FullyEncoded);
}

QString SiteAddress::rest_base() const {
    return root() + QStringLiteral("/wp-json/wp/v2");
}

bool SiteAddress::same_site(const QUrl& from, const QUrl& to) {
    if (!to.isValid() || to.host().isEmpty() || without_www(from.host()) != without_www(to.host()))
        return false;
    const QString from_scheme = from.scheme().toLower();
    const QString to_scheme = to.scheme().toLower();
    if (to_scheme == from_scheme)
        return port_of(from) == port_of(to);
    // http to https is the usual move of a site to TLS; the other way would expose the password.
    return from_scheme == QLatin1String("http") && to_scheme == QLatin1String("https");
}

QUrl SiteAddress::redirect_target(const QString& request_url, const QString& location) {
    return QUrl(request_url).resolved(QUrl(location.trimmed()));
}
