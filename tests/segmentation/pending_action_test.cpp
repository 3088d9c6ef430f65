#include "core/base/json.h"
#include "core/base/log.h"
#include "core/segmentation/pending_action.h"
#include "core/segmentation/suggestion_decision.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk {
namespace {

// The inbox's body record and the reconciler's patch record, as their owners describe them.
struct Content {
    QString title;
    QString actionType;
    qint64 priority = 2;
    std::optional<QString> sourceTaskName;
    std::optional<QString> relatedApp;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    double confidence = 0.5;
    std::optional<QString> projectID;
    std::optional<QString> recipientName;
    std::optional<QString> recipientReason;
    std::optional<QStringList> acceptanceCriteria;
    std::optional<QStringList> confirmationNotes;

    bool operator==(const Content&) const = default;
};

struct Patch {
    struct Body {
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        std::optional<QStringList> acceptanceCriteria;
        std::optional<QDateTime> lastActivityAt;
    };
    Body before;
    Body after;
    QDateTime appliedAt;

    bool matchesBefore(const std::optional<QString>& detail, const std::optional<QString>& deliverable,
                       const std::optional<QStringList>& criteria, const std::optional<QDateTime>& lastActivityAt) const
    {
        return before.detail == detail && before.deliverable == deliverable && before.acceptanceCriteria == criteria
            && before.lastActivityAt == lastActivityAt;
    }
    bool matchesAfter(const std::optional<QString>& detail, const std::optional<QString>& deliverable,
                      const std::optional<QStringList>& criteria) const
    {
        return after.detail == detail && after.deliverable == deliverable && after.acceptanceCriteria == criteria;
    }
};

static_assert(SuggestionContentLike<Content>);
static_assert(TaskUpdatePatchLike<Patch>);

const QDateTime kMonday(QDate(2024, 3, 4), QTime(9, 0), QTimeZone::utc());

QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

PendingAction card()
{
    PendingAction c;
    c.id = QStringLiteral("A1");
    c.title = QStringLiteral("给张三发送周报 📮");
    c.actionType = ActionType::communication;
    c.priority = 1;
    c.detail = QStringLiteral("周五前发出");
    c.deliverable = QStringLiteral("周报邮件");
    c.confidence = 0.8;
    c.acceptanceCriteria = QStringList{QStringLiteral("张三回复收到")};
    c.status = ActionStatus::done;
    c.createdAt = kMonday;
    c.lastActivityAt = kMonday.addSecs(3600);
    c.resolvedBy = QStringLiteral("timeline");
    c.suspectedCompleteAt = kMonday.addSecs(7200);
    c.suspectedCompleteEvidence = QStringLiteral("看到已发送");
    c.groupID = QStringLiteral("G1");
    return c;
}

TEST(PendingActionTest, MinimalCardReadsDefaultsAndWritesOnlyWhatItHas)
{
    const auto c = PendingAction::fromJson(parse(R"({"id":"x","title":"整理会议纪要","actionType":"meeting"})"));
    EXPECT_EQ(c.priority, 2);
    EXPECT_DOUBLE_EQ(c.confidence, 0.5);
    EXPECT_EQ(c.status, ActionStatus::pending);
    EXPECT_FALSE(c.userEdited);
    EXPECT_FALSE(c.detail || c.createdAt || c.groupID || c.acceptanceCriteria);

    const QJsonObject written = c.toJson();
    EXPECT_EQ(written.keys(), (QStringList{"actionType", "confidence", "id", "priority", "status", "title", "userEdited"}));
    EXPECT_EQ(PendingAction::fromJson(written), c);

    const PendingAction full = card();
    EXPECT_EQ(PendingAction::fromJson(full.toJson()), full);
    EXPECT_EQ(PendingAction::fromJson(full.toJson(DateEncoding::referenceSeconds), DateEncoding::referenceSeconds), full);
}

TEST(PendingActionTest, ReadingMapsLegacyKindsAndDefaultsTolerantly)
{
    struct Case {
        const char* json; // fields added to id and title
        std::optional<ActionType> type;   // nothing: the card does not read
        double confidence;
        qint64 priority;
        ActionStatus status;
    };
    const Case cases[] = {
        {R"("actionType":"followUp")", ActionType::communication, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"noteUpdate")", ActionType::documentation, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"openURL")", ActionType::action, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"reminder")", ActionType::attention, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"Meeting")", ActionType::action, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"会议")", ActionType::action, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"📅")", ActionType::action, 0.5, 2, ActionStatus::pending},
        {R"("actionType":7)", std::nullopt, 0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","confidence":1.7,"priority":0)", ActionType::meeting, 1.0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","confidence":-0.2,"priority":9)", ActionType::meeting, 0.0, 9, ActionStatus::pending},
        {R"("actionType":"meeting","confidence":null,"priority":null,"status":null)", ActionType::meeting, 0.5, 2,
         ActionStatus::pending},
        {R"("actionType":"meeting","confidence":"0.9")", std::nullopt, 0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","priority":"1")", std::nullopt, 0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","priority":1.5)", std::nullopt, 0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","status":"skipped")", ActionType::meeting, 0.5, 2, ActionStatus::skipped},
        // An unknown status reads as pending instead of making the card unreadable.
        {R"("actionType":"meeting","status":"archived")", ActionType::meeting, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"meeting","status":"已完成 ✅")", ActionType::meeting, 0.5, 2, ActionStatus::pending},
        {R"("actionType":"meeting","status":1)", std::nullopt, 0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","acceptanceCriteria":["可以", 2])", std::nullopt, 0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","createdAt":"昨天")", std::nullopt, 0, 0, ActionStatus::pending},
        {R"("actionType":"meeting","userEdited":"true")", std::nullopt, 0, 0, ActionStatus::pending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const QJsonObject object = parse(QByteArray(R"({"id":"x","title":"回复李四 👍",)") + c.json + "}");
        if (!c.type) {
            EXPECT_THROW(PendingAction::fromJson(object), DecodeError);
            continue;
        }
        const auto read = PendingAction::fromJson(object);
        EXPECT_EQ(read.actionType, *c.type);
        EXPECT_DOUBLE_EQ(read.confidence, c.confidence);
        EXPECT_EQ(read.priority, c.priority);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.toJson().value(QStringLiteral("confidence")).toDouble(), c.confidence);
    }
    EXPECT_THROW(PendingAction::fromJson(parse(R"({"id":"x","actionType":"action"})")), DecodeError);
    EXPECT_FALSE(actionTypeFromRaw(QStringLiteral("followUp")));
    EXPECT_EQ(actionTypeFromRaw(QStringLiteral("meeting")), ActionType::meeting);
}

