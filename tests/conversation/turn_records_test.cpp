#include "core/base/uuid.h"
#include "core/conversation/conversation_agent_protocol.h"
#include "core/conversation/conversation_turn_checkpoint.h"
#include "core/conversation/turn_run_state.h"

#include "core/base/json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

ConversationModelMessage assistantCalling(const QList<QString>& ids)
{
    ConversationModelMessage m;
    m.role = QStringLiteral("assistant");
    for (const QString& id : ids)
        m.toolCalls.append({id, QStringLiteral("tool_") + id, QStringLiteral("{}")});
    return m;
}

ConversationModelMessage reply(const std::optional<QString>& callID)
{
    ConversationModelMessage m;
    m.role = QStringLiteral("tool");
    m.content = QStringLiteral("done");
    m.toolCallID = callID;
    return m;
}

ConversationModelMessage user(const QString& text)
{
    ConversationModelMessage m;
    m.role = QStringLiteral("user");
    m.content = text;
    return m;
}

// The messages as "role:toolCallID" (placeholders marked with *).
QStringList shape(const QList<ConversationModelMessage>& messages)
{
    QStringList out;
    for (const auto& m : messages) {
        const bool placeholder = m.role == QLatin1String("tool") && m.content.contains(QStringLiteral("本轮暂停时"));
        out.append(m.role + u':' + m.toolCallID.value_or(QString()) + (placeholder ? QStringLiteral("*") : QString()));
    }
    return out;
}

TurnRunState state()
{
    TurnRunState s;
    s.userText = QStringLiteral("排期");
    s.sessionID = QUuid::createUuid();
    s.turnID = QStringLiteral("turn-1");
    return s;
}

} // namespace

TEST(TurnRunState, NormalizeToolPairingAnswersEveryCall)
{
    struct Case {
        const char* name;
        QList<ConversationModelMessage> messages;
        QStringList expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"three unanswered at the end", {assistantCalling({"a", "b", "c"})},
         {"assistant:", "tool:a*", "tool:b*", "tool:c*"}},
        {"placeholders after existing replies", {assistantCalling({"A", "B"}), reply(QStringLiteral("B"))},
         {"assistant:", "tool:B", "tool:A*"}},
        {"a reply to an unknown call stays", {assistantCalling({"A"}), reply(QStringLiteral("X")), user(QStringLiteral("u"))},
         {"assistant:", "tool:X", "tool:A*", "user:"}},
        {"a stray reply behind another message answers nothing",
         {assistantCalling({"A"}), user(QStringLiteral("u")), reply(QStringLiteral("A"))},
         {"assistant:", "tool:A*", "user:", "tool:A"}},
        {"a reply without call id answers nothing", {assistantCalling({"A"}), reply(std::nullopt)},
         {"assistant:", "tool:", "tool:A*"}},
        {"two unanswered calls with one id", {assistantCalling({"A", "A"})}, {"assistant:", "tool:A*", "tool:A*"}},
    };
    for (const Case& c : cases) {
        TurnRunState s = state();
        s.messages = c.messages;
        s.normalizeToolPairing();
        EXPECT_EQ(shape(s.messages), c.expected) << c.name;
        const QList<ConversationModelMessage> once = s.messages;
        s.normalizeToolPairing();
        EXPECT_EQ(s.messages, once) << c.name;
    }
}

TEST(TurnRunState, PlaceholderCarriesTheFailedPayload)
{
    TurnRunState s = state();
    s.messages = {assistantCalling({"c/1"})};
    s.normalizeToolPairing();
    ASSERT_EQ(s.messages.size(), 2);
    EXPECT_EQ(s.messages[1].content,
              QStringLiteral(R"({"callID":"c\/1","failureReason":"本轮暂停时该调用没有执行，继续时没有重放","name":"tool_c\/1","status":"failed","type":"tool_result","v":1})"));
    EXPECT_FALSE(s.messages[1].attachments);
    EXPECT_TRUE(s.messages[1].toolCalls.isEmpty());
}

