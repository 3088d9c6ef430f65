#include "core/base/json.h"
#include "core/base/log.h"
#include "core/timeline/process_narrative.h"
#include "core/timeline/timeline_item.h"
#include "timeline/timeline_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::planItem;
using test::timelineT0;
using Source = TimelineItemSource;
using Category = TimelineCategory;

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(TimelineItemTest, ShownMinutesBySourceAndUserDuration)
{
    struct Case {
        Source source;
        Category category;
        std::optional<int> estimate;
        std::optional<bool> userDuration;
        std::optional<int> shown;
    };
    const Case cases[] = {
        {Source::calendar, Category::routine, 30, {}, 30},
        {Source::calendar, Category::routine, 0, {}, std::nullopt},
        {Source::calendar, Category::deepWork, -5, {}, std::nullopt},
        {Source::calendar, Category::deepWork, std::nullopt, {}, std::nullopt},
        {Source::aiInferred, Category::deepWork, 90, {}, 45},
        {Source::aiInferred, Category::deepWork, 90, false, 45},
        {Source::aiInferred, Category::deepWork, 90, true, 90},
        {Source::aiInferred, Category::review, 0, true, 20},
        {Source::userInput, Category::routine, std::nullopt, {}, 15},
        {Source::userInput, Category::review, std::nullopt, {}, 20},
        {Source::userInput, Category::review, 0, {}, 20},
        {Source::userInput, Category::communication, 50, {}, 50},
        {Source::migration, Category::deepWork, 25, {}, 25},
        {Source::migration, Category::deepWork, std::nullopt, {}, 45},
    };
    for (const Case& c : cases) {
        TimelineItem item = planItem(QStringLiteral("a"), timelineT0, c.source, c.category);
        item.estimatedMinutes = c.estimate;
        item.durationIsUserSpecified = c.userDuration;
        EXPECT_EQ(item.shownMinutes(), c.shown) << toRaw(c.source).toStdString() << " " << c.estimate.value_or(-99);
    }
}

TEST(TimelineItemTest, IdentityFieldsAreUserEditedForTypedItemsAndUserFlags)
{
    TimelineItem item = planItem(QStringLiteral("a"), timelineT0, Source::migration);
    item.title = QStringLiteral("Deploy to prod for a@b.com");
    item.projectID = QStringLiteral("p1");
    EXPECT_FALSE(item.identityFields().userEdited);
    EXPECT_EQ(item.identityFields().projectID, QStringLiteral("p1"));
    EXPECT_TRUE(item.identityFields().environments.contains(QStringLiteral("prod")));
    EXPECT_FALSE(item.identityFields().explicitNewInstance);

    for (auto flag : {&TimelineItem::timeIsUserSpecified, &TimelineItem::durationIsUserSpecified,
                      &TimelineItem::contentIsUserEdited}) {
        TimelineItem flagged = item;
        flagged.*flag = true;
        EXPECT_TRUE(flagged.identityFields().userEdited);
        flagged.*flag = false;
        EXPECT_FALSE(flagged.identityFields().userEdited);
    }
    item.source = Source::userInput;
    EXPECT_TRUE(item.identityFields().userEdited);
}

TEST(TimelineItemTest, MinimalItemWritesExactlyTheRequiredKeys)
{
    const QJsonObject json = planItem(QStringLiteral("a"), timelineT0).toJson(DateEncoding::iso8601);
    QStringList keys = json.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"category", "createdAt", "id", "scheduledDate", "source", "status", "title"}));
    EXPECT_EQ(json.value("scheduledDate").toString(), QStringLiteral("2025-03-12T02:00:00Z"));
}

TEST(TimelineItemTest, FullItemRoundTripsKeepingEmptyListsApart)
{
    TimelineItem item = planItem(QStringLiteral("a"), timelineT0.addMSecs(500), Source::aiInferred, Category::review);
    item.detail = QStringLiteral("d");
    item.deliverable = QStringLiteral("doc");
    item.estimatedMinutes = 40;
    item.status = TimelineItemStatus::deferred;
    item.priority = TaskPriority::medium;
    item.energyLevel = EnergyLevel::low;
    item.repeatRule = RepeatRule{RepeatFrequency::weekly, 2};
    item.reminders = QList<TaskReminder>{};
    item.subtasks = QList<SubTask>{
        SubTask{QStringLiteral("s1"), QStringLiteral("open"), true, SubTaskSource::aiGenerated, QStringLiteral("why"),
                ActionSpec{ActionSpec::ActionType::openURL, {{QStringLiteral("url"), QStringLiteral("https://x")}}}},
        SubTask{QStringLiteral("s2"), QStringLiteral("plain"), false, SubTaskSource::manual, {}, {}}};
    item.timeIsUserSpecified = false;
    item.projectID = QStringLiteral("p");
    item.recipientName = QStringLiteral("Li");
    item.groupID = QStringLiteral("g");
    item.sourceTaskName = QStringLiteral("src");
    item.suggestionConfidence = 0.75;
    item.acceptanceCriteria = QStringList{QStringLiteral("ok")};
    item.confirmationNotes = QStringList{};
    item.durationIsUserSpecified = true;
    item.contentIsUserEdited = false;

    for (DateEncoding encoding : {DateEncoding::iso8601, DateEncoding::referenceSeconds}) {
        const QJsonObject json = item.toJson(encoding);
        EXPECT_EQ(json.value("priority"), QJsonValue(2));
        EXPECT_EQ(json.value("reminders"), QJsonValue(QJsonArray()));
        TimelineItem back = TimelineItem::fromJson(json, encoding);
        if (encoding == DateEncoding::iso8601) {
            EXPECT_EQ(back.scheduledDate, timelineT0); // whole seconds only
            back.scheduledDate = item.scheduledDate;
        }
        EXPECT_EQ(back, item);
        EXPECT_TRUE(back.reminders && back.reminders->isEmpty());
    }
}

