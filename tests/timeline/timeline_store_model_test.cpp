#include "core/timeline/timeline_store.h"
#include "timeline/timeline_model_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using test::modelAnswer;
using test::planItem;
using test::runTask;
using test::u;
using Source = TimelineItemSource;
using Status = TimelineItemStatus;

using test::plan;

QJsonObject parsed(const QString& date, bool explicitTime, const QString& title = u("写周报"))
{
    return {{"title", title}, {"scheduledDate", date}, {"category", "review"}, {"hasExplicitTime", explicitTime}};
}

QJsonObject schedules(const QList<std::pair<QString, QString>>& answer)
{
    QJsonArray array;
    for (const auto& [id, start] : answer)
        array.append(QJsonObject{{"id", id}, {"startTime", start}, {"endTime", "23:59"}});
    return {{"schedules", array}};
}

bool isSchedulerRequest(const RecordedRequest& request)
{
    return request.body.contains("max_tokens\":800");
}

class TimelineStoreModelTest : public test::TimelineModelFixture {
protected:
    void SetUp() override
    {
        TimelineModelFixture::SetUp();
        // Tomorrow: a user item 09:00-10:00 with a fixed time.
        TimelineItem meeting = planItem("meeting", at(1, 9));
        meeting.estimatedMinutes = 60;
        meeting.timeIsUserSpecified = true;
        writePlan({{}, {meeting}});
        store = makeStore();
        forget(plan);
        log.clear();
    }
    // Answers the parser with `parserAnswer` and the scheduler with `schedulerAnswer`.
    void answer(ScriptedReply parserAnswer, ScriptedReply schedulerAnswer)
    {
        handle([=](const RecordedRequest& request) { return isSchedulerRequest(request) ? schedulerAnswer : parserAnswer; });
    }
    QList<TimelineItem> itemsOf(int day) const { return store->days()[day].items; }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreModelTest, ATimeInTheTextWinsOverTheModel)
{
    reply(modelAnswer(parsed(QStringLiteral("2025-03-13T01:00:00Z"), true)));
    QSignalSpy parsing(store.get(), &TimelineStore::isParsingInputChanged);
    runTask(store->addItemFromText(u("明天下午3点写周报"), std::nullopt));
    ASSERT_EQ(server.requests().size(), 1); // no scheduler for a stated time
    const TimelineItem item = itemsOf(1).last();
    EXPECT_EQ(item.scheduledDate, at(1, 15));
    EXPECT_EQ(item.timeIsUserSpecified, true);
    EXPECT_EQ(item.source, Source::userInput);
    EXPECT_EQ(created, QStringList{item.id});
    EXPECT_TRUE(exists(plan));
    EXPECT_EQ(parsing.count(), 2);
    EXPECT_FALSE(store->isParsingInput());
    EXPECT_FALSE(store->inputError());
    EXPECT_TRUE(log.contains(u("[TimelineStore] addItemFromText: added '写周报' at 2025-03-13 07:00:00 +0000 (localTime=15:0, "
                               "localDate=2025-03-12 16:00:00 +0000, llmExplicitTime=true)")));
}

TEST_F(TimelineStoreModelTest, AnExplicitModelTimeBeforeSevenBecomesNine)
{
    reply(modelAnswer(parsed(QStringLiteral("2025-03-12T21:30:00Z"), true))); // 05:30 on the 13th
    runTask(store->addItemFromText(u("写周报"), at(1, 0)));
    const TimelineItem item = itemsOf(1).first();
    EXPECT_EQ(item.scheduledDate, at(1, 9));
    EXPECT_EQ(item.timeIsUserSpecified, true);
}

TEST_F(TimelineStoreModelTest, WithoutATimeTheSchedulerPlacesTheItem)
{
    answer(modelAnswer(parsed(QStringLiteral("2025-03-13T01:00:00Z"), false)),
           modelAnswer(schedules({{QStringLiteral("whatever"), QStringLiteral("14:20")}})));
    runTask(store->addItemFromText(u("写周报"), at(1, 0)));
    ASSERT_EQ(server.requests().size(), 2);
    const QString user = messageContent(1, 1);
    EXPECT_TRUE(user.contains(u("参考日期：2025-03-13"))) << user.toStdString();
    EXPECT_TRUE(user.contains(QStringLiteral("\"startTime\": \"09:00\""))) << user.toStdString();
    const TimelineItem item = itemsOf(1).last();
    EXPECT_EQ(item.scheduledDate, at(1, 14, 20));
    EXPECT_EQ(item.timeIsUserSpecified, false);
}

