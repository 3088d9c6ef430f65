#include "core/conversation/turn_progress_tracker.h"

#include "core/base/json_strict.h"
#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/tools/conversation_query_tasks_result_data.h"

namespace vesk {

using namespace json::strict;

QJsonObject TurnProgressTracker::toJson() const
{
    QJsonObject fingerprints;
    for (auto it = lastFingerprint.constBegin(); it != lastFingerprint.constEnd(); ++it)
        fingerprints.insert(it.key(), it.value());
    QJsonObject coveredObject;
    for (auto it = covered.constBegin(); it != covered.constEnd(); ++it) {
        QJsonArray refs;
        for (const WorkItemReference& ref : it.value())
            refs.append(ref.toJson());
        coveredObject.insert(it.key(), refs);
    }
    QJsonObject polls;
    for (auto it = lastPollAt.constBegin(); it != lastPollAt.constEnd(); ++it)
        polls.insert(it.key(), dates::toJson(it.value(), DateEncoding::referenceSeconds));
    return QJsonObject{{QStringLiteral("lastFingerprint"), fingerprints},
                       {QStringLiteral("covered"), coveredObject},
                       {QStringLiteral("lastPollAt"), polls},
                       {QStringLiteral("noProgressStreak"), noProgressStreak},
                       {QStringLiteral("unknownToolCount"), unknownToolCount},
                       {QStringLiteral("argumentErrorCount"), argumentErrorCount},
                       {QStringLiteral("unknownThisRound"), unknownThisRound},
                       {QStringLiteral("argumentErrorThisRound"), argumentErrorThisRound}};
}

TurnProgressTracker TurnProgressTracker::fromJson(const QJsonObject& object)
{
    TurnProgressTracker tracker;
    tracker.lastFingerprint = requiredStringMap(object, "lastFingerprint");
    const QJsonObject coveredObject = requiredObject(object, "covered");
    for (auto it = coveredObject.constBegin(); it != coveredObject.constEnd(); ++it) {
        QSet<WorkItemReference> refs;
        if (!it.value().isArray())
            throw DecodeError("expected a list in \"covered\"");
        for (const QJsonValue& ref : it.value().toArray())
            refs.insert(WorkItemReference::fromJsonValue(ref));
        tracker.covered.insert(it.key(), refs);
    }
    const QJsonObject polls = requiredObject(object, "lastPollAt");
    for (auto it = polls.constBegin(); it != polls.constEnd(); ++it) {
        const std::optional<QDateTime> at = dates::fromJson(it.value(), DateEncoding::referenceSeconds);
        if (!at)
            throw DecodeError("expected a date in \"lastPollAt\"");
        tracker.lastPollAt.insert(it.key(), *at);
    }
    tracker.noProgressStreak = requiredInt(object, "noProgressStreak");
    tracker.unknownToolCount = requiredInt(object, "unknownToolCount");
    tracker.argumentErrorCount = requiredInt(object, "argumentErrorCount");
    tracker.unknownThisRound = requiredBool(object, "unknownThisRound");
    tracker.argumentErrorThisRound = requiredBool(object, "argumentErrorThisRound");
    return tracker;
}

bool TurnProgressTracker::isPollingTool(const QString& name)
{
    return name == QLatin1String("query_dispatch_status") || name == QLatin1String("read_execution_result");
}

QString TurnProgressTracker::fingerprint(const ConversationToolResult& result)
{
    QStringList lines{toRaw(result.status), result.failureReason.value_or(QString())};
    for (const ConversationToolItemResult& item : result.items) {
        const QString ref = item.ref ? WorkItemReference::toRaw(item.ref->source) + u':' + item.ref->id : QString();
        lines.append(ref + u'|' + (item.status == ConversationToolItemResult::Status::failed ? QStringLiteral("failed") : QStringLiteral("ok")) + u'|'
                     + item.code + u'|' + item.entityID.value_or(QString()) + u'|' + item.reason.value_or(QString()));
    }
    if (result.data) {
        if (std::optional<ConversationJSON::Object> object = result.data->objectValue()) {
            object->remove(QStringLiteral("resultSetID"));
            lines.append(ConversationAgentProtocol::argumentsDigest(ConversationJSON(*object)));
        }
    }
    return lines.join(u'\n');
}

std::optional<TurnProgressTracker::Stop> TurnProgressTracker::observe(const QString& name, const QString& requestKey,
                                                                      const ConversationToolResult& result, Kind kind,
                                                                      const TurnBudgetPolicy& policy)
{
    switch (kind) {
    case Kind::normal: {
        if (isPollingTool(name))
            return std::nullopt;
        const QString print = fingerprint(result);
        const auto previous = lastFingerprint.constFind(requestKey);
        const std::optional<QString> before =
            previous == lastFingerprint.constEnd() ? std::nullopt : std::optional<QString>(*previous);
        lastFingerprint.insert(requestKey, print);
        bool newItems = true;
        if (name == QLatin1String("query_tasks") && result.data) {
            try {
                const auto data = result.data->decoded<ConversationQueryTasksResultData>();
                if (!data.items.isEmpty()) {
                    QSet<WorkItemReference>& seen = covered[data.scope];
                    newItems = false;
                    for (const ConversationTaskSummary& summary : data.items) {
                        if (!seen.contains(summary.ref))
                            newItems = true;
                    }
                    for (const ConversationTaskSummary& summary : data.items)
                        seen.insert(summary.ref);
                }
            } catch (const std::exception&) {
                newItems = true; // data without a readable page counts as new
            }
        }
        const bool progress = before ? *before != print : newItems;
        if (progress) {
            noProgressStreak = 0;
            return std::nullopt;
        }
        noProgressStreak += 1;
        if (noProgressStreak >= std::max<qint64>(1, policy.maxNoProgressRepeats))
            return Stop{Stop::NoProgress{noProgressStreak}};
        return std::nullopt;
    }
    case Kind::unknownTool:
        if (!unknownThisRound) {
            unknownThisRound = true;
            unknownToolCount += 1;
        }
        if (unknownToolCount > policy.maxUnknownToolCorrections)
            return Stop{Stop::UnknownTool{name}};
        return std::nullopt;
    case Kind::argumentError:
        if (!argumentErrorThisRound) {
            argumentErrorThisRound = true;
            argumentErrorCount += 1;
        }
        if (argumentErrorCount > policy.maxArgumentCorrections)
            return Stop{Stop::ArgumentErrors{name, result.failureReason.value_or(QString())}};
        return std::nullopt;
    }
    return std::nullopt;
}

double TurnProgressTracker::pollWait(const QString& requestKey, const QDateTime& now, double interval) const
{
    const auto it = lastPollAt.constFind(requestKey);
    if (it == lastPollAt.constEnd())
        return 0;
    const double since = static_cast<double>(it->msecsTo(now)) / 1000.0;
    return std::max(0.0, interval - since);
}

QString TurnProgressTracker::Stop::head(const TurnBudgetPolicy& policy, const QStringList& available) const
{
    // The reply's first line, shown in the chat: Vesk's own words in the running language (the
    // tool's name and its complaint stay as they were written).
    if (const auto* stop = std::get_if<NoProgress>(&value))
        return L10n::format(
            QStringLiteral("连续 %lld 次请求都没有带来新的进展（结果与之前相同，或没有新的条目），已停下以免空转。这不代表任务已经完成，以下是停下前已经完成的部分。"),
            stop->repeats);
    if (const auto* stop = std::get_if<UnknownTool>(&value)) {
        const QString tools = available.isEmpty()
                                  ? L10n::string(QStringLiteral("当前没有可用的工具"))
                                  : L10n::format(QStringLiteral("当前可用的工具：%@"), available.join(P(QStringLiteral("、"), QStringLiteral(", "))));
        return L10n::format(
            QStringLiteral("模型多次要求调用不存在的工具（最近一次：「%@」），纠正 %lld 次后仍未改正，本轮已停下，这些调用没有执行任何操作。%@。以下是停下前已经完成的部分。"),
            text::graphemes(stop->name).mid(0, 60).join(QString()), policy.maxUnknownToolCorrections, tools);
    }
    const auto& stop = std::get<ArgumentErrors>(value);
    const qsizetype cut = stop.reason.indexOf(QStringLiteral("。请改正"));
    return L10n::format(QStringLiteral("工具 %@ 的参数错误纠正 %lld 次后仍未改对（最近一次：%@），本轮已停下。以下是停下前已经完成的部分。"),
                        stop.tool, policy.maxArgumentCorrections, cut < 0 ? stop.reason : stop.reason.left(cut));
}

QString TurnProgressTracker::Stop::explanation(const TurnBudgetPolicy& policy) const
{
    if (const auto* stop = std::get_if<NoProgress>(&value))
        return QStringLiteral("连续 ") + QString::number(stop->repeats) + QStringLiteral(" 次请求无进展");
    if (std::holds_alternative<UnknownTool>(value))
        return QStringLiteral("未知工具名纠正 ") + QString::number(policy.maxUnknownToolCorrections) + QStringLiteral(" 次后仍未改正");
    return QStringLiteral("参数错误纠正 ") + QString::number(policy.maxArgumentCorrections) + QStringLiteral(" 次后仍未改对");
}

} // namespace vesk