TEST(ConversationAgentProtocol, PayloadHidesWhatTheModelMustNotSee)
{
    ConversationToolResult result;
    result.callID = QStringLiteral("c");
    result.items = {ConversationToolItemResult{WorkItemReference{WorkItemReference::Source::suggestion, QStringLiteral("s")},
                                               ConversationToolItemResult::Status::ok, QStringLiteral("added"),
                                               QStringLiteral("t1"), std::nullopt, std::nullopt, QStringLiteral("fact"),
                                               std::nullopt, QStringLiteral("summary")}};
    result.entityRefs = {WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("t1")}};
    result.data = ConversationJSON::object({{QStringLiteral("allRefs"), ConversationJSON::array({})}, {QStringLiteral("page"), 1}});
    EXPECT_EQ(ConversationAgentProtocol::toolResultPayload(QStringLiteral("c"), QStringLiteral("query_tasks"), result),
              QStringLiteral(R"({"callID":"c","data":{"page":1},"items":[{"code":"added","entityID":"t1","ref":{"id":"s","source":"suggestion"},"status":"ok"}],"name":"query_tasks","status":"ok","type":"tool_result","v":1})"));
    result.data = ConversationJSON::array({1});
    EXPECT_FALSE(ConversationAgentProtocol::toolResultPayload(QStringLiteral("c"), QStringLiteral("n"), result).contains(QStringLiteral("data")));
}

TEST(ConversationAgentProtocol, HistoryTextDropsTheNoChangeRemark)
{
    EXPECT_EQ(ConversationAgentProtocol::historyText(ConversationMessage::Role::vesk, QStringLiteral("好的（本轮没有改动任何任务或日程。）")),
              QStringLiteral("好的"));
    EXPECT_EQ(ConversationAgentProtocol::historyText(ConversationMessage::Role::vesk, QStringLiteral("好的。\n本轮没有改动任何任务或日程。")),
              QStringLiteral("好的。"));
    EXPECT_EQ(ConversationAgentProtocol::historyText(ConversationMessage::Role::user, QStringLiteral(" 本轮没有改动任何任务或日程。")),
              QStringLiteral(" 本轮没有改动任何任务或日程。"));
    ConversationMessage m;
    m.role = ConversationMessage::Role::user;
    m.text = QStringLiteral("看图");
    ConversationAttachment image;
    image.fileName = QStringLiteral("a.jpg");
    image.byteCount = 2048;
    image.imageData = QByteArray("x");
    ConversationAttachment file;
    file.fileName = QStringLiteral("b.txt");
    file.byteCount = 5;
    file.text = QStringLiteral("hello");
    m.attachments = QList<ConversationAttachment>{image, file};
    EXPECT_EQ(ConversationAgentProtocol::textForModel(m), QStringLiteral("看图\n\n〔图片：a.jpg（2 KB）〕\n\n〔附件：b.txt（5 B）〕\nhello"));
}

