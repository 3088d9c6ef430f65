#pragma once

#include "platform/single_instance.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vesk {

// The platform side of the one-instance rule, over the single-instance channel: find the running
// instance to hand over to, and, in a duplicate process, hand it this process's links and bring it
// forward. Main thread, before the application state exists.
class SingleInstanceGuard {
public:
    SingleInstanceGuard() = delete;

    struct Launch {
        QString channelName;     // one per user and application identifier
        qint32 currentPID = 0;
        QStringList arguments;   // program path first
        bool isIsolated = false; // release smoke test or isolated test build
    };

    // The process identifier of the instance to yield to, or nothing when this process goes on
    // (it is then the primary on the channel, unless it replaces a predecessor that still holds
    // it: see becomePrimaryWhenFree in the application).
    static std::optional<qint64> existingInstance(SingleInstanceChannel& channel, const Launch& launch);

    // Tells the instance on the channel to come forward, then hands it every link among the
    // arguments, one message each, in order. A failed send is logged and the next one tried.
    // Returns the exit status of the duplicate process (0).
    static int runForwarder(SingleInstanceChannel& channel, const QString& channelName, qint64 targetPID,
                            const QStringList& arguments);

    // The arguments after the program path that are absolute URLs with a scheme (the desktop
    // passes an opened "vesk:" link this way).
    static QList<QUrl> urlArguments(const QStringList& arguments);

    // What travels over the channel. Anything else received is ignored.
    struct Message {
        enum class Kind { reopen, openURL };
        Kind kind = Kind::reopen;
        QUrl url;
    };
    static QByteArray encodeReopen();
    static QByteArray encodeOpenURL(const QUrl& url);
    static std::optional<Message> decode(const QByteArray& message);
};

} // namespace vesk