TEST(PendingActionTest, ConfidenceIsAlwaysWithinTheUnitRange)
{
    PendingAction c;
    c.confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_DOUBLE_EQ(c.confidence, 1.0);
    c.confidence = -3;
    EXPECT_DOUBLE_EQ(c.confidence, 0.0);
    c.confidence = 0.25;
    EXPECT_DOUBLE_EQ(c.confidence, 0.25);
}

TEST(PendingActionTest, ListReadingSkipsOnlyTheCardsThatCannotBeRead)
{
    LogCapture log;
    const QJsonArray array = QJsonDocument::fromJson(R"([
        {"id":"a","title":"准备评审材料","actionType":"action","status":"archived"},
        {"id":"b","actionType":"action"},
        "not a card",
        {"id":"c","title":"回复王五 🙏","actionType":"followUp","confidence":0.9}
    ])").array();
    const auto cards = PendingAction::listFromJson(array);
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0].id, QStringLiteral("a"));
    EXPECT_EQ(cards[0].status, ActionStatus::pending);
    EXPECT_EQ(cards[1].actionType, ActionType::communication);
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[PendingAction] 跳过无法读取的建议卡片 #1 (b): missing key \"title\"")))
        << log.lines()[0].toStdString();
    EXPECT_EQ(PendingAction::listFromJson(PendingAction::listToJson(cards)), cards);
}

TEST(PendingActionTest, ReplacingTheBodyKeepsIdentityAndLifeFields)
{
    const PendingAction before = card();
    Content content = before.mergeableContent<Content>();
    EXPECT_EQ(content.actionType, QStringLiteral("communication"));
    EXPECT_EQ(content.title, before.title);
    EXPECT_EQ(content.acceptanceCriteria, before.acceptanceCriteria);

    content.title = QStringLiteral("和张三对齐周报 📊");
    content.actionType = QStringLiteral("followUp"); // a legacy spelling is no raw value: the kind stays
    content.detail.reset();
    content.confidence = 1.4;
    content.confirmationNotes = QStringList{QStringLiteral("先确认数据")};
    PendingAction after = before.applying(content);
    EXPECT_EQ(after.actionType, ActionType::communication);
    EXPECT_EQ(after.title, content.title);
    EXPECT_FALSE(after.detail);
    EXPECT_DOUBLE_EQ(after.confidence, 1.0);
    EXPECT_EQ(after.confirmationNotes, content.confirmationNotes);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.lastActivityAt, before.lastActivityAt);
    EXPECT_EQ(after.suspectedCompleteAt, before.suspectedCompleteAt);
    EXPECT_EQ(after.groupID, before.groupID);
    EXPECT_FALSE(after.userEdited);

    content.actionType = QStringLiteral("meeting");
    EXPECT_EQ(before.applying(content).actionType, ActionType::meeting);
}

