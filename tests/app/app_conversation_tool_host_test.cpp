// The application's task tool host over the real plan store, session store, run store and chat
// engine of the application state: the frame every call passes, query paging with its snapshot
// cache, scheduling with its effects, telemetry and announcement, the edit permission by origin,
// the deferred dispatch, the work-context items, and a whole chat turn through the loopback model
// that schedules a task and is undone from its reply.
#include "app/a11y_announce.h"
#include "app/app_conversation_tool_host.h"
#include "app/app_operation_undo.h"
#include "app/app_state.h"
#include "app/app_suggestion_ignoring.h"
#include "app/timeline_lifecycle_store.h"
#include "core/chat_actions/chat_actions.h"
#include "core/config/vesk_language.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/engine/conversation_engine.h"
#include "core/execution/agent_execution_store.h"
#include "core/oplog/operation_log.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "core/toolhost/conversation_dispatch_records.h"
#include "core/tools/conversation_tool_name.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/vlm_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Source = WorkItemReference::Source;

class RecordingAnnounce final : public A11yAnnounce {
public:
    QStringList spoken;

protected:
    void announce(const QString& text, int priority) override
    {
        EXPECT_EQ(priority, 50);
        spoken.append(text);
    }
};

ConversationJSON json(const char* text)
{
    return ConversationJSON::fromJsonText(QByteArray(text));
}

class AppToolHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        test::isolateApplication(home.path());
        test::FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.modelEndpoint = server.url(test::kChatPath);
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
    }

    void TearDown() override
    {
        host.reset();
        test::endApplication(state, state.get(), clock);
    }

    // A host of the test's own over the state's stores, with recorders for telemetry and speech.
    void makeHost(bool withTimeline = true, bool withRuns = true)
    {
        AppConversationToolHost::Dependencies d;
        d.timeline = withTimeline ? &state->timeline() : nullptr;
        d.sessions = &state->sessions();
        d.conversations = &state->conversations();
        d.agentExecutions = withRuns ? &state->agentExecutions() : nullptr;
        d.snapshot = [this]() -> std::optional<WorkContextSnapshot> {
            ++snapshots;
            if (!snapshotAvailable)
                return std::nullopt;
            return state->workContextSnapshot(clock.now(), QTimeZone::utc());
        };
        d.brief = [] { return QStringLiteral("brief"); };
        d.dispatchConfirmed = [this](QUuid sessionID, QList<ConversationDraftTask> drafts,
                                     ConversationDispatchConfirmation) -> QCoro::Task<QList<OperationReceipt>> {
            ++dispatched;
            OperationReceipt receipt;
            receipt.id = QUuid::createUuid();
            receipt.sessionID = sessionID;
            receipt.kind = OperationReceipt::Kind::dispatch;
            receipt.itemTitle = drafts.value(0).title;
            receipt.status = OperationReceiptStatus::handoffPending;
            receipt.createdAt = clock.now();
            co_return QList<OperationReceipt>{receipt};
        };
        d.announcer = announcer;
        d.track = [this](const QString& event, const QMap<QString, QString>& properties) {
            events.append({event, properties});
        };
        d.clock = &clock;
        d.timeZone = QTimeZone::utc();
        host = std::make_shared<AppConversationToolHost>(std::move(d));
    }

    QString addItem(const QString& title)
    {
        TimelineStore::UnscheduledItemInput input;
        input.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        input.title = title;
        state->timeline().addUnscheduledItem(input);
        return input.id;
    }

    ConversationToolResult call(const QString& name, const char* arguments,
                                ConversationToolOrigin origin = ConversationToolOrigin::model)
    {
        const ConversationToolExecution execution =
            host->execute({QStringLiteral("c%1").arg(++calls), name, json(arguments), session, origin});
        EXPECT_FALSE(execution.isPending()) << name.toStdString();
        return execution.doneResult().value_or(ConversationToolResult());
    }

    test::TempDir home;
    // 794131200 seconds after 2001 in the arguments below: the tool-argument form of this morning.
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(8, 0), QTimeZone::utc())};
    ScriptedHttpServer server;
    std::unique_ptr<AppState> state;
    std::shared_ptr<AppConversationToolHost> host;
    std::shared_ptr<RecordingAnnounce> announcer = std::make_shared<RecordingAnnounce>();
    QList<std::pair<QString, QMap<QString, QString>>> events;
    QUuid session = QUuid::createUuid();
    bool snapshotAvailable = true;
    int snapshots = 0;
    int dispatched = 0;
    int calls = 0;
};

