#include "core/gateway/server_sent_events.h"

#include <QJsonDocument>
#include <QStringList>

namespace vesk {

QCoro::Task<std::optional<QString>> ServerSentEventReader::nextData()
{
    static const QString prefix = QStringLiteral("data: ");
    while (!ended_) {
        const auto raw = co_await stream_.readLine();
        if (!raw)
            break;
        const QString line = QString::fromUtf8(*raw).trimmed();
        if (!line.startsWith(prefix))
            continue;
        QString payload = line.mid(prefix.size());
        if (payload == QLatin1String("[DONE]")) {
            endedByDone_ = true;
            break;
        }
        co_return payload;
    }
    ended_ = true;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QJsonObject>> ServerSentEventReader::nextJsonObject()
{
    while (true) {
        const std::optional<QString> payload = co_await nextData();
        if (!payload)
            co_return std::nullopt;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload->toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            co_return document.object();
    }
}

QCoro::Task<QString> ServerSentEventReader::leadingText(int maxLines)
{
    QStringList lines;
    while (lines.size() < maxLines) {
        const auto line = co_await stream_.readLine();
        if (!line)
            break;
        lines.append(QString::fromUtf8(*line));
    }
    co_return lines.join(QLatin1Char('\n'));
}

} // namespace vesk
