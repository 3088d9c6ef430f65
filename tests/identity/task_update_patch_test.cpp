#include "core/identity/task_catalog_item.h"
#include "core/identity/task_update_patch.h"

#include "core/base/json.h"
#include "core/base/text_units.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Opt = std::optional<QString>;
using OptList = std::optional<QStringList>;
using OptDate = std::optional<QDateTime>;

using text::u;

const QDateTime patchT0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
const QDateTime patchT1 = patchT0.addSecs(60);

TaskUpdatePatch patch()
{
    return TaskUpdatePatch{u("o1"), u("t1"), {u("旧说明"), std::nullopt, QStringList{u("a")}, patchT0},
                           {u("新说明"), u("报告"), QStringList{u("a"), u("b")}, patchT1}, {u("b")}, patchT1};
}

TEST(TaskUpdatePatchTest, MatchingBeforeAndAfter)
{
    struct Case {
        const char* name;
        Opt detail;
        Opt deliverable;
        OptList criteria;
        OptDate time;
        bool before;
    };
    const Case cases[] = {
        {"exact", u("旧说明"), std::nullopt, QStringList{u("a")}, patchT0, true},
        {"empty deliverable is not absent", u("旧说明"), u(""), QStringList{u("a")}, patchT0, false},
        {"trailing space", u("旧说明 "), std::nullopt, QStringList{u("a")}, patchT0, false},
        {"one millisecond later", u("旧说明"), std::nullopt, QStringList{u("a")}, patchT0.addMSecs(1), false},
        {"absent time", u("旧说明"), std::nullopt, QStringList{u("a")}, std::nullopt, false},
        {"empty criteria list is not absent", u("旧说明"), std::nullopt, QStringList{}, patchT0, false},
        {"absent criteria", u("旧说明"), std::nullopt, std::nullopt, patchT0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(patch().matchesBefore(c.detail, c.deliverable, c.criteria, c.time), c.before) << c.name;

    TaskUpdatePatch accented = patch();
    accented.before.detail = u("caf\u00e9");
    EXPECT_TRUE(accented.matchesBefore(u("cafe\u0301"), std::nullopt, QStringList{u("a")}, patchT0));

    EXPECT_TRUE(patch().matchesAfter(u("新说明"), u("报告"), QStringList{u("a"), u("b")}));
    EXPECT_FALSE(patch().matchesAfter(u("新说明"), u("报告"), QStringList{u("b"), u("a")})); // order counts
    EXPECT_FALSE(patch().matchesAfter(u("新说明"), std::nullopt, QStringList{u("a"), u("b")}));
}

TEST(TaskUpdatePatchTest, Json)
{
    const TaskUpdatePatch p = patch();
    EXPECT_EQ(TaskUpdatePatch::fromJson(p.toJson(DateEncoding::iso8601Fractional), DateEncoding::iso8601Fractional), p);

    const auto decode = [](const char* text) {
        return TaskUpdatePatch::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
    };
    const TaskUpdatePatch minimal = decode(R"({"observationID":"o","targetID":"t","before":{},"after":{},"addedAcceptanceCriteria":null,"appliedAt":"2024-03-05T08:00:00Z"})");
    EXPECT_TRUE(minimal.addedAcceptanceCriteria.isEmpty());
    EXPECT_EQ(minimal.before, TaskUpdatePatch::Body{});
    const QJsonObject written = minimal.toJson(DateEncoding::iso8601);
    EXPECT_EQ(written.value(u("addedAcceptanceCriteria")).toArray().size(), 0);
    EXPECT_TRUE(written.value(u("addedAcceptanceCriteria")).isArray());
    EXPECT_TRUE(written.value(u("before")).toObject().isEmpty());
    EXPECT_EQ(decode(R"({"observationID":"o","targetID":"t","before":{"acceptanceCriteria":[]},"after":{},"appliedAt":"2024-03-05T08:00:00Z"})")
                  .before.acceptanceCriteria,
              QStringList());

    for (const char* bad : {R"({"observationID":"o","targetID":"t","before":{},"after":{}})",
                            R"({"observationID":"o","targetID":"t","before":null,"after":{},"appliedAt":"2024-03-05T08:00:00Z"})",
                            R"({"observationID":"o","targetID":"t","before":{"detail":1},"after":{},"appliedAt":"2024-03-05T08:00:00Z"})",
                            R"({"observationID":"o","targetID":"t","before":{},"after":{},"addedAcceptanceCriteria":"a","appliedAt":"2024-03-05T08:00:00Z"})",
                            R"({"targetID":"t","before":{},"after":{},"appliedAt":"2024-03-05T08:00:00Z"})"})
        EXPECT_THROW(decode(bad), DecodeError) << bad;

    EXPECT_EQ(taskUpdateRevalidationOutcomeFromRaw(u("applied")), TaskUpdateRevalidation::Outcome::applied);
    EXPECT_EQ(taskUpdateRevalidationOutcomeFromRaw(u("Applied")), std::nullopt);
}

TaskCatalogItem target()
{
    TaskCatalogItem item;
    item.id = u("t1");
    item.title = u("整理周报");
    item.detail = u("旧说明");
    item.acceptanceCriteria = QStringList{u("a")};
    item.lastActivityAt = patchT0;
    return item;
}

TEST(TaskCatalogItemTest, ApplyingAndUndoingPatches)
{
    const auto applied = target().applying(patch());
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->body(), patch().after);
    EXPECT_EQ(applied->title, u("整理周报"));
    EXPECT_FALSE(applied->applying(patch())); // a second application no longer matches `before`

    const auto undone = applied->undoing(patch());
    ASSERT_TRUE(undone);
    EXPECT_EQ(*undone, target()); // the earlier time comes back too

    TaskCatalogItem movedOn = *applied;
    movedOn.lastActivityAt = patchT1.addSecs(300);
    EXPECT_TRUE(movedOn.undoing(patch())); // undo ignores the time

    TaskCatalogItem edited = target();
    edited.userEdited = true;
    EXPECT_FALSE(edited.applying(patch()));
    TaskCatalogItem editedAfter = *applied;
    editedAfter.userEdited = true;
    EXPECT_FALSE(editedAfter.undoing(patch()));

    TaskCatalogItem otherTime = target();
    otherTime.lastActivityAt = patchT0.addSecs(1);
    EXPECT_FALSE(otherTime.applying(patch()));

    TaskUpdatePatch clearing = patch();
    clearing.after.detail.reset();
    EXPECT_EQ(target().applying(clearing)->detail, std::nullopt);
}

TEST(TaskCatalogItemTest, HandledJsonAndGroups)
{
    const auto decode = [](const char* text) {
        return TaskCatalogItem::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
    };
    const TaskCatalogItem minimal = decode(R"({"id":"t","title":"x","status":null})");
    EXPECT_EQ(minimal.status, u("pending"));
    EXPECT_EQ(minimal.provenance, TaskCatalogProvenance::openPending);
    EXPECT_EQ(minimal.acceptanceCriteria, std::nullopt);
    EXPECT_FALSE(minimal.isHandled());
    EXPECT_TRUE(decode(R"({"id":"t","title":"x","status":""})").isHandled());
    EXPECT_TRUE(decode(R"({"id":"t","title":"x","status":"Pending"})").isHandled());
    EXPECT_TRUE(decode(R"({"id":"t","title":"x","provenance":"handledTimeline"})").isHandled());
    EXPECT_THROW(decode(R"({"id":"t","title":"x","provenance":"timeline"})"), DecodeError);
    EXPECT_THROW(decode(R"({"id":"t","title":"x","userEdited":1})"), DecodeError);

    const QJsonObject noBody = minimal.toJson(DateEncoding::iso8601);
    EXPECT_FALSE(noBody.contains(u("detail")));
    EXPECT_FALSE(noBody.contains(u("acceptanceCriteria")));
    TaskCatalogItem withEmpty = minimal;
    withEmpty.acceptanceCriteria = QStringList();
    EXPECT_TRUE(withEmpty.toJson(DateEncoding::iso8601).value(u("acceptanceCriteria")).isArray());
    EXPECT_EQ(TaskCatalogItem::fromJson(target().toJson(DateEncoding::iso8601Fractional), DateEncoding::iso8601Fractional), target());

    const TaskGroupRecord g1(u("g1"), u("一"), {u("a")}, TaskGroupRecord::Source::model, patchT0, patchT0);
    const TaskGroupRecord g2(u("g2"), u("二"), {u("b"), u("t1")}, TaskGroupRecord::Source::model, patchT0, patchT0);
    const TaskGroupRecord g3(u("g3"), u("三"), {u("t1")}, TaskGroupRecord::Source::user, patchT0, patchT0);
    TaskCatalogItem named = target();
    named.groupID = u("g1");
    const TaskCatalogSnapshot snapshot{{named}, {g1, g2, g3}};
    EXPECT_EQ(snapshot.groupContaining(u("t1")), g2);
    EXPECT_EQ(snapshot.groupContaining(u("zz")), std::nullopt);
    EXPECT_EQ(TaskCatalogSnapshot({{named}, {g1}}).groupContaining(u("t1")), std::nullopt); // the item's own groupID is not read
    EXPECT_EQ(snapshot.group(u("g3")), g3);
    EXPECT_EQ(snapshot.group(u("g9")), std::nullopt);
    EXPECT_EQ(TaskCatalogSnapshot::empty(), (TaskCatalogSnapshot{{}, {}}));
}

} // namespace
} // namespace vesk