TEST_F(AppToolHostTest, AvailabilityFollowsTheStoresAndEveryRefusalHasItsReason)
{
    struct Case {
        const char* name;
        bool timeline;
        bool runs;
        int available;
        QMap<QString, QString> reasons; // of some unavailable tools
    };
    const Case cases[] = {
        {"everything alive", true, true, 12,
         {{"cancel_review", "尚未提供此操作"}, {"undo_operation", "尚未提供此操作"}}},
        {"run store gone", true, false, 9,
         {{"query_dispatch_status", "执行记录暂不可用"}, {"dispatch_confirmed_drafts", "执行记录暂不可用"},
          {"read_execution_result", "执行记录暂不可用"}}},
        {"plan store gone", false, true, 0, {{"query_tasks", "本机数据暂不可用"}, {"schedule_tasks", "本机数据暂不可用"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeHost(c.timeline, c.runs);
        const QList<ConversationToolDescriptor> tools = host->listTools();
        EXPECT_EQ(tools.size(), 14);
        int available = 0;
        for (const ConversationToolDescriptor& tool : tools) {
            available += tool.availability.isAvailable ? 1 : 0;
            if (c.reasons.contains(tool.name)) {
                EXPECT_FALSE(tool.availability.isAvailable) << tool.name.toStdString();
                EXPECT_EQ(tool.availability.reason().value_or(QString()), c.reasons.value(tool.name)) << tool.name.toStdString();
            }
        }
        EXPECT_EQ(available, c.available);
    }
    // A refused call from the panel carries the same reason and changes nothing.
    const QString id = addItem(QStringLiteral("留在待排期"));
    const QByteArray args = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + id.toUtf8() + "\"}],\"targetDate\":794131200,\"hasExplicitDate\":false}";
    const ConversationToolResult refused = call(QStringLiteral("schedule_tasks"), args.constData(), ConversationToolOrigin::panel);
    EXPECT_EQ(refused.status, ConversationToolStatus::failed);
    EXPECT_EQ(refused.failureReason, QStringLiteral("本机数据暂不可用"));
    EXPECT_TRUE(state->timeline().isUnscheduled(id));
    EXPECT_EQ(host->contextBrief(QUuid::createUuid()), host->contextBrief(session));
}

TEST_F(AppToolHostTest, UndecodableArgumentsChangeNothingAndOnlyWritesEmptyTheSnapshotCache)
{
    makeHost();
    addItem(QStringLiteral("甲"));
    call(QStringLiteral("query_tasks"), R"({"scope":"unscheduled"})");
    ASSERT_TRUE(host->hasCachedSnapshot(session));

    const ConversationToolResult badQuery = call(QStringLiteral("query_tasks"), R"({"scope":"unscheduled","limit":"many"})");
    EXPECT_EQ(badQuery.failureReason, QStringLiteral("参数无法解析"));
    EXPECT_TRUE(host->hasCachedSnapshot(session)) << "a failed read keeps the cache";

    const ConversationToolResult badSchedule = call(QStringLiteral("schedule_tasks"), R"({"refs":[],"targetDate":"today"})");
    EXPECT_EQ(badSchedule.failureReason, QStringLiteral("参数无法解析"));
    EXPECT_FALSE(host->hasCachedSnapshot(session)) << "a failed write still empties the cache";
    EXPECT_TRUE(events.isEmpty()) << "nothing ran";
}

TEST_F(AppToolHostTest, QueryPagesRememberTheirResultSetsAndShareASnapshotForTwoSeconds)
{
    makeHost();
    QStringList ids;
    for (int i = 0; i < 7; ++i)
        ids.append(addItem(QStringLiteral("任务 %1").arg(i)));
    const auto page = [](const ConversationToolResult& result) {
        return result.data->decoded<ConversationQueryTasksResultData>();
    };

    const ConversationQueryTasksResultData first = page(call(QStringLiteral("query_tasks"), R"({"scope":"unscheduled","limit":5})"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^rs-[0-9a-f]{8}$")).match(first.resultSetID).hasMatch())
        << first.resultSetID.toStdString();
    ASSERT_EQ(first.items.size(), 5);
    QList<WorkItemReference> shown;
    for (const ConversationTaskSummary& item : first.items)
        shown.append(item.ref);
    EXPECT_EQ(host->toolResultSets().value(first.resultSetID), shown);

    // A result set alone starts a new one; with its frozen references it pages on, appended.
    const QByteArray alone = "{\"scope\":\"unscheduled\",\"resultSetID\":\"" + first.resultSetID.toUtf8() + "\"}";
    EXPECT_NE(page(call(QStringLiteral("query_tasks"), alone.constData())).resultSetID, first.resultSetID);
    const QByteArray frozen = "{\"scope\":\"unscheduled\",\"cursor\":5,\"limit\":5,\"resultSetID\":\"" + first.resultSetID.toUtf8()
                              + "\",\"frozenRefs\":" + QJsonDocument(first.allRefs ? WorkItemReference::toJsonArray(*first.allRefs) : QJsonArray()).toJson(QJsonDocument::Compact) + "}";
    const ConversationQueryTasksResultData next = page(call(QStringLiteral("query_tasks"), frozen.constData()));
    EXPECT_EQ(next.resultSetID, first.resultSetID);
    EXPECT_EQ(host->toolResultSets().value(first.resultSetID).size(), 5 + next.items.size());

    // What a result set showed is left out on request, together with the named references.
    const QByteArray exclude = "{\"scope\":\"unscheduled\",\"limit\":10,\"excludeResultSetID\":\"" + first.resultSetID.toUtf8()
                               + "\",\"excludeRefs\":[{\"source\":\"timeline\",\"id\":\"" + ids.last().toUtf8() + "\"}]}";
    const ConversationQueryTasksResultData rest = page(call(QStringLiteral("query_tasks"), exclude.constData()));
    EXPECT_EQ(rest.items.size(), 0) << "seven items: all shown under the set, the last one excluded by name";

    // One snapshot serves the session for under two seconds; a write or the time renews it.
    const int built = snapshots;
    clock.advance(1s);
    call(QStringLiteral("query_tasks"), R"({"scope":"unscheduled"})");
    EXPECT_EQ(snapshots, built);
    clock.advance(1s);
    call(QStringLiteral("query_tasks"), R"({"scope":"unscheduled"})");
    EXPECT_EQ(snapshots, built + 1);
    call(QStringLiteral("schedule_tasks"), R"({"refs":[],"targetDate":794131200,"hasExplicitDate":false})");
    call(QStringLiteral("query_tasks"), R"({"scope":"unscheduled"})");
    EXPECT_EQ(snapshots, built + 2);

    // Without a snapshot the query answers an empty page and keeps nothing.
    call(QStringLiteral("schedule_tasks"), R"({"refs":[],"targetDate":794131200,"hasExplicitDate":false})");
    snapshotAvailable = false;
    EXPECT_TRUE(page(call(QStringLiteral("query_tasks"), R"({"scope":"unscheduled"})")).items.isEmpty());
    EXPECT_FALSE(host->hasCachedSnapshot(session));
}

TEST_F(AppToolHostTest, SchedulingCountsAnnouncesAndAttachesEffectsToWhatChanged)
{
    makeHost();
    const QString fresh = addItem(QStringLiteral("新排的"));
    const QString placed = addItem(QStringLiteral("已排的"));
    call(QStringLiteral("schedule_tasks"),
         ("{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + placed.toUtf8() + "\"}],\"targetDate\":794131200,\"hasExplicitDate\":false}").constData());
    announcer->spoken.clear();
    events.clear();

    const QByteArray args = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + fresh.toUtf8()
                            + "\"},{\"source\":\"timeline\",\"id\":\"" + placed.toUtf8()
                            + "\"},{\"source\":\"suggestion\",\"id\":\"gone\"}],\"targetDate\":794131200,\"hasExplicitDate\":false}";
    const ConversationToolResult result = call(QStringLiteral("schedule_tasks"), args.constData());
    ASSERT_EQ(result.items.size(), 3) << result.failureReason.value_or(QString()).toStdString();
    EXPECT_EQ(result.items.at(0).code, QStringLiteral("added"));
    ASSERT_TRUE(result.items.at(0).effect);
    EXPECT_EQ(result.items.at(0).effect->kind, QStringLiteral("schedule"));
    EXPECT_EQ(result.items.at(0).effect->title, QStringLiteral("新排的"));
    EXPECT_EQ(result.items.at(1).status, ConversationToolItemResult::Status::ok);
    EXPECT_FALSE(result.items.at(1).effect) << "already scheduled: nothing changed";
    EXPECT_EQ(result.items.at(2).status, ConversationToolItemResult::Status::failed);
    EXPECT_FALSE(result.items.at(2).effect);
    EXPECT_EQ(announcer->spoken, QStringList{QStringLiteral("批量加入完成：1 项已加入日程，1 项已有安排，1 项未加入。")});
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().first, QStringLiteral("conversation_add_to_schedule"));
    EXPECT_EQ(events.first().second.value(QStringLiteral("session_id")), session.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(events.first().second.value(QStringLiteral("requested")), QStringLiteral("3"));

    // An empty request is counted too, and says nothing aloud.
    announcer->spoken.clear();
    EXPECT_TRUE(call(QStringLiteral("schedule_tasks"), R"({"refs":[],"targetDate":794131200,"hasExplicitDate":false})").items.isEmpty());
    EXPECT_EQ(events.last().second.value(QStringLiteral("requested")), QStringLiteral("0"));
    EXPECT_TRUE(announcer->spoken.isEmpty());
}

TEST_F(AppToolHostTest, WhoAsksDecidesWhetherTheUsersOwnEditsMayBeOverwritten)
{
    makeHost();
    struct Case {
        const char* name;
        ConversationToolOrigin origin;
        const char* extra; // request keys beside refs and fields
        bool overwrites;
    };
    const Case cases[] = {
        {"model, its flag alone", ConversationToolOrigin::model, R"("allowOverwriteUserEdits":true)", false},
        {"model naming what it read", ConversationToolOrigin::model, R"("expected":[])", true},
        {"conversation, always", ConversationToolOrigin::conversation, R"("allowOverwriteUserEdits":false)", true},
        {"panel, without the flag", ConversationToolOrigin::panel, R"("expected":[])", false},
        {"panel, with the flag", ConversationToolOrigin::panel, R"("allowOverwriteUserEdits":true)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = addItem(QStringLiteral("原标题"));
        TimelineItem item = *state->timeline().workItem(id);
        item.title = QStringLiteral("用户改过");
        item.contentIsUserEdited = true;
        state->timeline().updateItem(item);
        const QByteArray args = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + id.toUtf8()
                                + "\"}],\"fields\":[{\"field\":\"title\",\"value\":\"模型的标题\"}]," + c.extra + "}";
        const ConversationToolResult result = call(QStringLiteral("edit_tasks"), args.constData(), c.origin);
        EXPECT_EQ(state->timeline().workItem(id)->title == QStringLiteral("模型的标题"), c.overwrites);
        if (c.overwrites) {
            ASSERT_EQ(result.items.size(), 1);
            ASSERT_TRUE(result.items.first().effect);
            EXPECT_EQ(result.items.first().effect->kind, QStringLiteral("edit"));
        }
    }
}

TEST_F(AppToolHostTest, ConfirmedDraftsAreHandedOverOnlyWhenTheAnswerIsAwaited)
{
    makeHost();
    call(QStringLiteral("query_tasks"), R"({"scope":"today"})");
    ConversationDraftTask draft;
    draft.id = QUuid::createUuid();
    draft.title = QStringLiteral("交给工具");
    const ConversationToolCall dispatch = ConversationToolCalls::dispatch({draft}, {}, session,
                                                                          ConversationToolOrigin::conversation, QStringLiteral("d1"));
    const ConversationToolExecution execution = host->execute(dispatch);
    ASSERT_TRUE(execution.isPending());
    EXPECT_EQ(dispatched, 0);
    EXPECT_TRUE(host->hasCachedSnapshot(session)) << "the dispatch counts as a read";
    const ConversationToolResult result = test::runTask(ConversationToolExecution::completed(execution));
    EXPECT_EQ(dispatched, 1);
    ASSERT_EQ(result.receipts.size(), 1);
    EXPECT_EQ(result.receipts.first().itemTitle, QStringLiteral("交给工具"));
}

TEST_F(AppToolHostTest, APreparedDispatchThatTheEngineCannotReviewFailsWithItsReason)
{
    makeHost();
    const QString id = addItem(QStringLiteral("交给不存在的工具"));
    const QByteArray args = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + id.toUtf8()
                            + "\"}],\"targetAgent\":\"没有这个工具\"}";
    const ConversationToolResult result = call(QStringLiteral("prepare_dispatch"), args.constData());
    EXPECT_EQ(result.status, ConversationToolStatus::failed);
    const QString expected = ChatActions::of(state->conversations())->dispatchReview().prepareDispatchFailureReason(
        session, QList<WorkItemReference>{{Source::timeline, id}}, QStringLiteral("没有这个工具"));
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(result.failureReason, expected);
}

TEST_F(AppToolHostTest, WorkContextItemsFollowMergesAndSkipWhatNamesNothing)
{
    makeHost();
    const QString kept = addItem(QStringLiteral("留下的"));
    const QString done = addItem(QStringLiteral("做完的"));
    state->timeline().markItemDone(done);
    state->conversations().mergeLedger()->record(QStringLiteral("absorbed"), kept, QStringLiteral("test"), std::nullopt, std::nullopt, clock.now());

    const std::optional<QList<WorkContextItem>> items = host->workContextItems(
        {{Source::timeline, QStringLiteral("absorbed")}, {Source::timeline, done}, {Source::sessionDraft, QStringLiteral("not-a-uuid")},
         {Source::execution, QStringLiteral("no-run")}, {Source::timeline, kept}});
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2) << "the merged id answers its survivor; done, bad and unknown give nothing";
    EXPECT_EQ(items->at(0).ref, (WorkItemReference{Source::timeline, kept}));
    EXPECT_EQ(items->at(0), items->at(1));
    EXPECT_EQ(items->at(0).statusText, QStringLiteral("已计划"));
    EXPECT_FALSE(items->at(0).priority);
    EXPECT_FALSE(items->at(0).prioritySource);
    EXPECT_TRUE(host->workContextItems({})->isEmpty());

    makeHost(false);
    EXPECT_FALSE(host->workContextItems({{Source::timeline, kept}}));
}

// A chat turn through the engine and the loopback model: the model reads the unscheduled tasks,
// schedules the second for tomorrow 10:00; the item moves, the receipt and the operation are
// journalled, and undoing the reply puts the item back.
TEST_F(AppToolHostTest, AChatTurnSchedulesATaskThatTheReplyCanUndo)
{
    state->settings().setApiKey(QStringLiteral("sk-test"));
    addItem(QStringLiteral("第一件"));
    const QString second = addItem(QStringLiteral("第二件"));
    const QByteArray schedule = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + second.toUtf8()
                                + "\"}],\"when\":{\"kind\":\"relative_day\",\"value\":\"tomorrow\",\"time\":\"10:00\"}}";
    server.setRoute("POST", test::kChatPath, [schedule](const RecordedRequest& request) {
        int toolMessages = 0;
        for (const QJsonValue& message : QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray())
            toolMessages += message.toObject().value(QStringLiteral("role")).toString() == QStringLiteral("tool") ? 1 : 0;
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}};
        const auto toolCall = [](const char* id, const char* name, const QByteArray& arguments) {
            return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)}, {QStringLiteral("type"), QStringLiteral("function")},
                               {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)},
                                                                        {QStringLiteral("arguments"), QString::fromUtf8(arguments)}}}};
        };
        QString finish = QStringLiteral("tool_calls");
        if (toolMessages == 0) {
            message.insert(QStringLiteral("tool_calls"), QJsonArray{toolCall("call-1", "query_tasks", R"({"scope":"unscheduled"})")});
        } else if (toolMessages == 1) {
            message.insert(QStringLiteral("tool_calls"), QJsonArray{toolCall("call-2", "schedule_tasks", schedule)});
        } else {
            message.insert(QStringLiteral("content"), QStringLiteral("已把第二件排到明天 10:00。"));
            finish = QStringLiteral("stop");
        }
        const QJsonObject choice{{QStringLiteral("message"), message}, {QStringLiteral("finish_reason"), finish}};
        return ScriptedReply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson());
    });

    ConversationEngine& engine = state->conversations();
    ASSERT_EQ(engine.toolHost().get(), &state->conversationToolHost()) << "the state hands its host to the engine";
    const QUuid sessionID = engine.sessionStore().startNewSession(QStringLiteral("把第二件排到明天上午十点")).id;
    ASSERT_TRUE(test::spinUntil([&] { return engine.progress().hasNothingInFlight(); }, 10s));

    const QDateTime tomorrowTen = QDateTime(clock.now().toTimeZone(QTimeZone::systemTimeZone()).date().addDays(1),
                                            QTime(10, 0), QTimeZone::systemTimeZone());
    const std::optional<TimelineItem> moved = state->timeline().workItem(second);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(state->timeline().isUnscheduled(second));
    EXPECT_EQ(moved->scheduledDate, tomorrowTen.toUTC());

    const QList<OperationReceipt> receipts = engine.receiptStore()->receipts(sessionID);
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_EQ(receipts.first().itemID, second);
    EXPECT_EQ(receipts.first().status, OperationReceiptStatus::scheduled);

    const ConversationMessage reply = engine.sessionStore().session(sessionID)->messages.last();
    const std::optional<MessageUndoState> undo = engine.journal().undoState(reply.id);
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->value, MessageUndoState::Case::undoable);
    const QList<OperationUndoOutcome> outcomes = engine.undoOperations(reply.id, sessionID);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes.first().isSuccess()) << outcomes.first().detail.toStdString();
    EXPECT_TRUE(state->timeline().isUnscheduled(second)) << "back in the unscheduled list";
}

