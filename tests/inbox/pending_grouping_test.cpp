#include "core/inbox/pending_grouping.h"

#include "inbox/inbox_fixtures.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::inboxItem;
using test::u;
using G = PendingGrouping;

TaskGroupRecord group(const char* id, const char* title, QStringList members)
{
    return TaskGroupRecord(u(id), u(title), members, TaskGroupRecord::Source::model, test::inboxT0, test::inboxT0);
}

QList<PendingActionsSnapshotItem> items(std::initializer_list<const char*> ids)
{
    QList<PendingActionsSnapshotItem> out;
    for (const char* id : ids)
        out.append(inboxItem(id, "t"));
    return out;
}

QStringList layout(const QList<G::Section>& sections)
{
    QStringList out;
    for (const auto& s : sections)
        out.append(s.id + u("=") + s.itemIDs.join(u(",")));
    return out;
}

TEST(PendingGroupingTest, Sections)
{
    const auto g = group("G", "季度汇报", {u("g1"), u("g2"), u("absent")});
    struct Case {
        const char* name;
        QList<PendingActionsSnapshotItem> items;
        QList<TaskGroupRecord> groups;
        qsizetype minimum;
        QStringList expected;
    };
    const Case cases[] = {
        {"no items", {}, {g}, 2, {}},
        {"no qualifying group", items({"a", "b"}), {g}, 2, {u("loose:a=a,b")}},
        {"a group stands where its first member stands", items({"g1", "x", "g2", "y"}), {g}, 2,
         {u("group:G=g1,g2"), u("loose:x=x"), u("loose:y=y")}},
        {"too few present members", items({"g1", "x", "g2", "y"}), {g}, 3, {u("loose:g1=g1,x,g2,y")}},
        {"members all absent, minimum 0", items({"x"}), {group("E", "空", {u("q")})}, 0, {u("loose:x=x")}},
        {"a shared item goes to the smaller id on a tie", items({"s", "b1", "a1"}),
         {group("B", "乙", {u("s"), u("b1")}), group("A", "甲", {u("s"), u("a1")})}, 2,
         {u("group:A=s,a1"), u("group:B=s,b1")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout(G::sections(c.items, c.groups, c.minimum)), c.expected) << c.name;

    const auto sections = G::sections(items({"g1", "x", "g2"}), {g}, 2);
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].title(), u("季度汇报"));
    EXPECT_TRUE(sections[0].isGrouped());
    EXPECT_EQ(sections[0].count(), 2);
    EXPECT_EQ(sections[0].group, g);
    EXPECT_EQ(sections[1].title(), std::nullopt);
    EXPECT_FALSE(sections[1].isGrouped());
}

} // namespace
} // namespace vesk
