#include "core/organizer/task_history_candidate_finder.h"

#include "organizer/organizer_records.h"

#include <QSet>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace organizertest;
using text::u;
using Finder = TaskHistoryCandidateFinder;

const Finder::Policy defaultPolicy;

TaskIdentityFields fields(const char* id, const char* title, std::optional<const char*> project = std::nullopt,
                          std::optional<const char*> deliverable = std::nullopt, std::optional<const char*> detail = std::nullopt)
{
    auto i = item(id, title);
    if (project)
        i.projectID = u(*project);
    if (deliverable)
        i.deliverable = u(*deliverable);
    if (detail)
        i.detail = u(*detail);
    return i.identityFields();
}

// A relation given as the set of related pairs "ab" (both directions).
Finder::Relation pairs(const QStringList& related)
{
    return [related](const TaskHistoryRecord& a, const TaskHistoryRecord& b) {
        return a.id() == b.id() || related.contains(a.id() + b.id()) || related.contains(b.id() + a.id());
    };
}

QList<TaskHistoryRecord> namedRecords(const QStringList& ids)
{
    QList<TaskHistoryRecord> out;
    int created = 0;
    for (const auto& id : ids)
        out.append(inboxRecord(item(id.toUtf8().constData(), "整理周报材料", ++created)));
    return out;
}

QList<QStringList> memberLists(const QList<Finder::Candidate>& candidates)
{
    QList<QStringList> out;
    for (const auto& c : candidates)
        out.append(c.memberIDs);
    return out;
}

TEST(TaskHistoryCandidateFinder, OnlyHandledInboxOnlyTasksWithUsableTitlesTakePart)
{
    auto pending = item("d", "修复登录页面样式问题", 4);
    pending.status = QStringLiteral("pending");
    auto inboxWithSchedule = plannedRecord(item("e", "修复登录页面样式问题", 5), TaskHistoryRecord::Location::inbox, 6);
    const QList<TaskHistoryRecord> records{
        inboxRecord(item("b", "修复登录页面样式问题", 2)), inboxRecord(item("a", "修复登录页面样式错误", 1)),
        plannedRecord(item("c", "修复登录页面样式问题", 3), TaskHistoryRecord::Location::scheduled, 3), inboxRecord(pending),
        inboxWithSchedule, inboxRecord(item("f", "修复", 7))};
    const auto found = Finder::candidates(records, defaultPolicy);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, u("history:a+b"));
    EXPECT_EQ(found[0].memberIDs, QStringList({u("b"), u("a")})); // the seed first
    EXPECT_EQ(found[0].titles, QStringList({u("修复登录页面样式问题"), u("修复登录页面样式错误")}));
    EXPECT_EQ(found[0].primaryID, u("a"));
    EXPECT_EQ(found[0].primaryTitle, u("修复登录页面样式错误"));
    EXPECT_EQ(found[0].confirmedCluster(), (ConfirmedHistoryCluster{u("history:a+b"), {u("b"), u("a")}}));
    EXPECT_EQ(found[0].reason, u("疑似同一项：标题相近，需你确认"));
    EXPECT_TRUE(Finder::candidates(records.mid(2), defaultPolicy).isEmpty());
}