PendingAction inboxCard(const QString& id, const QString& title)
{
    PendingAction card;
    card.id = id;
    card.title = title;
    card.actionType = ActionType::documentation;
    card.status = ActionStatus::pending;
    return card;
}

TEST_F(AppToolHostTest, IgnoringFindsOnlyWhatTheInboxShowsAndLogsOneSkippedDecision)
{
    makeHost();
    SessionStore& sessions = state->sessions();
    sessions.setCurrentPendingActions({inboxCard(QStringLiteral("s1"), QStringLiteral("回复邮件"))});
    const qsizetype decisionsBefore = sessions.todayDecisions().size();
    AppSuggestionIgnoring ignoring(&sessions, clock);
    // Found by id alone, whatever the reference's source says.
    EXPECT_EQ(ignoring.lookupSuggestion({Source::timeline, QStringLiteral("s1")}),
              SuggestionLookup::pending(QStringLiteral("回复邮件"), std::nullopt));
    EXPECT_EQ(ignoring.lookupSuggestion({Source::suggestion, QStringLiteral("zz")}).kind, SuggestionLookup::Case::missing);
    EXPECT_FALSE(ignoring.ignoreSuggestion({Source::suggestion, QStringLiteral("zz")}));
    EXPECT_EQ(sessions.todayDecisions().size(), decisionsBefore);

    // The same suggestion named twice is ignored once, and its item carries the undoable change.
    const ConversationToolResult result = call(
        QStringLiteral("ignore_suggestions"),
        R"({"refs":[{"source":"suggestion","id":"s1"},{"source":"suggestion","id":"s1"}]})");
    ASSERT_EQ(result.items.size(), 1);
    ASSERT_TRUE(result.items.first().effect);
    EXPECT_EQ(result.items.first().effect->kind, QStringLiteral("ignore"));
    EXPECT_EQ(result.items.first().effect->title, QStringLiteral("回复邮件"));
    ASSERT_EQ(result.items.first().effect->changes.size(), 1);
    EXPECT_EQ(result.items.first().effect->changes.first().after.fields.value(QStringLiteral("status")),
              ConversationJSON("skipped"));
    ASSERT_EQ(sessions.todayDecisions().size(), decisionsBefore + 1);
    EXPECT_EQ(sessions.todayDecisions().last().actionId, QStringLiteral("s1"));
    EXPECT_EQ(sessions.todayDecisions().last().decision, DecisionType::skipped);
    EXPECT_EQ(ignoring.lookupSuggestion({Source::suggestion, QStringLiteral("s1")}).kind, SuggestionLookup::Case::ignored);

    // Undoing the change puts the suggestion back to pending and takes the decision back.
    PendingSuggestionUndoHandler undo(&sessions);
    const OperationChange& change = result.items.first().effect->changes.first();
    EXPECT_TRUE(undo.restore(change.object, change.before).isRestored());
    EXPECT_EQ(ignoring.lookupSuggestion({Source::suggestion, QStringLiteral("s1")}).kind, SuggestionLookup::Case::pending);
    EXPECT_EQ(sessions.todayDecisions().size(), decisionsBefore);

    AppSuggestionIgnoring gone(nullptr, clock);
    EXPECT_EQ(gone.lookupSuggestion({Source::suggestion, QStringLiteral("s1")}).kind, SuggestionLookup::Case::missing);
    EXPECT_FALSE(gone.ignoreSuggestion({Source::suggestion, QStringLiteral("s1")}));
}

