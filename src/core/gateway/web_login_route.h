#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

namespace vesk {

// A website-login link: vesk://auth/web-login?flow=<43 characters of A-Z a-z 0-9 _ ->. Scheme and
// host are compared without regard to case; nothing else about the link may vary.
struct WebLoginRoute {
    QString flow;

    // The route of a website-login link; nothing for any other URL. Pure; any thread.
    static std::optional<WebLoginRoute> parse(const QUrl& url);
    // Whether `flow` has the form of a flow identifier.
    static bool isValidFlow(const QString& flow);

    bool operator==(const WebLoginRoute&) const = default;
};

// Holds website-login links that arrive before the application is ready to act on them, in
// arrival order. Thread-safe: every member runs under the queue's lock.
class WebLoginRequestQueue {
public:
    // Holds `url` and returns true when it is a website-login link; false (nothing held) otherwise.
    bool enqueue(const QUrl& url);
    // All held links in arrival order; the queue is empty afterwards.
    QList<QUrl> drain();
    bool isEmpty() const;
    int count() const;

private:
    mutable std::mutex lock_;
    QList<QUrl> pendingURLs_;
};

} // namespace vesk
