#include "core/gateway/web_login_route.h"

#include <QUrlQuery>

namespace vesk {

bool WebLoginRoute::isValidFlow(const QString& flow)
{
    if (flow.size() != 43)
        return false;
    for (QChar c : flow) {
        const bool ok = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
                        || c == QLatin1Char('-');
        if (!ok)
            return false;
    }
    return true;
}

std::optional<WebLoginRoute> WebLoginRoute::parse(const QUrl& url)
{
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("vesk"))
        return std::nullopt;
    if (url.host().toLower() != QLatin1String("auth"))
        return std::nullopt;
    if (url.port() != -1 || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment())
        return std::nullopt;
    if (url.path(QUrl::FullyDecoded) != QLatin1String("/web-login"))
        return std::nullopt;
    if (!url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    if (items.size() != 1 || items.front().first != QLatin1String("flow"))
        return std::nullopt;
    // An item without "=" has no value.
    if (!url.query(QUrl::FullyEncoded).contains(QLatin1Char('=')))
        return std::nullopt;
    const QString flow = items.front().second;
    if (!isValidFlow(flow))
        return std::nullopt;
    return WebLoginRoute{flow};
}

bool WebLoginRequestQueue::enqueue(const QUrl& url)
{
    std::lock_guard guard(lock_);
    if (!WebLoginRoute::parse(url))
        return false;
    pendingURLs_.append(url);
    return true;
}

QList<QUrl> WebLoginRequestQueue::drain()
{
    std::lock_guard guard(lock_);
    QList<QUrl> taken;
    taken.swap(pendingURLs_);
    return taken;
}

bool WebLoginRequestQueue::isEmpty() const
{
    std::lock_guard guard(lock_);
    return pendingURLs_.isEmpty();
}

int WebLoginRequestQueue::count() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(pendingURLs_.size());
}

} // namespace vesk
