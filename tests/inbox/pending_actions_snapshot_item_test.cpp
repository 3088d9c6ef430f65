#include "core/inbox/pending_actions_snapshot_item.h"
#include "core/inbox/pending_notification_planner.h"

#include "core/base/json.h"
#include "inbox/inbox_fixtures.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using Item = PendingActionsSnapshotItem;

using test::inboxT0;

Item decode(const char* text)
{
    return Item::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
}

TEST(PendingActionsSnapshotItemTest, Json)
{
    const Item minimal = decode(R"({"id":"a","title":"整理周报","actionType":"briefing","priority":2,"confidence":0.5,"status":"archived"})");
    EXPECT_EQ(minimal.userEdited, std::nullopt);
    EXPECT_EQ(minimal.actionType, u("briefing")); // unknown texts kept as they stand
    EXPECT_EQ(minimal.status, u("archived"));
    const QJsonObject written = minimal.toJson(DateEncoding::iso8601);
    EXPECT_EQ(written.keys(), (QStringList{u("actionType"), u("confidence"), u("id"), u("priority"), u("status"), u("title")}));

    for (const char* bad : {R"({"id":"a","title":"t","actionType":"action","priority":2,"confidence":0.5})",
                            R"({"id":"a","title":"t","actionType":"action","priority":"2","confidence":0.5,"status":"pending"})",
                            R"({"id":"a","title":"t","actionType":"action","priority":2,"status":"pending"})",
                            R"({"id":"a","title":"t","actionType":"action","priority":2,"confidence":0.5,"status":"pending","createdAt":"now"})"})
        EXPECT_THROW(decode(bad), DecodeError) << bad;

    Item full = inboxItem("b", "发周报");
    full.detail = u("说明");
    full.acceptanceCriteria = QStringList{};
    full.confirmationNotes = QStringList{u("确认收件人")};
    full.createdAt = inboxT0;
    full.lastActivityAt = inboxT0.addSecs(60);
    full.archivedAt = inboxT0.addSecs(120);
    full.resolvedBy = u("plan");
    full.suspectedCompleteAt = inboxT0.addSecs(180);
    full.suspectedCompleteEvidence = u("已发送");
    full.groupID = u("g");
    EXPECT_EQ(Item::fromJson(full.toJson(DateEncoding::iso8601), DateEncoding::iso8601), full);

    const PendingActionsSnapshot snapshot{inboxT0, {full, minimal}};
    EXPECT_EQ(PendingActionsSnapshot::fromJson(snapshot.toJson(DateEncoding::iso8601), DateEncoding::iso8601), snapshot);
    EXPECT_THROW(PendingActionsSnapshot::fromJson(QJsonObject{{u("actions"), QJsonArray()}}, DateEncoding::iso8601), DecodeError);
}

