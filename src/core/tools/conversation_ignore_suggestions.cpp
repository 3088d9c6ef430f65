#include "core/tools/conversation_ignore_suggestions.h"

#include "core/base/json_strict.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

namespace vesk {

using namespace json::strict;

namespace {

QList<ConversationEditExpectation> expectationList(const QJsonArray& array)
{
    return listOf<ConversationEditExpectation>(array, [](const QJsonValue& v) {
        return ConversationEditExpectation::fromJson(asObject(v, "expected"));
    });
}

QJsonArray expectationArray(const QList<ConversationEditExpectation>& expectations)
{
    return arrayOf(expectations, [](const ConversationEditExpectation& e) { return e.toJson(); });
}

} // namespace

QJsonObject ConversationIgnoreSuggestionsRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("refs"), WorkItemReference::toJsonArray(refs)}};
    if (expected)
        object.insert(QStringLiteral("expected"), expectationArray(*expected));
    return object;
}

ConversationIgnoreSuggestionsRequest ConversationIgnoreSuggestionsRequest::fromJson(const QJsonObject& object)
{
    ConversationIgnoreSuggestionsRequest request;
    request.refs = WorkItemReference::optionalList(object, "refs").value_or(QList<WorkItemReference>());
    if (const auto expected = optionalArray(object, "expected"))
        request.expected = expectationList(*expected);
    return request;
}

ConversationToolResult ConversationIgnoreResult::toolResult(const QString& callID, const QList<ConversationIgnoreResult>& results)
{
    if (results.isEmpty())
        return ConversationToolResult::failed(callID, QStringLiteral("没有指定要忽略的建议，没有改动任何内容"));
    ConversationToolResult tool;
    tool.callID = callID;
    using Case = Outcome::Case;
    for (const ConversationIgnoreResult& result : results) {
        ConversationToolItemResult item;
        item.ref = result.ref;
        item.status = ConversationToolItemResult::Status::failed;
        const QString& payload = result.outcome.payload;
        switch (result.outcome.kind) {
        case Case::ignored:
        case Case::alreadyIgnored:
            item.status = ConversationToolItemResult::Status::ok;
            item.code = result.outcome.kind == Case::ignored ? QStringLiteral("ignored") : QStringLiteral("already_ignored");
            item.entityID = payload;
            break;
        case Case::notPending:
            item.code = QStringLiteral("not_pending");
            item.reason = payload;
            break;
        case Case::notSuggestion:
            item.code = QStringLiteral("not_suggestion");
            item.reason = payload;
            break;
        case Case::conflict:
            item.code = QStringLiteral("ignore_conflict");
            item.reason = QStringLiteral("建议发生冲突：") + payload;
            item.latestFact = payload;
            break;
        case Case::failed:
            item.code = QStringLiteral("failed");
            item.reason = payload;
            break;
        case Case::sourceGone:
            item.code = QStringLiteral("source_gone");
            item.reason = QStringLiteral("来源已不在待处理列表，未执行本次操作");
            break;
        }
        tool.items.append(item);
    }
    tool.status = ConversationToolResult::derivedStatus(tool.items);
    return tool;
}

QList<WorkItemReference> ConversationIgnoreSuggestions::uniqueRefs(const QList<WorkItemReference>& refs)
{
    QSet<WorkItemReference> seen;
    QList<WorkItemReference> unique;
    for (const WorkItemReference& ref : refs) {
        if (!seen.contains(ref)) {
            seen.insert(ref);
            unique.append(ref);
        }
    }
    return unique;
}

std::optional<QString> ConversationIgnoreSuggestions::changedFact(const WorkItemReference& ref, const QString& title,
                                                                  const std::optional<QString>& detail,
                                                                  const std::optional<QList<ConversationEditExpectation>>& expected)
{
    if (!expected)
        return std::nullopt;
    for (const ConversationEditExpectation& expectation : *expected) {
        if (!(expectation.ref == ref))
            continue;
        if (expectation.title && *expectation.title != title)
            return QStringLiteral("建议现在的标题是「") + title + QStringLiteral("」，和读取时不一样");
        if (expectation.detail && *expectation.detail != detail.value_or(QString()))
            return QStringLiteral("建议的说明在读取之后被改过");
        return std::nullopt;
    }
    return std::nullopt;
}

QList<ConversationIgnoreResult> ConversationIgnoreSuggestions::perform(const ConversationIgnoreSuggestionsRequest& request,
                                                                      SuggestionIgnoring& store)
{
    using Case = ConversationIgnoreResult::Outcome::Case;
    QList<ConversationIgnoreResult> results;
    for (const WorkItemReference& ref : uniqueRefs(request.refs)) {
        Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
        ConversationIgnoreResult::Outcome outcome;
        switch (ref.source) {
        case WorkItemReference::Source::timeline:
            outcome = {Case::notSuggestion, QStringLiteral("是日程里的任务，不是建议，没有忽略；它还在日程里")};
            break;
        case WorkItemReference::Source::sessionDraft:
            outcome = {Case::notSuggestion, QStringLiteral("是对话里的草案，不是建议，没有忽略")};
            break;
        case WorkItemReference::Source::execution:
            outcome = {Case::notSuggestion, QStringLiteral("是一条执行记录，不是建议，没有忽略")};
            break;
        case WorkItemReference::Source::suggestion: {
            const SuggestionLookup lookup = store.lookupSuggestion(ref);
            switch (lookup.kind) {
            case SuggestionLookup::Case::ignored:
                outcome = {Case::alreadyIgnored, ref.id};
                break;
            case SuggestionLookup::Case::adopted:
                outcome = {Case::notPending, QStringLiteral("已经采纳了，这条建议已经处理过，没有忽略")};
                break;
            case SuggestionLookup::Case::missing:
                outcome = {Case::sourceGone, {}};
                break;
            case SuggestionLookup::Case::pending:
                if (const auto fact = changedFact(ref, lookup.title, lookup.detail, request.expected))
                    outcome = {Case::conflict, *fact};
                else if (!store.ignoreSuggestion(ref))
                    outcome = {Case::failed, QStringLiteral("没能写入忽略，这条建议没有改动")};
                else if (store.lookupSuggestion(ref).kind == SuggestionLookup::Case::ignored)
                    outcome = {Case::ignored, ref.id};
                else
                    outcome = {Case::failed, QStringLiteral("忽略没有生效，这条建议仍然在建议列表里")};
                break;
            }
            break;
        }
        }
        results.append({ref, outcome});
    }
    return results;
}

ConversationJSON ConversationIgnoreSuggestions::expectedJSON(const std::optional<ConversationJSON>& refs,
                                                             const QHash<WorkItemReference, WorkContextItem>& baseline)
{
    QList<WorkItemReference> list;
    if (refs) {
        try {
            list = WorkItemReference::listFromJson(refs->toJsonValue());
        } catch (const DecodeError&) {
            list.clear(); // unreadable references carry no expectations
        } catch (const EncodeError&) {
            list.clear();
        }
    }
    QList<ConversationEditExpectation> expectations;
    for (const WorkItemReference& ref : list) {
        const auto it = baseline.constFind(ref);
        if (it != baseline.constEnd())
            expectations.append({ref, it->title, it->detail, std::nullopt});
    }
    return ConversationJSON::fromJsonValue(expectationArray(expectations));
}

} // namespace vesk
