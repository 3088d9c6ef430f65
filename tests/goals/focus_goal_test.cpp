#include "core/goals/focus_goal.h"

#include "core/base/json.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

const QDateTime kReading(QDate(2025, 3, 5), QTime(9, 0), QTimeZone::utc());

TEST(FocusGoalTest, ReadingIsTolerantExceptForIdAndText)
{
    const FocusGoal minimal = FocusGoal::fromJson(parse(R"({"id":"G","text":"写报告"})"), kReading);
    EXPECT_EQ(minimal.note, QString());
    EXPECT_EQ(minimal.deadline, std::nullopt);
    EXPECT_TRUE(minimal.isActive);
    EXPECT_EQ(minimal.projectID, std::nullopt);
    EXPECT_TRUE(minimal.subGoals.isEmpty());
    EXPECT_EQ(minimal.createdAt, kReading);
    EXPECT_EQ(minimal.updatedAt, kReading);

    const FocusGoal odd = FocusGoal::fromJson(parse(R"({"id":"G","text":"t","isActive":"no","deadline":5,"note":3,"projectID":null})"), kReading);
    EXPECT_TRUE(odd.isActive);
    EXPECT_EQ(odd.deadline, std::nullopt);
    EXPECT_EQ(odd.note, QString());

    EXPECT_THROW(FocusGoal::fromJson(parse(R"({"id":"G"})"), kReading), DecodeError);
    EXPECT_THROW(FocusGoal::fromJson(parse(R"({"text":"t"})"), kReading), DecodeError);
    EXPECT_THROW(FocusGoal::fromJson(QJsonValue(3), kReading), DecodeError);
}

TEST(FocusGoalTest, OneUnreadableStepCostsOnlyItself)
{
    const char* step = R"({"id":"S1","text":"a","isDone":false,"origin":"manual","createdAt":"2025-01-01T00:00:00Z"})";
    for (const char* bad : {R"({"id":"S2","text":"b","isDone":false,"origin":"robot","createdAt":"2025-01-01T00:00:00Z"})",
                            R"({"id":"S2","text":"b","origin":"manual","createdAt":"2025-01-01T00:00:00Z"})",
                            R"({"id":"S2","text":"b","isDone":true,"origin":"manual","createdAt":"2025-01-01T00:00:00Z","doneAt":7})"}) {
        QJsonObject goal = parse(R"({"id":"G","text":"t","note":"n"})");
        goal.insert(QStringLiteral("subGoals"), QJsonArray{parse(bad), parse(step)});
        bool unreadable = false;
        const FocusGoal read = FocusGoal::fromJson(goal, kReading, &unreadable);
        ASSERT_EQ(read.subGoals.size(), 1) << bad;
        EXPECT_EQ(read.subGoals.first().id, QStringLiteral("S1"));
        EXPECT_TRUE(unreadable);
        EXPECT_EQ(read.note, QStringLiteral("n"));
    }
    QJsonObject good = parse(R"({"id":"G","text":"t"})");
    good.insert(QStringLiteral("subGoals"), QJsonArray{parse(step)});
    bool unreadable = true;
    EXPECT_EQ(FocusGoal::fromJson(good, kReading, &unreadable).subGoals.size(), 1);
    EXPECT_FALSE(unreadable);
}

TEST(FocusGoalTest, WritingLeavesAbsentFieldsOutAndRoundTripsToTheSecond)
{
    FocusGoal goal;
    goal.id = newGoalIdentifier();
    goal.text = QStringLiteral("目标");
    goal.createdAt = kReading.addMSecs(250);
    goal.updatedAt = kReading;
    SubGoal step;
    step.id = newGoalIdentifier();
    step.text = QStringLiteral("步骤");
    step.origin = SubGoalOrigin::observed;
    step.createdAt = kReading;
    goal.subGoals = {step};

    const QJsonObject object = goal.toJson();
    EXPECT_FALSE(object.contains(QStringLiteral("deadline")));
    EXPECT_FALSE(object.contains(QStringLiteral("projectID")));
    EXPECT_TRUE(object.value(QStringLiteral("subGoals")).isArray());
    const QJsonObject stepObject = object.value(QStringLiteral("subGoals")).toArray().first().toObject();
    EXPECT_FALSE(stepObject.contains(QStringLiteral("doneAt")));
    EXPECT_EQ(stepObject.value(QStringLiteral("origin")).toString(), QStringLiteral("observed"));
    EXPECT_EQ(object.value(QStringLiteral("createdAt")).toString(), QStringLiteral("2025-03-05T09:00:00Z"));

    const FocusGoal read = FocusGoal::fromJson(object, QDateTime());
    EXPECT_NE(read, goal);
    goal.createdAt = kReading;
    EXPECT_EQ(read, goal);
    EXPECT_EQ(goal.id.size(), 36);
    EXPECT_EQ(goal.id, goal.id.toUpper());

    FocusGoal other = goal;
    other.subGoals[0].doneAt = kReading;
    EXPECT_NE(other, goal);
}

TEST(FocusGoalTest, DerivedLabelsCountCalendarDays)
{
    const QDateTime today(QDate(2025, 3, 5), QTime(10, 0));
    FocusGoal goal;
    EXPECT_EQ(goal.progressLabel(), std::nullopt);
    EXPECT_EQ(goal.deadlineLabel(today), std::nullopt);
    EXPECT_FALSE(goal.isOverdue(today));

    struct Case {
        QDateTime deadline;
        const char* label;
        bool overdue;
    };
    const Case cases[] = {
        {QDateTime(QDate(2025, 3, 5), QTime(23, 0)), "3月5日 · 今天截止", false},
        {QDateTime(QDate(2025, 3, 6), QTime(0, 30)), "3月6日 · 明天", false},
        {QDateTime(QDate(2025, 3, 8), QTime(12, 0)), "3月8日 · 还有 3 天", false},
        {QDateTime(QDate(2025, 3, 2), QTime(12, 0)), "3月2日 · 已过期 3 天", true},
    };
    for (const Case& c : cases) {
        goal.deadline = c.deadline;
        EXPECT_EQ(goal.deadlineLabel(today), QString::fromUtf8(c.label));
        EXPECT_EQ(goal.isOverdue(today), c.overdue) << c.label;
    }

    goal.updatedAt = QDateTime(QDate(2025, 3, 4), QTime(23, 59));
    EXPECT_EQ(goal.daysSinceUpdate(QDateTime(QDate(2025, 3, 5), QTime(0, 1))), 1);
    goal.updatedAt = QDateTime(QDate(2025, 3, 6), QTime(1, 0));
    EXPECT_EQ(goal.daysSinceUpdate(today), -1);

    SubGoal open;
    SubGoal done;
    done.isDone = true;
    goal.subGoals = {open, open, open};
    EXPECT_EQ(goal.progressLabel(), QStringLiteral("0/3"));
    goal.subGoals = {done, open};
    EXPECT_EQ(goal.doneSubGoalCount(), 1);
    EXPECT_EQ(goal.progressLabel(), QStringLiteral("1/2"));
}

} // namespace
} // namespace vesk