TEST(TurnRunState, JsonRoundTripIsStrict)
{
    TurnRunState s = state();
    s.messages = {user(QStringLiteral("hi")), assistantCalling({"a"})};
    s.pendingCalls = s.messages[1].toolCalls;
    s.budget = {3, 2, 2, 0, 0};
    s.ledger.lines = {QStringLiteral("「A」 已加入日程")};
    s.ledger.counts.insert(ConversationResultCode::Case::added, 1);
    s.ledger.counts.insert(ConversationResultCode::unknown(QStringLiteral("future_code")), 2);
    s.progress.covered.insert(QStringLiteral("today"), {WorkItemReference{WorkItemReference::Source::timeline, QStringLiteral("t")}});
    s.progress.lastPollAt.insert(QStringLiteral("k"), dates::fromReferenceSeconds(5.5));
    WorkContextItem item;
    item.ref = {WorkItemReference::Source::timeline, QStringLiteral("t")};
    item.title = QStringLiteral("T");
    s.baseline.insert(item.ref, item);
    WorkContextItem other = item;
    other.ref = {WorkItemReference::Source::suggestion, QStringLiteral("s")};
    s.baseline.insert(other.ref, other);
    s.completedWriteSteps.insert(QStringLiteral("ws_1"), ConversationToolResult::failed(QStringLiteral("c"), QStringLiteral("r")));
    s.pairSummaries.insert(QStringLiteral("a"), QStringLiteral("summary"));

    const QJsonObject json = s.toJson();
    EXPECT_EQ(json.size(), 26);
    EXPECT_FALSE(json.contains(QStringLiteral("frozenNow")) || json.contains(QStringLiteral("frozenTimeZoneIdentifier")));
    EXPECT_EQ(json.value(QStringLiteral("baseline")).toArray().size(), 4);
    EXPECT_EQ(json.value(QStringLiteral("ledger")).toObject().value(QStringLiteral("counts")).toObject().value(QStringLiteral("future_code")).toInt(), 2);
    const TurnRunState back = TurnRunState::fromJson(json);
    EXPECT_EQ(back.toJson(), json);
    EXPECT_EQ(back.baseline.value(other.ref), other);
    EXPECT_EQ(back.sideEffectReceipts, TurnReceiptCollector::combined());

    s.frozenNow = dates::fromReferenceSeconds(100);
    s.frozenTimeZoneIdentifier = QStringLiteral("Asia/Shanghai");
    EXPECT_EQ(TurnRunState::fromJson(s.toJson()).frozenTimeZoneIdentifier, QStringLiteral("Asia/Shanghai"));

    for (const char* key : {"pairSummaries", "budget", "sideEffectReceipts", "executionReads", "progress"}) {
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(TurnRunState::fromJson(missing), DecodeError) << key;
    }
    QJsonObject odd = json;
    QJsonArray baseline = odd.value(QStringLiteral("baseline")).toArray();
    baseline.removeLast();
    odd.insert(QStringLiteral("baseline"), baseline);
    EXPECT_THROW(TurnRunState::fromJson(odd), DecodeError);
    QJsonObject budgetMissing = json;
    QJsonObject budget = json.value(QStringLiteral("budget")).toObject();
    budget.remove(QStringLiteral("toolQuotaBase"));
    budgetMissing.insert(QStringLiteral("budget"), budget);
    EXPECT_THROW(TurnRunState::fromJson(budgetMissing), DecodeError);
}