TEST_F(TimelineStoreModelTest, WithoutAnEndpointBothModelCallsUseTheConfiguredProviderAddressWhole)
{
    // The build's provider address with a port and a path prefix; the store is given no endpoint.
    ProcessFacts facts = ProcessFacts::current();
    facts.build.providerBaseURL = server.baseUrl().toString() + QStringLiteral("/relay/v2/");
    facts.build.cloudApiUrl = server.baseUrl().toString() + QStringLiteral("/api/");
    VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
    modelEndpoint = QUrl();
    store = makeStore();
    const QString prefixedPath = QStringLiteral("/relay/v2") + test::chatPath;
    const ScriptedReply parserAnswer = modelAnswer(parsed(QStringLiteral("2025-03-13T01:00:00Z"), false));
    const ScriptedReply schedulerAnswer = modelAnswer(schedules({{QStringLiteral("x"), QStringLiteral("14:20")}}));
    server.setRoute("POST", prefixedPath, [=](const RecordedRequest& request) {
        return isSchedulerRequest(request) ? schedulerAnswer : parserAnswer;
    });
    runTask(store->addItemFromText(u("写周报"), at(1, 0)));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0).path, prefixedPath);
    EXPECT_EQ(server.requests().at(1).path, prefixedPath);
    EXPECT_EQ(itemsOf(1).last().scheduledDate, at(1, 14, 20));
}

TEST_F(TimelineStoreModelTest, WhenTheSchedulerFailsTheFreeSlotRulePlacesTheItem)
{
    const ScriptedReply failures[] = {ScriptedReply::text(500, "down"), modelAnswer(schedules({})),
                                      modelAnswer(schedules({{QStringLiteral("x"), QStringLiteral("24:30")}}))};
    for (const ScriptedReply& failure : failures) {
        answer(modelAnswer(parsed(QStringLiteral("2025-03-13T01:00:00Z"), false)), failure);
        log.clear();
        runTask(store->addItemFromText(u("写周报"), at(1, 0)));
        // 09:00 is taken by the meeting until 10:00; each earlier new item takes 20 minutes more.
        EXPECT_EQ(itemsOf(1).last().timeIsUserSpecified, false);
    }
    const QList<TimelineItem> day = itemsOf(1);
    ASSERT_EQ(day.size(), 4);
    EXPECT_EQ(day[1].scheduledDate, at(1, 10));
    EXPECT_EQ(day[2].scheduledDate, at(1, 10, 20));
    EXPECT_EQ(day[3].scheduledDate, at(1, 10, 40)); // 24:30 would be the next day
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(TimelineStoreModelTest, SchedulerFailureIsLoggedAsAFallback)
{
    answer(modelAnswer(parsed(QStringLiteral("2025-03-13T01:00:00Z"), false)), ScriptedReply::text(429, "slow down"));
    runTask(store->addItemFromText(u("写周报"), at(1, 0)));
    EXPECT_TRUE(log.contains(u("[TimelineStore] autoScheduleSingle fallback to resolveConflict: AI 排程 API 错误 (429): slow down")));
}

TEST_F(TimelineStoreModelTest, ADayNamedOutsideTheWindowFallsBackToTheSelectedColumn)
{
    reply(modelAnswer(parsed(QStringLiteral("2025-03-14T01:00:00Z"), true)));
    runTask(store->addItemFromText(u("下周三写周报"), at(2, 0)));
    EXPECT_EQ(itemsOf(2).size(), 1);
    EXPECT_TRUE(log.contains(u("超出 7 天窗口，退回选中列 2025-03-13 16:00:00 +0000")));

    // Without a reference date the first bucket is chosen.
    reply(modelAnswer(parsed(QStringLiteral("2025-03-12T06:00:00Z"), true)));
    runTask(store->addItemFromText(u("写周报"), std::nullopt));
    EXPECT_EQ(itemsOf(0).size(), 1);
}

TEST_F(TimelineStoreModelTest, NoKeyAndFailedParsesCreateNothing)
{
    keyFailure = APIFailure::noKey();
    QSignalSpy parsing(store.get(), &TimelineStore::isParsingInputChanged);
    runTask(store->addItemFromText(u("写周报"), std::nullopt));
    EXPECT_EQ(store->inputError(), APIFailure::noKey().userMessage());
    EXPECT_EQ(parsing.count(), 0);
    EXPECT_TRUE(server.requests().isEmpty());

    keyFailure.reset();
    const ScriptedReply broken[] = {ScriptedReply::text(401, "invalid api-key"), modelAnswer(QStringLiteral("```{}```")),
                                    ScriptedReply::json(200, QByteArray("<html>"))};
    for (const ScriptedReply& bad : broken) {
        reply(bad);
        reported.clear();
        log.clear();
        runTask(store->addItemFromText(u("写周报"), std::nullopt));
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(store->inputError(), reported.first().userMessage());
        EXPECT_FALSE(store->isParsingInput());
        EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] addItemFromText error: ") + reported.first().detail()));
    }
    EXPECT_TRUE(created.isEmpty());
    EXPECT_EQ(itemsOf(0).size(), 0);
    EXPECT_FALSE(exists(plan));
}