TEST(PendingActionTest, PatchesApplyOnlyToAnUneditedExactBeforeBody)
{
    const PendingAction base = card();
    const Patch::Body exact{base.detail, base.deliverable, base.acceptanceCriteria, base.lastActivityAt};
    const Patch::Body after{QStringLiteral("周五前发出，附数据 📎"), base.deliverable,
                            QStringList{QStringLiteral("张三回复收到"), QStringLiteral("附上数据表")},
                            kMonday.addDays(1)};
    const Patch patch{exact, after, kMonday.addDays(1)};

    PendingAction edited = base;
    edited.userEdited = true;
    EXPECT_FALSE(edited.applying(patch));
    EXPECT_FALSE(edited.undoing(patch));

    PendingAction emptyDetail = base;
    emptyDetail.detail = QString(); // empty text is not absent
    Patch absentDetail = patch;
    absentDetail.before.detail.reset();
    EXPECT_FALSE(emptyDetail.applying(absentDetail));

    Patch laterActivity = patch;
    laterActivity.before.lastActivityAt = base.lastActivityAt->addMSecs(1);
    EXPECT_FALSE(base.applying(laterActivity));

    const auto applied = base.applying(patch);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->detail, after.detail);
    EXPECT_EQ(applied->acceptanceCriteria, after.acceptanceCriteria);
    EXPECT_EQ(applied->lastActivityAt, patch.appliedAt);
    EXPECT_FALSE(applied->suspectedCompleteAt);
    EXPECT_FALSE(applied->suspectedCompleteEvidence);
    EXPECT_EQ(applied->status, base.status);
    EXPECT_EQ(applied->resolvedBy, base.resolvedBy);
    EXPECT_EQ(applied->groupID, base.groupID);
    EXPECT_EQ(applied->createdAt, base.createdAt);
    EXPECT_EQ(applied->title, base.title);

    // Undoing ignores the last activity and restores the earlier one; the suspicion stays cleared.
    PendingAction touched = *applied;
    touched.lastActivityAt = kMonday.addDays(3);
    const auto undone = touched.undoing(patch);
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->detail, base.detail);
    EXPECT_EQ(undone->acceptanceCriteria, base.acceptanceCriteria);
    EXPECT_EQ(undone->lastActivityAt, base.lastActivityAt);
    EXPECT_FALSE(undone->suspectedCompleteAt);
    EXPECT_FALSE(base.undoing(patch)); // the card does not carry the after-body
}

TEST(SuggestionDecisionTest, ReadsStrictlyWithLegacyKindsAndOptionalSource)
{
    const auto decision = SuggestionDecision::fromJson(parse(
        R"({"id":"d1","actionId":"A1","actionTitle":"回复张三 💬","actionType":"reminder","decision":"draftOnly",
            "timestamp":"2024-03-04T09:00:00Z"})"));
    EXPECT_EQ(decision.actionType, ActionType::attention);
    EXPECT_EQ(decision.decision, DecisionType::draftOnly);
    EXPECT_EQ(decision.timestamp, kMonday);
    EXPECT_FALSE(decision.source);
    EXPECT_FALSE(decision.toJson().contains(QStringLiteral("source")));
    EXPECT_EQ(SuggestionDecision::fromJson(decision.toJson()), decision);

    SuggestionDecision withSource = decision;
    withSource.source = QStringLiteral("chat");
    EXPECT_EQ(SuggestionDecision::fromJson(withSource.toJson()), withSource);

    for (const char* bad : {R"("decision":"rejected","timestamp":"2024-03-04T09:00:00Z")",
                            R"("decision":"accepted")", R"("decision":"accepted","timestamp":"2024-03-04T09:00:00Z","source":3)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SuggestionDecision::fromJson(parse(
                         QByteArray(R"({"id":"d1","actionId":"A1","actionTitle":"t","actionType":"action",)") + bad + "}")),
                     DecodeError);
    }
}

} // namespace
} // namespace vesk