TEST(TurnReceiptCollector, AlwaysShowHasOneKeyPerValue)
{
    const TurnReceiptCollector combined = TurnReceiptCollector::combined();
    EXPECT_TRUE(combined.isEmpty());
    EXPECT_FALSE(combined.hasUpdate());
    ASSERT_EQ(combined.collectors.size(), 3);
    EXPECT_EQ(combined.collectors[2].config.conflictCode, QStringLiteral("skill_patch_conflict"));
    const QJsonObject memory = TurnReceiptConfig::memory().toJson();
    EXPECT_EQ(memory.value(QStringLiteral("alwaysShow")).toArray(), (QJsonArray{QJsonObject{{QStringLiteral("blocked"), QJsonObject()}}}));
    EXPECT_FALSE(memory.contains(QStringLiteral("conflictCode")));
    EXPECT_EQ(TurnReceiptCollector::fromJson(combined.toJson()), combined);

    for (const char* bad : {R"({"blocked":{},"conflicts":{}})", "{}"}) {
        QJsonObject config = memory;
        config.insert(QStringLiteral("alwaysShow"), QJsonArray{object(bad)});
        try {
            TurnReceiptConfig::fromJson(config);
            ADD_FAILURE() << bad;
        } catch (const DecodeError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(ConversationTurnCheckpoint, OptionalKeysAndStrictStopReason)
{
    ConversationTurnCheckpoint checkpoint;
    checkpoint.id = checkpoint.turnID = QStringLiteral("t");
    checkpoint.sessionID = QUuid::createUuid();
    checkpoint.createdAt = dates::fromReferenceSeconds(10);
    checkpoint.stopReason = ConversationAgentStopReason::budgetExceeded;
    checkpoint.completed = {{QStringLiteral("edit_tasks"), QStringLiteral("c1"), QStringLiteral("failed"), QStringLiteral("冲突")},
                            {QStringLiteral("query_tasks"), QStringLiteral("c0"), QStringLiteral("ok"), std::nullopt}};
    checkpoint.pending = {{QStringLiteral("schedule_tasks"), QStringLiteral("c2"), std::nullopt, std::nullopt}};
    const QJsonObject json = checkpoint.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("stopExplanation")) || json.contains(QStringLiteral("readRevision")));
    EXPECT_EQ(json.value(QStringLiteral("pending")).toArray().at(0).toObject().keys(), (QStringList{"callID", "name"}));
    EXPECT_EQ(json.value(QStringLiteral("stopReason")).toString(), QStringLiteral("budget_exceeded"));
    EXPECT_EQ(ConversationTurnCheckpoint::fromJson(json), checkpoint);

    QJsonObject paused = json;
    paused.insert(QStringLiteral("stopReason"), QStringLiteral("paused"));
    EXPECT_THROW(ConversationTurnCheckpoint::fromJson(paused), DecodeError);
    ConversationTurnCheckpoint reordered = checkpoint;
    std::swap(reordered.completed[0], reordered.completed[1]);
    EXPECT_NE(reordered, checkpoint);
}

TEST(TurnTraceRecord, KeysAndTheAttachmentOutsideTheJson)
{
    TurnTraceRecord record;
    record.turnID = QStringLiteral("t");
    record.sessionID = QUuid::createUuid();
    record.createdAt = dates::fromReferenceSeconds(1.25);
    record.stopReason = QStringLiteral("completed");
    record.toolCalls = {{QStringLiteral("c"), QStringLiteral("n"), QStringLiteral("{}"), QStringLiteral("ok"), std::nullopt, std::nullopt}};
    TurnTraceRecord::Query query;
    query.callID = QStringLiteral("c");
    query.scope = QStringLiteral("today");
    query.status = QStringLiteral("failed");
    record.queries = {query};
    record.modelOutputAttachment = QStringLiteral("output");
    const QJsonObject json = record.toJson();
    for (const char* key : {"toolCalls", "queries", "evidenceRefs", "requestedScope"})
        EXPECT_TRUE(json.value(QString::fromLatin1(key)).isArray()) << key;
    EXPECT_FALSE(json.contains(QStringLiteral("stopExplanation")));
    EXPECT_FALSE(json.contains(QStringLiteral("modelOutputAttachment")));
    EXPECT_EQ(json.value(QStringLiteral("toolCalls")).toArray().at(0).toObject().size(), 4);
    EXPECT_EQ(json.value(QStringLiteral("queries")).toArray().at(0).toObject().size(), 3);
    EXPECT_EQ(json.value(QStringLiteral("sessionID")).toString(), uuidString(record.sessionID));

    TurnTraceRecord back = TurnTraceRecord::fromJson(json);
    EXPECT_NE(back, record);
    back.modelOutputAttachment = record.modelOutputAttachment;
    EXPECT_EQ(back, record);

    record.stopExplanation = QString();
    EXPECT_TRUE(record.toJson().contains(QStringLiteral("stopExplanation")));
    QJsonObject nulls = json;
    QJsonObject call = json.value(QStringLiteral("toolCalls")).toArray().at(0).toObject();
    call.insert(QStringLiteral("cursor"), QJsonValue::Null);
    nulls.insert(QStringLiteral("toolCalls"), QJsonArray{call});
    nulls.insert(QStringLiteral("stopExplanation"), QJsonValue::Null);
    EXPECT_FALSE(TurnTraceRecord::fromJson(nulls).toolCalls[0].cursor);
    EXPECT_FALSE(TurnTraceRecord::fromJson(nulls).stopExplanation);
    QJsonObject noMax = json;
    QJsonObject budget = json.value(QStringLiteral("budget")).toObject();
    budget.remove(QStringLiteral("maxToolAttempts"));
    noMax.insert(QStringLiteral("budget"), budget);
    EXPECT_THROW(TurnTraceRecord::fromJson(noMax), DecodeError);
}