TEST_F(TimelineStoreModelTest, ASlowAnswerLandsOnThePlanAsItIsThen)
{
    handle([&](const RecordedRequest&) {
        EXPECT_TRUE(store->isParsingInput());
        store->removeItem(QStringLiteral("meeting")); // the plan changes while the model answers
        return modelAnswer(parsed(QStringLiteral("2025-03-13T01:00:00Z"), true));
    });
    runTask(store->addItemFromText(u("写周报"), at(1, 0)));
    ASSERT_EQ(itemsOf(1).size(), 1);
    EXPECT_EQ(itemsOf(1).first().title, u("写周报"));
}

TEST_F(TimelineStoreModelTest, AStoreClosedWhileTheModelAnswersEndsTheAttemptQuietly)
{
    handle([&](const RecordedRequest&) {
        store.reset();
        return modelAnswer(parsed(QStringLiteral("2025-03-13T01:00:00Z"), true));
    });
    auto task = store->addItemFromText(u("写周报"), at(1, 0));
    runTask(std::move(task));
    EXPECT_FALSE(store);
    EXPECT_TRUE(created.isEmpty());
}

// --- Arranging a day ---

class TimelineStoreAutoScheduleTest : public test::TimelineModelFixture {
protected:
    void SetUp() override
    {
        TimelineModelFixture::SetUp();
        TimelineItem fixed = planItem("fixed", at(1, 8));
        fixed.timeIsUserSpecified = true;
        TimelineItem event = planItem("event", at(1, 9), Source::calendar);
        event.estimatedMinutes = 45;
        TimelineItem done = planItem("done", at(1, 11));
        done.status = Status::done;
        TimelineItem ai = planItem("ai", at(1, 12), Source::aiInferred, TimelineCategory::deepWork);
        ai.estimatedMinutes = 90;
        ai.priority = TaskPriority::high;
        TimelineItem typed = planItem("typed", at(1, 13));
        writePlan({{}, {fixed, event, done, ai, typed}, {planItem("elsewhere", at(2, 9))}});
        store = makeStore();
        forget(plan);
        log.clear();
    }
    QDateTime startOf(const QString& id) const { return store->storedItem(id)->scheduledDate; }

    std::unique_ptr<TimelineStore> store;
};

