#include "core/identity/relation_review.h"
#include "core/identity/task_group.h"

#include "core/base/json.h"
#include "core/base/text_units.h"
#include "identity/identity_fixtures.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Src = TaskGroupRecord::Source;

using text::u;

using test::identityT0;
const QDateTime t1 = identityT0.addSecs(60);
const QDateTime t2 = identityT0.addSecs(120);

TEST(TaskGroupTest, RecordsAndJson)
{
    const TaskGroupRecord group(u("g"), u("Q2 报告"), {u("a"), u("b"), u("a"), u("c"), u("b")}, Src::model, identityT0, identityT0);
    EXPECT_EQ(group.memberIDs, (QStringList{u("a"), u("b"), u("c")}));
    EXPECT_EQ(TaskGroupRecord(u("g"), u("x"), {u("t1"), u("t1")}, Src::user, identityT0, identityT0).memberCount(), 1);

    const TaskGroupRecord renamed = group.withTitle(u("Q3 报告"), t1);
    EXPECT_EQ(renamed.title, u("Q3 报告"));
    EXPECT_EQ(renamed.updatedAt, t1);
    EXPECT_EQ(renamed.id, group.id);
    EXPECT_EQ(renamed.createdAt, group.createdAt);
    EXPECT_EQ(renamed.memberIDs, group.memberIDs);
    EXPECT_EQ(renamed.source, group.source);
    EXPECT_NE(group, group.withTitle(group.title, t1)); // updatedAt alone makes a difference

    const auto decode = [](const QByteArray& text) {
        return TaskGroupRecord::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
    };
    const auto stored = decode(R"({"id":"g","title":"x","memberIDs":["t1","t1"],"source":"user","createdAt":"2024-03-05T08:00:00Z","updatedAt":"2024-03-05T08:00:00Z"})");
    EXPECT_EQ(stored.memberCount(), 2); // decoding keeps repeats
    EXPECT_THROW(decode(R"({"id":"g","title":"x","memberIDs":[],"source":"user","createdAt":"2024-03-05T08:00:00Z"})"), DecodeError);
    EXPECT_THROW(decode(R"({"id":"g","title":"x","memberIDs":[],"source":"system","createdAt":"2024-03-05T08:00:00Z","updatedAt":"2024-03-05T08:00:00Z"})"),
                 DecodeError);
    EXPECT_EQ(TaskGroupRecord::fromJson(group.toJson(DateEncoding::iso8601), DateEncoding::iso8601), group);

    const TaskGroupMutation rename{u("m1"), TaskGroupMutation::Kind::rename, {group}, {renamed}, t1, std::nullopt};
    const QJsonObject written = rename.toJson(DateEncoding::iso8601);
    EXPECT_FALSE(written.contains(u("undoneAt")));
    EXPECT_EQ(TaskGroupMutation::fromJson(written, DateEncoding::iso8601), rename);
    TaskGroupMutation dissolve{u("m2"), TaskGroupMutation::Kind::dissolve, {group}, {}, t1, t2};
    EXPECT_EQ(TaskGroupMutation::fromJson(dissolve.toJson(DateEncoding::iso8601), DateEncoding::iso8601), dissolve);
    QJsonObject badKind = written;
    badKind.insert(u("kind"), u("merge"));
    EXPECT_THROW(TaskGroupMutation::fromJson(badKind, DateEncoding::iso8601), DecodeError);
}

TEST(SuspectedRelationTest, IdentifiersAndStateChanges)
{
    const QString ab = SuspectedRelation::stableID(u("a"), u("b"));
    EXPECT_TRUE(QRegularExpression(u("^suspect:[0-9a-f]{16}$")).match(ab).hasMatch());
    EXPECT_NE(ab, SuspectedRelation::stableID(u("b"), u("a")));
    EXPECT_EQ(ab, SuspectedRelation::stableID(u("a"), u("b")));

    const SuspectedRelation open(u("a"), u("b"), u("周报"), u("像同一件事"), identityT0, u("final:S1"), std::nullopt);
    EXPECT_EQ(open.id, ab);
    EXPECT_TRUE(open.isOpen());
    EXPECT_EQ(open.updatedAt, identityT0);
    EXPECT_EQ(open.resolvedAt, std::nullopt);

    using R = SuspectedRelation::Resolution;
    const auto merged = open.resolving(R::merged, t1);
    EXPECT_EQ(merged.resolution, R::merged);
    EXPECT_EQ(merged.resolvedAt, t1);
    EXPECT_EQ(merged.updatedAt, t1);
    EXPECT_EQ(merged.resolving(R::merged, t2), merged);
    const auto kept = merged.resolving(R::kept, t2);
    EXPECT_EQ(kept.resolvedAt, t2);
    EXPECT_EQ(kept.updatedAt, t2);
    EXPECT_EQ(open.resolving(R::open, t2), open);
    EXPECT_EQ(open.reopened(t2), open);
    const auto reopened = kept.reopened(t2.addSecs(1));
    EXPECT_TRUE(reopened.isOpen());
    EXPECT_EQ(reopened.resolvedAt, std::nullopt);
    EXPECT_EQ(reopened.updatedAt, t2.addSecs(1));

    const SuspectedRelation full(std::nullopt, u("a"), u("b"), u("周报"), u("r"), identityT0, std::nullopt, R::open, std::nullopt,
                                 std::nullopt, std::nullopt);
    EXPECT_EQ(full.id, ab);
    EXPECT_EQ(full.updatedAt, identityT0);
}

TEST(SuspectedRelationTest, Json)
{
    const auto decode = [](const QByteArray& text) {
        return SuspectedRelation::fromJson(QJsonDocument::fromJson(text).object(), DateEncoding::iso8601);
    };
    const auto minimal = decode(R"({"id":"s","candidateID":"a","targetID":"b","targetTitle":"t","reason":"r","createdAt":"2024-03-05T08:00:00Z"})");
    EXPECT_TRUE(minimal.isOpen());
    EXPECT_EQ(minimal.updatedAt, minimal.createdAt);
    EXPECT_THROW(decode(R"({"id":"s","candidateID":"a","targetID":"b","targetTitle":"t","reason":"r","createdAt":"2024-03-05T08:00:00Z","resolution":"closed"})"),
                 DecodeError);
    const QJsonObject written = SuspectedRelation(u("a"), u("b"), u("t"), u("r"), identityT0, std::nullopt, std::nullopt).toJson(DateEncoding::iso8601);
    for (const char* key : {"resolvedAt", "batchID", "carriedLiveID"})
        EXPECT_FALSE(written.contains(u(key))) << key;
    EXPECT_EQ(written.value(u("resolution")).toString(), u("open"));

    const auto kept = SuspectedRelation(u("a"), u("b"), u("t"), u("r"), identityT0, u("batch"), u("live")).resolving(SuspectedRelation::Resolution::kept, t1);
    EXPECT_EQ(SuspectedRelation::fromJson(kept.toJson(DateEncoding::iso8601), DateEncoding::iso8601), kept);
}

} // namespace
} // namespace vesk