TEST_F(AppToolHostTest, LifecycleAdapterFollowsMergesAndReportsStatesInTheUndoForm)
{
    makeHost();
    TimelineStore& timeline = state->timeline();
    const QString id = addItem(QStringLiteral("要删的"));
    state->conversations().mergeLedger()->record(QStringLiteral("old-id"), id, QStringLiteral("test"), std::nullopt,
                                                 std::nullopt, clock.now());
    TimelineLifecycleStore store(&timeline);
    const std::optional<TaskLifecycleItem> item = store.lifecycleItem(QStringLiteral("old-id"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, id) << "the survivor's id";
    EXPECT_FALSE(item->isDone);
    EXPECT_FALSE(item->isExternalCalendar);
    EXPECT_EQ(store.operationState(id).fieldNames(), TimelineItemUndoHandler::allFields());

    EXPECT_FALSE(store.lifecycleItem(QStringLiteral("nobody")));
    EXPECT_FALSE(store.operationState(QStringLiteral("nobody")).exists);
    EXPECT_FALSE(store.softDelete(QStringLiteral("nobody")));
    EXPECT_FALSE(store.markDone(QStringLiteral("nobody")));

    const OperationState before = store.operationState(id);
    ASSERT_TRUE(store.softDelete(id));
    EXPECT_FALSE(store.lifecycleItem(id));
    EXPECT_FALSE(store.operationState(id).exists);
    // Undo brings it back from the recycle bin, where it was.
    TimelineItemUndoHandler undo(&timeline);
    EXPECT_TRUE(undo.restore({QStringLiteral("timelineItem"), id}, before).isRestored());
    EXPECT_TRUE(timeline.isUnscheduled(id));

    TimelineLifecycleStore gone(nullptr);
    EXPECT_FALSE(gone.lifecycleItem(id));
    EXPECT_FALSE(gone.operationState(id).exists);
    EXPECT_FALSE(gone.softDelete(id));
    EXPECT_FALSE(gone.markDone(id));
    EXPECT_EQ(undo.restore({QStringLiteral("timelineItem"), QStringLiteral("nobody")}, before).failureReason,
              QStringLiteral("这条任务已经不在日程里，也不在回收站里，无法恢复"));
}

TEST_F(AppToolHostTest, ANewInstanceCarriesItsCreationAndAFailedOneNothing)
{
    makeHost();
    const ConversationToolResult made =
        call(QStringLiteral("create_task_instance"), R"({"title":"再做一次周报","detail":""})");
    ASSERT_EQ(made.items.size(), 1);
    ASSERT_TRUE(made.items.first().entityID);
    ASSERT_TRUE(made.items.first().effect);
    const OperationEffect& effect = *made.items.first().effect;
    EXPECT_EQ(effect.kind, QStringLiteral("create"));
    EXPECT_EQ(effect.title, QStringLiteral("再做一次周报"));
    ASSERT_EQ(effect.changes.size(), 1);
    EXPECT_FALSE(effect.changes.first().before.exists);
    // Undoing a creation removes the item.
    TimelineItemUndoHandler undo(&state->timeline());
    EXPECT_TRUE(undo.restore(effect.changes.first().object, effect.changes.first().before).isRestored());
    EXPECT_FALSE(state->timeline().workItem(*made.items.first().entityID));

    // A day long before the plan's window cannot take it.
    const ConversationToolResult failed =
        call(QStringLiteral("create_task_instance"), R"({"title":"太早了","detail":"","scheduledAt":0})");
    ASSERT_EQ(failed.items.size(), 1);
    EXPECT_EQ(failed.items.first().status, ConversationToolItemResult::Status::failed);
    EXPECT_FALSE(failed.items.first().effect);
}

// What the application says itself reads in the running language: the spoken summary of a batch
// add, and why an undo could not restore a task or a suggestion.
TEST_F(AppToolHostTest, TheBatchAddsSummaryAndTheUndosReasonsSpeakTheRunningLanguage)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    EXPECT_EQ(A11yAnnounce::scheduleSummary(2, 0, 0), QStringLiteral("Batch add finished: 2 items added to the schedule."));
    EXPECT_EQ(A11yAnnounce::scheduleSummary(1, 1, 3),
              QStringLiteral("Batch add finished: 1 item added to the schedule, 1 item was already scheduled, 3 items were not added."));
    EXPECT_EQ(A11yAnnounce::scheduleSummary(0, 0, 0), QString());

    const OperationState recorded{true, {}};
    TimelineItemUndoHandler tasks(&state->timeline());
    TimelineItemUndoHandler noTasks(nullptr);
    PendingSuggestionUndoHandler suggestions(&state->sessions());
    PendingSuggestionUndoHandler noSuggestions(nullptr);
    const struct {
        OperationUndoHandler& handler;
        const char* kind;
        QString reason;
    } cases[] = {
        {tasks, "timelineItem", QStringLiteral("This task is no longer in the schedule or in the trash; it cannot be restored")},
        {noTasks, "timelineItem", QStringLiteral("The schedule is unavailable")},
        {suggestions, "pendingSuggestion", QStringLiteral("This suggestion is no longer in the list; it cannot be restored")},
        {noSuggestions, "pendingSuggestion", QStringLiteral("Suggestions are unavailable")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.handler.restore({QString::fromLatin1(c.kind), QStringLiteral("nobody")}, recorded).failureReason, c.reason);
}

TEST(A11yAnnounceSummary, NamesOnlyTheCountsThatHappened)
{
    EXPECT_EQ(A11yAnnounce::scheduleSummary(0, 0, 0), QString());
    EXPECT_EQ(A11yAnnounce::scheduleSummary(2, 0, 0), QStringLiteral("批量加入完成：2 项已加入日程。"));
    EXPECT_EQ(A11yAnnounce::scheduleSummary(0, 1, 3), QStringLiteral("批量加入完成：1 项已有安排，3 项未加入。"));
    RecordingAnnounce speaker;
    speaker.post(QStringLiteral(" \n "));
    speaker.post(QStringLiteral("\t好了\n"));
    EXPECT_EQ(speaker.spoken, QStringList{QStringLiteral("好了")});
}

} // namespace
} // namespace vesk