TEST_F(TimelineStoreAutoScheduleTest, RefusalsBeforeAnyRequest)
{
    runTask(store->autoSchedule(at(9, 12)));
    EXPECT_EQ(store->scheduleError(), u("该日期不在当前时间窗口内"));
    EXPECT_FALSE(store->isScheduling());
    runTask(store->autoSchedule(at(3, 12)));
    EXPECT_EQ(store->scheduleError(), u("这天暂无可排程任务"));
    for (const char* id : {"ai", "typed"})
        store->markItemDone(QString::fromLatin1(id));
    runTask(store->autoSchedule(at(1, 12)));
    EXPECT_EQ(store->scheduleError(), u("这天没有可重排的任务（钉钉日程与你指定了时间的任务不会被改动）"));

    keyFailure = APIFailure::noKey();
    QSignalSpy scheduling(store.get(), &TimelineStore::isSchedulingChanged);
    runTask(store->autoSchedule(at(1, 12)));
    EXPECT_EQ(store->scheduleError(), APIFailure::noKey().userMessage());
    EXPECT_EQ(scheduling.count(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TimelineStoreAutoScheduleTest, TheDayIsDescribedAsMovableTasksAndOccupiedSlots)
{
    reply(modelAnswer(schedules({})));
    runTask(store->autoSchedule(at(1, 20)));
    ASSERT_EQ(server.requests().size(), 1);
    const QString user = messageContent(0, 1);
    const QJsonArray tasks = QJsonDocument::fromJson(
                                 user.section(u("任务列表：\n"), 1).section(u("\n\n已占用时间段："), 0, 0).toUtf8())
                                 .array();
    ASSERT_EQ(tasks.size(), 2);
    // An adopted suggestion without a user duration is planned with its category's default.
    EXPECT_EQ(tasks[0].toObject(), (QJsonObject{{"id", "ai"}, {"title", "Task ai"}, {"estimatedMinutes", 45},
                                                {"category", "deepWork"}, {"priority", 1}}));
    EXPECT_EQ(tasks[1].toObject().value("estimatedMinutes").toInt(), 15);
    const QJsonArray occupied = QJsonDocument::fromJson(
                                    user.section(u("已占用时间段：\n"), 1).section(u("\n\n用户偏好："), 0, 0).toUtf8())
                                    .array();
    ASSERT_EQ(occupied.size(), 3);
    EXPECT_EQ(occupied[1].toObject(), (QJsonObject{{"startTime", "09:00"}, {"endTime", "09:45"}, {"note", "Task event"}}));
    const QJsonObject preference = QJsonDocument::fromJson(user.section(u("用户偏好：\n"), 1).toUtf8()).object();
    EXPECT_EQ(preference, (QJsonObject{{"wakeUpTime", "08:00"}, {"sleepTime", "23:00"}, {"deepWorkStart", "09:30"},
                                       {"deepWorkEnd", "12:00"}}));
    EXPECT_TRUE(log.contains(u("[TimelineStore] autoSchedule: 目标日=00:00 可排=2 占用=3（含钉钉日程，不动）")));
    // An empty answer moves nothing but the day is still sorted and written.
    EXPECT_TRUE(exists(plan));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] autoSchedule: updated 0 tasks")));
    EXPECT_FALSE(store->scheduleError());
    EXPECT_FALSE(store->isScheduling());
}

// The answer may name any item; only the items sent as movable move.
TEST_F(TimelineStoreAutoScheduleTest, OnlyItemsSentAsMovableTakeTheAnswer)
{
    reply(modelAnswer(schedules({{QStringLiteral("ai"), QStringLiteral("10:00")},
                                 {QStringLiteral("typed"), QStringLiteral("9:05")},
                                 {QStringLiteral("ai"), QStringLiteral("14:30")},
                                 {QStringLiteral("event"), QStringLiteral("16:00")},
                                 {QStringLiteral("fixed"), QStringLiteral("17:00")},
                                 {QStringLiteral("elsewhere"), QStringLiteral("18:00")},
                                 {QStringLiteral("ghost"), QStringLiteral("19:00")}})));
    runTask(store->autoSchedule(at(1, 20)));
    EXPECT_EQ(startOf("ai"), at(1, 14, 30)); // the later of two slots counts
    EXPECT_EQ(startOf("typed"), at(1, 9, 5));
    EXPECT_EQ(startOf("event"), at(1, 9));
    EXPECT_EQ(startOf("fixed"), at(1, 8));
    EXPECT_EQ(startOf("elsewhere"), at(2, 9));
    EXPECT_EQ(store->storedItem("typed")->timeIsUserSpecified, std::nullopt);
    EXPECT_EQ(store->days()[1].items[2].id, QStringLiteral("typed")); // re-sorted
    EXPECT_EQ(confirmed, (QStringList{"typed", "ai"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] autoSchedule: updated 7 tasks")));
}

TEST_F(TimelineStoreAutoScheduleTest, UnparsableStartsLeaveTheItemButAnnounceIt)
{
    for (const char* start : {"24:00", "9:60", "09:30:00", " 9:30"}) {
        reply(modelAnswer(schedules({{QStringLiteral("typed"), QString::fromLatin1(start)}})));
        clearCalls();
        runTask(store->autoSchedule(at(1, 20)));
        EXPECT_EQ(startOf("typed"), at(1, 13)) << start;
        EXPECT_EQ(confirmed, QStringList{"typed"});
    }
    reply(modelAnswer(schedules({{QStringLiteral("typed"), QStringLiteral("9::30")}})));
    runTask(store->autoSchedule(at(1, 20)));
    EXPECT_EQ(startOf("typed"), at(1, 9, 30));
}

TEST_F(TimelineStoreAutoScheduleTest, FailuresAreReportedAndChangeNothing)
{
    reply(ScriptedReply::text(429, "slow down"));
    runTask(store->autoSchedule(at(1, 20)));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(store->scheduleError(), reported.first().userMessage());
    EXPECT_TRUE(log.contains(QStringLiteral("[TimelineStore] autoSchedule error: ") + reported.first().detail()));
    EXPECT_FALSE(store->isScheduling());
    EXPECT_FALSE(exists(plan));

    reply(modelAnswer(QStringLiteral("{\"schedules\": [")));
    runTask(store->autoSchedule(at(1, 20)));
    EXPECT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.last().kind().value, APIFailureKind::unknown);
    EXPECT_TRUE(reported.last().userMessage().startsWith(u("AI 调用失败：AI 排程解析失败: ")));
    EXPECT_EQ(startOf("ai"), at(1, 12));
}

TEST_F(TimelineStoreAutoScheduleTest, ASlowAnswerDoesNotMoveWhatTheUserFixedOrDeletedMeanwhile)
{
    handle([&](const RecordedRequest&) {
        EXPECT_TRUE(store->isScheduling());
        TimelineItem typed = *store->storedItem(QStringLiteral("typed"));
        typed.timeIsUserSpecified = true;
        store->updateItem(typed);
        store->removeItem(QStringLiteral("ai"));
        clearCalls();
        return modelAnswer(schedules({{QStringLiteral("ai"), QStringLiteral("15:00")},
                                      {QStringLiteral("typed"), QStringLiteral("16:00")}}));
    });
    runTask(store->autoSchedule(at(1, 20)));
    EXPECT_EQ(startOf("typed"), at(1, 13));
    EXPECT_FALSE(store->storedItem(QStringLiteral("ai")));
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_FALSE(store->isScheduling());
}

TEST_F(TimelineStoreAutoScheduleTest, ClockTextsOnADay)
{
    EXPECT_EQ(TimelineStore::parseHHMM(QStringLiteral("9:05")), (std::pair{9, 5}));
    EXPECT_EQ(TimelineStore::parseHHMM(QStringLiteral("+9:05")), (std::pair{9, 5}));
    for (const char* bad : {"24:00", "9:60", "09:30:00", " 9:30", "25", "-1:00", "a:b"})
        EXPECT_FALSE(TimelineStore::parseHHMM(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(store->mergeTime(QStringLiteral("24:30"), at(1, 0)), at(2, 0, 30));
    EXPECT_EQ(store->mergeTime(QStringLiteral("9:75"), at(1, 0)), at(1, 10, 15));
    EXPECT_EQ(store->mergeTime(QStringLiteral("-1:00"), at(1, 0)), at(0, 23));
    EXPECT_FALSE(store->mergeTime(QStringLiteral("25"), at(1, 0)));
    EXPECT_FALSE(store->mergeTime(QStringLiteral("99999999999999999999:00"), at(1, 0)));
}

TEST_F(TimelineStoreAutoScheduleTest, GatewayRoadCarriesTheScheduleLabel)
{
    useGateway();
    server.setRoute("POST", test::gatewayPath, modelAnswer(schedules({})));
    runTask(store->autoSchedule(at(1, 20)));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(operation(), QStringLiteral("schedule"));
}

} // namespace
} // namespace vesk