TEST(TimelineItemTest, StrictDecodingFailsOnWrongTypesAndUnknownValues)
{
    const QJsonObject valid = planItem(QStringLiteral("a"), timelineT0).toJson(DateEncoding::iso8601);
    EXPECT_NO_THROW(TimelineItem::fromJson(valid, DateEncoding::iso8601));
    const std::pair<const char*, QJsonValue> broken[] = {
        {"priority", QStringLiteral("medium")},
        {"priority", 0},
        {"priority", 4},
        {"category", QStringLiteral("meeting")},
        {"status", QStringLiteral("Done")},
        {"source", QJsonValue::Null},
        {"title", 5},
        {"detail", 5},
        {"estimatedMinutes", 1.5},
        {"energyLevel", QStringLiteral("extreme")},
        {"subtasks", QJsonArray{QJsonObject{{"id", "s"}, {"title", "t"}}}},
        {"subtasks", QJsonArray{QJsonObject{{"id", "s"}, {"title", "t"}, {"isDone", false}, {"source", "robot"}}}},
        {"repeatRule", QJsonObject{{"frequency", "yearly"}, {"interval", 1}}},
        {"reminders", QJsonArray{QJsonObject{{"id", "r"}}}},
        {"suggestionConfidence", QStringLiteral("high")},
    };
    for (const auto& [key, value] : broken) {
        QJsonObject json = valid;
        json.insert(QLatin1String(key), value);
        EXPECT_THROW(TimelineItem::fromJson(json, DateEncoding::iso8601), DecodeError) << key;
    }
    QJsonObject missing = valid;
    missing.remove(QStringLiteral("createdAt"));
    EXPECT_THROW(TimelineItem::fromJson(missing, DateEncoding::iso8601), DecodeError);
    QJsonObject nulls = valid;
    nulls.insert(QStringLiteral("detail"), QJsonValue::Null);
    nulls.insert(QStringLiteral("unknownKey"), 1);
    const TimelineItem tolerant = TimelineItem::fromJson(nulls, DateEncoding::iso8601);
    EXPECT_FALSE(tolerant.detail);
    EXPECT_FALSE(tolerant.toJson(DateEncoding::iso8601).contains(QStringLiteral("unknownKey")));
}

TEST(TimelineItemTest, SubTaskWithoutSourceIsManualAndWrittenBack)
{
    LogCapture log;
    QJsonObject json = planItem(QStringLiteral("a"), timelineT0).toJson(DateEncoding::iso8601);
    json.insert(QStringLiteral("subtasks"), QJsonArray{parse(R"({"id":"s","title":"t","isDone":false})"),
                                                       parse(R"({"id":"s2","title":"t","isDone":true,"source":"aiGenerated"})")});
    const TimelineItem item = TimelineItem::fromJson(json, DateEncoding::iso8601);
    ASSERT_EQ(item.subtasks->size(), 2);
    EXPECT_EQ(item.subtasks->at(0).source, SubTaskSource::manual);
    EXPECT_TRUE(log.lines().isEmpty()) << "the file's reader logs the sub-tasks once";
    const QJsonObject written = item.toJson(DateEncoding::iso8601).value("subtasks").toArray().at(0).toObject();
    EXPECT_EQ(written.value("source").toString(), QStringLiteral("manual"));
}

TEST(TimelineItemTest, FlowStatusCodesOnlyItsOwnKey)
{
    EXPECT_EQ(FlowStatus::uncertain().toJson(), parse(R"({"type":"uncertain"})"));
    EXPECT_EQ(FlowStatus::flowing(QStringLiteral("n")).toJson(), parse(R"({"type":"flowing","note":"n"})"));
    EXPECT_EQ(FlowStatus::fromJson(parse(R"({"type":"blocked","reason":"r","note":"x"})")), FlowStatus::blocked("r"));
    EXPECT_EQ(FlowStatus::fromJson(parse(R"({"type":"uncertain","note":"x"})")), FlowStatus::uncertain());
    EXPECT_THROW(FlowStatus::fromJson(parse(R"({"type":"blocked"})")), DecodeError);
    EXPECT_THROW(FlowStatus::fromJson(parse(R"({"type":"flowing"})")), DecodeError);
    EXPECT_THROW(FlowStatus::fromJson(parse(R"({"type":"stuck"})")), DecodeError);

    MigrationSuggestion suggestion;
    suggestion.id = QStringLiteral("m");
    suggestion.title = QStringLiteral("t");
    suggestion.whyToday = QStringLiteral("w");
    suggestion.sourcePriority = 2;
    suggestion.suggestionConfidence = 0.6;
    EXPECT_EQ(MigrationSuggestion::fromJson(suggestion.toJson()), suggestion);
    const DraftAction draft{QStringLiteral("d"), QStringLiteral("t"), QStringLiteral("c"), DraftActionType::note,
                            timelineT0, DraftStatus::applied};
    EXPECT_EQ(DraftAction::fromJson(draft.toJson(DateEncoding::iso8601), DateEncoding::iso8601), draft);
}

} // namespace
} // namespace vesk
