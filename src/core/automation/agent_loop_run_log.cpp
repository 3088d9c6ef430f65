#include "core/automation/agent_loop_run_log.h"

#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/log.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

const QString logTag = QStringLiteral("AgentLoopRunLog");
constexpr DateEncoding runDateEncoding = DateEncoding::iso8601;

} // namespace

AgentLoopRunEntry AgentLoopRunEntry::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError("run entry is not a JSON object");
    const QJsonObject object = value.toObject();
    AgentLoopRunEntry entry;
    entry.id = json::string(object, QStringLiteral("id")).required();
    if (const QJsonValue origin = object.value(QStringLiteral("origin")); origin.isString())
        entry.origin = origin.toString();
    entry.startedAt = json::date(object, QStringLiteral("startedAt"), runDateEncoding).required();
    entry.endedAt = json::date(object, QStringLiteral("endedAt"), runDateEncoding).required();
    entry.summary = AgentLoopRunSummary::fromJson(object.value(QStringLiteral("summary")));
    return entry;
}

QJsonObject AgentLoopRunEntry::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("startedAt"), dates::toJson(startedAt, runDateEncoding)},
                       {QStringLiteral("endedAt"), dates::toJson(endedAt, runDateEncoding)},
                       {QStringLiteral("summary"), summary.toJson()}};
    json::insertIfPresent(object, QStringLiteral("origin"), origin);
    return object;
}

AgentLoopRunLog::AgentLoopRunLog(QString path, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
{
    const JsonFile::ReadResult read = JsonFile::read(path_, logTag);
    if (read.status != JsonFile::Status::ok)
        return;
    for (const QJsonValue& value : read.document.object().value(QStringLiteral("runs")).toArray()) {
        try {
            entries_.append(AgentLoopRunEntry::fromJson(value));
        } catch (const DecodeError& error) {
            logLine(logTag, QStringLiteral("skipped a run that cannot be read: ") + QString::fromUtf8(error.what()));
        }
    }
}

std::optional<AgentLoopRunEntry> AgentLoopRunLog::latest(const QString& origin) const
{
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        if (entries_.at(i).origin == origin)
            return entries_.at(i);
    }
    return std::nullopt;
}

void AgentLoopRunLog::append(AgentLoopRunEntry entry)
{
    entries_.append(std::move(entry));
    if (entries_.size() > capacity)
        entries_.remove(0, entries_.size() - capacity);
    QJsonArray runs;
    for (const AgentLoopRunEntry& kept : std::as_const(entries_))
        runs.append(kept.toJson());
    QString error;
    if (JsonFile::write(path_, QJsonDocument(QJsonObject{{QStringLiteral("runs"), runs}}), &error)) {
        writeFailure_.reset();
    } else {
        writeFailure_ = error;
        logLine(logTag, QStringLiteral("could not write ") + path_ + QStringLiteral(": ") + error);
    }
    emit changed();
}

} // namespace vesk
