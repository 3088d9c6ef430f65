#include "app/single_instance_guard.h"

#include "core/base/log.h"
#include "core/startup/single_instance_policy.h"

#include <QFileInfo>

namespace vesk {

namespace {

const QByteArray kReopen = QByteArrayLiteral("reopen");
const QByteArray kOpenURLPrefix = QByteArrayLiteral("open-url ");

QString executablePath(qint64 pid)
{
    const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return target.isEmpty() ? QStringLiteral("?") : target;
}

} // namespace

std::optional<qint64> SingleInstanceGuard::existingInstance(SingleInstanceChannel& channel, const Launch& launch)
{
    if (launch.isIsolated || channel.becomePrimary(launch.channelName))
        return std::nullopt;
    // Someone holds the channel. Its identifier comes from the system; when it cannot be read the
    // holder is still the instance to hand over to, just without a predecessor check.
    const std::optional<qint64> pid = channel.primaryProcessId(launch.channelName);
    const qint32 holder = pid ? qint32(*pid) : 0;
    const QList<SingleInstancePolicy::RunningInstance> running{{launch.currentPID, false, std::nullopt},
                                                               {holder, false, std::nullopt}};
    const auto decision = SingleInstancePolicy::decide(launch.currentPID, running, launch.arguments, false);
    if (decision.kind == SingleInstancePolicy::Decision::Kind::proceed)
        return std::nullopt;
    return qint64(decision.pid);
}

int SingleInstanceGuard::runForwarder(SingleInstanceChannel& channel, const QString& channelName, qint64 targetPID,
                                      const QStringList& arguments)
{
    logLine(QStringLiteral("Vesk"), QStringLiteral("已有实例在运行（PID %1，%2），本进程转交后退出")
                                        .arg(targetPID)
                                        .arg(targetPID > 0 ? executablePath(targetPID) : QStringLiteral("?")));
    if (!channel.sendToPrimary(channelName, encodeReopen()))
        logLine(QStringLiteral("Vesk"), QStringLiteral("叫回已有实例失败：没有实例应答"));
    for (const QUrl& url : urlArguments(arguments)) {
        if (!channel.sendToPrimary(channelName, encodeOpenURL(url)))
            logLine(QStringLiteral("Vesk"), QStringLiteral("深链转交失败：没有实例应答"));
    }
    return 0;
}

QList<QUrl> SingleInstanceGuard::urlArguments(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (url.isValid() && url.scheme().size() > 1 && !arguments.at(i).startsWith(QLatin1Char('-')))
            urls.append(url);
    }
    return urls;
}

QByteArray SingleInstanceGuard::encodeReopen() { return kReopen; }

QByteArray SingleInstanceGuard::encodeOpenURL(const QUrl& url)
{
    return kOpenURLPrefix + url.toEncoded(QUrl::FullyEncoded);
}

std::optional<SingleInstanceGuard::Message> SingleInstanceGuard::decode(const QByteArray& message)
{
    if (message == kReopen)
        return Message{Message::Kind::reopen, {}};
    if (message.startsWith(kOpenURLPrefix)) {
        const QByteArray encoded = message.mid(kOpenURLPrefix.size());
        const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
        // Only the spelling encodeOpenURL writes: Qt also takes others ("#" inside a fragment)
        // that it writes back differently, so the link handled would not be the link sent.
        if (url.isValid() && !url.scheme().isEmpty() && url.toEncoded(QUrl::FullyEncoded) == encoded)
            return Message{Message::Kind::openURL, url};
    }
    return std::nullopt;
}

} // namespace vesk