TEST(PendingActionsSnapshotItemTest, CopyHelpers)
{
    const Item read = decode(R"({"id":"a","title":"t","actionType":"action","priority":2,"confidence":0.5,"status":"pending","archivedAt":"2025-01-06T09:00:00Z","createdAt":"2025-01-06T08:00:00Z"})");
    const Item done = read.withStatus(u("done"));
    EXPECT_EQ(done.status, u("done"));
    EXPECT_EQ(done.userEdited, false);
    EXPECT_EQ(done.toJson(DateEncoding::iso8601).value(u("userEdited")), QJsonValue(false));
    EXPECT_EQ(read.withGroup(u("g")).groupID, u("g"));
    EXPECT_EQ(read.withGroup(u("g")).withGroup(std::nullopt).groupID, std::nullopt);

    using C = Item::Change<QDateTime>;
    using CS = Item::Change<QString>;
    Item unchanged = read;
    unchanged.userEdited = false;
    EXPECT_EQ(read.withLifecycle(std::nullopt, std::nullopt, C::keep(), CS::keep(), C::keep(), CS::keep()), unchanged);
    const Item cleared = read.withLifecycle(std::nullopt, inboxT0, C::clear(), CS::set(u("plan")), C::set(inboxT0), CS::keep());
    EXPECT_EQ(cleared.archivedAt, std::nullopt);
    EXPECT_EQ(cleared.createdAt, read.createdAt); // an absent argument never clears it
    EXPECT_EQ(cleared.lastActivityAt, inboxT0);
    EXPECT_EQ(cleared.resolvedBy, u("plan"));
    EXPECT_EQ(cleared.suspectedCompleteAt, inboxT0);

    IncrementalSuggestionMerge::Content content = test::body("新标题", "meeting");
    content.detail = u("新说明");
    Item edited = read;
    edited.userEdited = true;
    EXPECT_EQ(edited.applying(content, false).userEdited, true);
    const Item replaced = read.applying(content, false);
    EXPECT_EQ(replaced.userEdited, false);
    EXPECT_EQ(replaced.content(), content);
    EXPECT_EQ(replaced.id, read.id);
    EXPECT_EQ(replaced.archivedAt, read.archivedAt);
    EXPECT_EQ(read.applying(content, true).userEdited, true);
}

TEST(PendingActionsSnapshotItemTest, PatchesAndIdentityFacts)
{
    Item item = inboxItem("a", "整理周报");
    item.detail = u("旧");
    item.lastActivityAt = inboxT0;
    const TaskUpdatePatch patch{u("o"), u("a"), {u("旧"), std::nullopt, std::nullopt, inboxT0},
                                {u("新"), u("报告"), QStringList{u("x")}, inboxT0.addSecs(60)}, {u("x")}, inboxT0.addSecs(60)};
    const auto applied = item.applying(patch);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->detail, u("新"));
    EXPECT_EQ(applied->lastActivityAt, inboxT0.addSecs(60));
    EXPECT_EQ(applied->undoing(patch), item);

    Item moved = item;
    moved.lastActivityAt = inboxT0.addMSecs(1);
    EXPECT_FALSE(moved.applying(patch));
    Item later = *applied;
    later.lastActivityAt = inboxT0.addDays(1);
    EXPECT_TRUE(later.undoing(patch)); // undo ignores the time
    Item edited = item;
    edited.userEdited = true;
    EXPECT_FALSE(edited.applying(patch));

    Item withDates = inboxItem("a", "2024-03-05 上线");
    withDates.detail = u("账号：ops_admin，3/5 前");
    withDates.userEdited = std::nullopt;
    const TaskIdentityFields facts = withDates.identityFields();
    EXPECT_EQ(facts.accounts, QSet<QString>{u("opsadmin")});
    EXPECT_EQ(facts.instanceDates, QSet<QString>{u("20240305")});
    EXPECT_FALSE(facts.userEdited);
    EXPECT_FALSE(facts.explicitNewInstance);
}

TEST(PendingNotificationPlannerTest, NewlyPending)
{
    Item archived = inboxItem("n4", "归档的");
    archived.archivedAt = inboxT0;
    const QList<Item> before = {inboxItem("a", "旧的", "done"), inboxItem("b", "整理周报"), inboxItem("c", "发预算", "skipped")};
    const QList<Item> after = {inboxItem("a", "旧的"),          // id existed before (done)
                               inboxItem("n1", "整理 周报！"),   // title key of a pending item
                               inboxItem("n2", "发预算"),        // title key of a skipped item only: new
                               inboxItem("n3", "写代码", "done"), // not pending
                               archived,
                               inboxItem("n5", "新的事")};
    QStringList ids;
    for (const auto& item : PendingNotificationPlanner::newlyPending(before, after))
        ids.append(item.id);
    EXPECT_EQ(ids, (QStringList{u("n2"), u("n5")}));
    EXPECT_EQ(PendingNotificationPlanner::newlyPending({}, after).size(), 4);
}

} // namespace
} // namespace vesk
