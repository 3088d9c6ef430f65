#include "core/conversation/turn_evidence_ledger.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/vesk_language.h"
#include "core/tools/conversation_query_tasks_result_data.h"

#include <QLocale>
#include <QSet>

namespace vesk {

using namespace json::strict;

QJsonObject QueryEvidence::toJson() const
{
    QJsonObject object{
        {QStringLiteral("toolName"), toolName},
        {QStringLiteral("callID"), callID},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("sessionID"), uuidString(sessionID)},
        {QStringLiteral("status"), status == Status::succeeded ? QStringLiteral("succeeded") : QStringLiteral("failed")},
        {QStringLiteral("items"), arrayOf(items, [](const ConversationTaskSummary& s) { return s.toJson(); })},
        {QStringLiteral("at"), dates::toJson(at, DateEncoding::referenceSeconds)}};
    insertIfPresent(object, "resultSetID", resultSetID);
    insertIfPresent(object, "snapshotRevision", snapshotRevision);
    insertIfPresent(object, "totalCount", totalCount);
    insertIfPresent(object, "pageCount", pageCount);
    insertIfPresent(object, "remainingCount", remainingCount);
    insertIfPresent(object, "sessionDraftCount", sessionDraftCount);
    return object;
}

QueryEvidence QueryEvidence::fromJson(const QJsonObject& object)
{
    QueryEvidence evidence;
    evidence.toolName = requiredString(object, "toolName");
    evidence.callID = requiredString(object, "callID");
    evidence.scope = requiredString(object, "scope");
    evidence.sessionID = requiredUUID(object, "sessionID");
    const QString status = requiredString(object, "status");
    if (status == QLatin1String("succeeded"))
        evidence.status = Status::succeeded;
    else if (status == QLatin1String("failed"))
        evidence.status = Status::failed;
    else
        throw DecodeError("unknown evidence status");
    evidence.resultSetID = optionalString(object, "resultSetID");
    evidence.snapshotRevision = optionalString(object, "snapshotRevision");
    evidence.totalCount = optionalInt(object, "totalCount");
    evidence.pageCount = optionalInt(object, "pageCount");
    evidence.remainingCount = optionalInt(object, "remainingCount");
    evidence.sessionDraftCount = optionalInt(object, "sessionDraftCount");
    evidence.items = listOf<ConversationTaskSummary>(requiredArray(object, "items"), [](const QJsonValue& v) {
        return ConversationTaskSummary::fromJson(asObject(v, "items"));
    });
    evidence.at = requiredDate(object, "at", DateEncoding::referenceSeconds);
    return evidence;
}

QJsonObject TurnEvidenceLedger::toJson() const
{
    return QJsonObject{
        {QStringLiteral("entries"), arrayOf(entries, [](const QueryEvidence& e) { return e.toJson(); })}};
}

TurnEvidenceLedger TurnEvidenceLedger::fromJson(const QJsonObject& object)
{
    TurnEvidenceLedger ledger;
    ledger.entries = listOf<QueryEvidence>(requiredArray(object, "entries"), [](const QJsonValue& v) {
        return QueryEvidence::fromJson(asObject(v, "entries"));
    });
    return ledger;
}

namespace {

// The evidence is shown as part of the turn's reply, so it is written in the running language.
QString scopeLabel(const QString& scope)
{
    const std::optional<TaskQueryScope> named = task_query_scope::fromRaw(scope);
    return L10n::string(named ? task_query_scope::displayName(*named) : QStringLiteral("任务"));
}

QString noTrustworthyCount(const QString& label)
{
    return L10n::format(QStringLiteral("没能查询%@，这里没有可信的数量。"), label);
}

std::optional<ConversationQueryTasksResultData> answerOf(const ConversationToolResult& result)
{
    if (result.status == ConversationToolStatus::failed || !result.data)
        return std::nullopt;
    try {
        return result.data->decoded<ConversationQueryTasksResultData>();
    } catch (const DecodeError&) {
    } catch (const EncodeError&) {
    }
    // Data that is not a query answer proves nothing: the query counts as failed.
    return std::nullopt;
}

// The scope texts of failed queries that no later success made up for, in order of first failure.
QStringList unsupportedFailedScopes(const QList<QueryEvidence>& entries)
{
    QStringList scopes;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QueryEvidence& failed = entries.at(i);
        if (failed.status != QueryEvidence::Status::failed)
            continue;
        const bool named = task_query_scope::fromRaw(failed.scope).has_value();
        bool madeUp = false;
        for (qsizetype j = i + 1; j < entries.size() && !madeUp; ++j) {
            const QueryEvidence& later = entries.at(j);
            madeUp = later.status == QueryEvidence::Status::succeeded && (!named || later.scope == failed.scope);
        }
        if (!madeUp && !scopes.contains(failed.scope))
            scopes.append(failed.scope);
    }
    return scopes;
}

} // namespace