TEST(TaskHistoryCandidateFinder, RelationRules)
{
    struct Case {
        const char* name;
        TaskIdentityFields a;
        TaskIdentityFields b;
        bool related;
    };
    const QList<Case> cases{
        {"same id, whatever the texts", fields("x", "甲乙丙丁"), fields("x", "完全不同的事"), true},
        {"similar titles", fields("a", "修复登录页面样式问题"), fields("b", "修复登录页面样式错误"), true},
        {"unrelated titles", fields("a", "修复登录页面样式问题"), fields("b", "安排下周团队聚餐"), false},
        {"identical titles across projects", fields("a", "整理周报", "p1"), fields("b", "整理周报", "p2"), false},
        {"equal title keys", fields("a", "整理 周报!"), fields("b", "整理周报"), true},
        // Title similarity 0.4: related through the shared project and a fix cue on both sides.
        {"project and fix cue", fields("a", "abcdef", "Proj-A", "bug list"), fields("b", "abcxyz", "proj a", "bug report"), true},
        {"fix cue without a project", fields("a", "abcdef", std::nullopt, "bug list"), fields("b", "abcxyz", std::nullopt, "bug report"),
         false},
        {"project without a fix cue", fields("a", "abcdef", "p"), fields("b", "abcxyz", "p"), false},
        {"equal details lift the score", fields("a", "abcdef", std::nullopt, std::nullopt, "同一份说明"),
         fields("b", "abcxyz", std::nullopt, std::nullopt, "同一份说明"), true},
        {"punctuation and stop characters only", fields("a", "的了是！"), fields("b", "的了是？"), true},
        {"stop characters against text", fields("a", "的了是"), fields("b", "修复登录"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Finder::areRelated(c.a, c.b, defaultPolicy), c.related);
        EXPECT_EQ(Finder::areRelated(c.b, c.a, defaultPolicy), c.related);
    }
}

TEST(TaskHistoryCandidateFinder, TheScanFindsWhatThePairwiseRelationFinds)
{
    // Look-alike tasks across projects, with and without details, sources and fix cues: the
    // scan's counted similarities must decide every pair as the relation itself does.
    const char* const titles[] = {"整理季度财报周报", "整理官网改版周报", "修复登录页样式问题", "修复登录页样式 bug", "Update billing roadmap",
                                  "Update billing roadmap v2", "准备评审材料", "准备季度评审材料（补充）"};
    const char* const details[] = {"本周需要完成", "本周需要完成，附上数据", "Due this week", ""};
    const char* const projects[] = {"财报", "官网", "", "billing"};
    QList<TaskHistoryRecord> records;
    for (int k = 0; k < 24; ++k) {
        auto i = item(QStringLiteral("r%1").arg(k, 2, 10, QLatin1Char('0')).toUtf8().constData(), titles[(k * 7) % 8], k % 9);
        if (const QString detail = u(details[k % 4]); !detail.isEmpty())
            i.detail = detail;
        if (const QString project = u(projects[(k / 3) % 4]); !project.isEmpty())
            i.projectID = project;
        if (k % 5 == 0)
            i.sourceTaskName = u("写周报");
        if (k % 6 == 0)
            i.deliverable = u("周报文档");
        records.append(inboxRecord(i));
    }
    const auto pairwise = [](const TaskHistoryRecord& a, const TaskHistoryRecord& b) { return Finder::areRelated(a, b, defaultPolicy); };
    const auto found = Finder::candidates(records, defaultPolicy);
    EXPECT_GT(found.size(), 3);
    EXPECT_EQ(found, Finder::cohesiveCandidates(records, pairwise, defaultPolicy));
}

TEST(TaskHistoryCandidateFinder, ClusterSearchGrowsCohesiveClustersAndThinsSubsets)
{
    struct Case {
        const char* name;
        QStringList ids;
        QStringList related;
        Finder::Policy policy;
        QList<QStringList> expected;
    };
    Finder::Policy single = defaultPolicy;
    single.minimumMembers = 1;
    Finder::Policy capped = defaultPolicy;
    capped.minimumMembers = 3;
    capped.maximumMembers = 1;
    const QList<Case> cases{
        {"three pairwise related give one cluster", {u("a"), u("b"), u("c")}, {u("ab"), u("bc"), u("ac")}, defaultPolicy,
         {{u("a"), u("b"), u("c")}}},
        {"a chain gives two overlapping pairs", {u("a"), u("b"), u("c")}, {u("ab"), u("bc")}, defaultPolicy,
         {{u("a"), u("b")}, {u("c"), u("b")}}},
        {"a lone seed is no cluster", {u("a"), u("b")}, {}, single, {}},
        {"the cap is at least the minimum", {u("a"), u("b"), u("c"), u("d")},
         {u("ab"), u("ac"), u("ad"), u("bc"), u("bd"), u("cd")}, capped, {{u("a"), u("b"), u("c")}, {u("d"), u("a"), u("b")}}},
        {"fewer records than the minimum", {u("a"), u("b")}, {u("ab")}, capped, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(memberLists(Finder::cohesiveCandidates(namedRecords(c.ids), pairs(c.related), c.policy)), c.expected);
    }
}

TEST(TaskHistoryCandidateFinder, ScoreAndReasonComeFromThePrimary)
{
    auto everything = [](const char* id, int created) {
        auto i = item(id, "整理三月周报", created);
        i.detail = u("汇总本月的数据");
        i.projectID = u("周报");
        i.sourceTaskName = u("写周报");
        i.deliverable = u("周报文档");
        return inboxRecord(i);
    };
    auto found = Finder::cohesiveCandidates({everything("b", 2), everything("a", 1)}, pairs({u("ab")}), defaultPolicy);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, u("history:a+b"));
    EXPECT_EQ(found[0].memberIDs, QStringList({u("b"), u("a")}));
    EXPECT_EQ(found[0].reason, u("疑似同一项：同一项目、标题相近、说明相近、同一来源、同一交付物，需你确认"));
    EXPECT_DOUBLE_EQ(found[0].score, 1.0); // 0.7 + 0.3 + every bonus, capped

    auto projectOnly = [](const char* id, const char* title, int created) {
        auto i = item(id, title, created);
        i.projectID = u("P");
        return inboxRecord(i);
    };
    found = Finder::cohesiveCandidates({projectOnly("a", "安排团队聚餐", 1), projectOnly("b", "修复登录问题", 2)}, pairs({u("ab")}),
                                       defaultPolicy);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].reason, u("疑似同一项：同一项目，需你确认"));
    EXPECT_EQ(found[0].score, 0.0); // below the text gate

    // Members that all share the primary's id compare with nobody.
    found = Finder::cohesiveCandidates({inboxRecord(item("a", "甲", 1)), inboxRecord(item("a", "乙", 2))}, pairs({}), defaultPolicy);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].score, 0.0);
    EXPECT_EQ(found[0].reason, u("疑似同一项，需你确认"));
}