void TurnEvidenceLedger::record(const QString& callID, const QString& name, const QString& scope, const QUuid& sessionID,
                                const ConversationToolResult& result, const QDateTime& at)
{
    QueryEvidence evidence;
    evidence.toolName = name;
    evidence.callID = callID;
    evidence.scope = scope;
    evidence.sessionID = sessionID;
    evidence.at = at;
    if (const std::optional<ConversationQueryTasksResultData> data = answerOf(result)) {
        evidence.status = QueryEvidence::Status::succeeded;
        evidence.resultSetID = data->resultSetID;
        evidence.snapshotRevision = data->snapshotRevision;
        evidence.totalCount = data->totalCount;
        evidence.pageCount = data->items.size();
        evidence.remainingCount = data->remainingCount;
        evidence.sessionDraftCount = data->sessionDraftCount;
        evidence.items = data->items;
    } else {
        evidence.status = QueryEvidence::Status::failed;
    }
    entries.append(evidence);
}

bool TurnEvidenceLedger::hasUnsupportedFailure() const
{
    return !unsupportedFailedScopes(entries).isEmpty();
}

QString TurnEvidenceLedger::render(const QList<TaskQueryScope>& uncovered) const
{
    QStringList lines;
    QStringList scopes;
    for (const QueryEvidence& entry : entries) {
        if (entry.status == QueryEvidence::Status::succeeded && !scopes.contains(entry.scope))
            scopes.append(entry.scope);
    }
    const bool english = VeskLanguage::current().isEnglish();
    const QLocale locale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
    for (const QString& scope : scopes) {
        QList<const QueryEvidence*> matching;
        for (const QueryEvidence& entry : entries) {
            if (entry.status == QueryEvidence::Status::succeeded && entry.scope == scope)
                matching.append(&entry);
        }
        const QueryEvidence& latest = *matching.last();
        // Pages of the latest result set, each task once.
        QList<ConversationTaskSummary> items;
        QSet<WorkItemReference> seen;
        for (const QueryEvidence* entry : matching) {
            if (entry->resultSetID != latest.resultSetID)
                continue;
            for (const ConversationTaskSummary& item : entry->items) {
                if (!seen.contains(item.ref)) {
                    seen.insert(item.ref);
                    items.append(item);
                }
            }
        }
        const qint64 total = latest.totalCount.value_or(items.size());
        if (latest.sessionDraftCount.value_or(0) > 0)
            lines.append(L10n::format(QStringLiteral("%@共 %lld 项，本对话草案另有 %lld 项。"), scopeLabel(scope), total,
                                      qint64(*latest.sessionDraftCount)));
        else
            lines.append(L10n::format(QStringLiteral("%@共 %lld 项。"), scopeLabel(scope), total));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const ConversationTaskSummary& item = items.at(i);
            QString line = L10n::format(QStringLiteral("%lld. %@（%@）"), qint64(i + 1), item.title, L10n::string(item.status));
            if (item.scheduledDate) {
                line += QStringLiteral(" · ")
                    + VeskCoreDateFormatters::string(*item.scheduledDate,
                                                     english ? QStringLiteral("MMM d HH:mm") : QStringLiteral("M月d日 HH:mm"), locale);
            }
            lines.append(line);
        }
        if (latest.remainingCount.value_or(0) > 0)
            lines.append(L10n::format(QStringLiteral("还有 %lld 项未列出。"), qint64(*latest.remainingCount)));
    }
    for (const QString& scope : unsupportedFailedScopes(entries))
        lines.append(noTrustworthyCount(scopeLabel(scope)));
    for (TaskQueryScope scope : uncovered)
        lines.append(noTrustworthyCount(task_query_scope::displayName(scope)));
    return lines.join(u'\n');
}

} // namespace vesk