TEST(TaskHistoryCandidateFinder, DisplayListPinsLargeClusters)
{
    const auto candidate = [](int members, int rank) {
        Finder::Candidate c;
        c.id = QStringLiteral("c%1").arg(rank);
        for (int k = 0; k < members; ++k)
            c.memberIDs.append(QStringLiteral("m%1-%2").arg(rank).arg(k));
        c.score = 1.0 - rank * 0.01;
        return c;
    };
    const auto ids = [](const Finder::DisplayList& list) {
        QStringList out;
        for (const auto& c : list.candidates)
            out.append(c.id);
        return out;
    };
    const QList<Finder::Candidate> pinned{candidate(2, 6), candidate(8, 1), candidate(7, 2), candidate(7, 3), candidate(6, 4),
                                          candidate(6, 5)};
    auto list = Finder::rankedForDisplay(pinned, 3, 6);
    EXPECT_EQ(ids(list), QStringList({u("c1"), u("c2"), u("c5")}));
    EXPECT_EQ(list.overflow, 3);
    EXPECT_EQ(list.total, 6);
    EXPECT_TRUE(list.hasOverflow());

    QList<Finder::Candidate> five;
    for (int rank = 1; rank <= 5; ++rank)
        five.append(candidate(5, rank));
    list = Finder::rankedForDisplay(five, 3, 6);
    EXPECT_EQ(ids(list), QStringList({u("c1"), u("c2"), u("c3")}));
    EXPECT_EQ(list.overflow, 2);
    EXPECT_EQ(Finder::rankedForDisplay(five, 0, 6).candidates.size(), 1);
    EXPECT_EQ(Finder::rankedForDisplay(five, -4, 6).overflow, 4);

    list = Finder::rankedForDisplay({}, 3, 6);
    EXPECT_EQ(list, Finder::DisplayList{});
    EXPECT_FALSE(list.hasOverflow());
}

} // namespace
} // namespace vesk
