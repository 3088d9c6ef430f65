#include "core/organizer/task_history_workstream_finder.h"

#include "core/base/json.h"
#include "organizer/organizer_records.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace organizertest;
using text::u;
using Relation = TaskHistoryRelation;
using WorkstreamFinder = TaskHistoryWorkstreamFinder;

const WorkstreamFinder::Policy workstreamPolicy;

// Records with nothing in common with each other or with the tests' topics.
QList<TaskHistoryRecord> fillers(int count)
{
    QList<TaskHistoryRecord> out;
    for (int k = 0; k < count; ++k)
        out.append(inboxRecord(item(QStringLiteral("z%1").arg(k, 2, 10, QLatin1Char('0')).toUtf8().constData(), "整理桌面", 20 + k)));
    return out;
}

TaskHistoryRecord withBody(const char* id, const char* title, const char* detail, int created)
{
    auto i = item(id, title, created);
    i.detail = u(detail);
    return inboxRecord(i);
}

QStringList relationsOf(const TaskHistoryWorkstreamCandidate& candidate)
{
    QStringList out;
    for (const auto& m : candidate.members)
        out.append(m.id + QLatin1Char('=') + toRaw(m.relation));
    return out;
}

TEST(TaskHistoryWorkstreamFinder, SameTasksOfOneFamilyAndAMemberThatOnlyMentionsTheTopic)
{
    QList<TaskHistoryRecord> records{inboxRecord(item("a", "Fix invoice export", 3)), inboxRecord(item("b", "Fix invoice export", 1)),
                                     inboxRecord(item("c", "Send invoice to client", 2)), inboxRecord(item("d", "Fix invoice export", 4))};
    records += fillers(16);
    const auto found = WorkstreamFinder::candidates(records, workstreamPolicy);
    ASSERT_EQ(found.size(), 1); // the token "export" gives the three same tasks again, within this one
    const auto& candidate = found[0];
    EXPECT_EQ(candidate.token, u("invoice"));
    EXPECT_EQ(candidate.title, u("invoice"));
    EXPECT_EQ(relationsOf(candidate), QStringList({u("a=same"), u("b=same"), u("d=same"), u("c=independent")}));
    EXPECT_EQ(candidate.reason, u("共享主题信号「invoice」：3 条同一项、0 条同组、1 条独立"));
    EXPECT_NEAR(candidate.score, 53.7, 1e-9);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^workstream:[0-9a-f]{16}$")).match(candidate.id).hasMatch());
    EXPECT_FALSE(candidate.isAllSame());
    EXPECT_EQ(candidate.sameCount(), 3);
    EXPECT_EQ(candidate.independentIDs(), QStringList{u("c")});
    EXPECT_EQ(candidate.confirmedWorkstream(), (ConfirmedHistoryWorkstream{candidate.id, u("invoice"), candidate.members}));

    // The id is fixed by the token and the member set, whatever order the records come in.
    std::reverse(records.begin(), records.end());
    EXPECT_EQ(WorkstreamFinder::candidates(records, workstreamPolicy).value(0).id, candidate.id);

    // One shared project adds 2 to the score, one shared source task name 1.
    auto shared = records;
    for (auto& record : shared) {
        if (record.id() == u("a") || record.id() == u("b")) {
            record.item.projectID = u("billing");
            record.item.sourceTaskName = u("月结");
        }
    }
    EXPECT_NEAR(WorkstreamFinder::candidates(shared, workstreamPolicy).value(0).score, 53.7 + 3, 1e-9);
}

TEST(TaskHistoryWorkstreamFinder, RecordsThatNeverTakePartAndTokensThatAreNotIndexed)
{
    auto pending = item("p", "Fix invoice export", 5);
    pending.status = QStringLiteral("pending");
    const QList<TaskHistoryRecord> base{inboxRecord(item("a", "Fix invoice export", 1)), inboxRecord(item("b", "Fix invoice export", 2)),
                                        inboxRecord(item("c", "Send invoice to client", 3))};
    QList<TaskHistoryRecord> records = base;
    records += {inboxRecord(pending), plannedRecord(item("k", "Fix invoice export", 6), TaskHistoryRecord::Location::scheduled, 7, true),
                inboxRecord(item("w", "   ", 8))};
    const auto found = WorkstreamFinder::candidates(records, workstreamPolicy);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].memberIDs(), QStringList({u("a"), u("b"), u("c")}));

    EXPECT_TRUE(WorkstreamFinder::candidates(base.mid(0, 2), workstreamPolicy).isEmpty());
    QList<TaskHistoryRecord> thirteen;
    for (int k = 0; k < 13; ++k)
        thirteen.append(inboxRecord(item(QStringLiteral("t%1").arg(k).toUtf8().constData(), "Fix invoice", k)));
    EXPECT_TRUE(WorkstreamFinder::candidates(thirteen, workstreamPolicy).isEmpty());
}

TEST(TaskHistoryWorkstreamFinder, ATokenInOneTitleNeedsAProjectOrASourceName)
{
    // "invoice" stands in one title and in two details.
    const QList<TaskHistoryRecord> records{withBody("a", "修复导出问题", "invoice 相关", 1), withBody("b", "修复导出问题", "涉及 invoice", 2),
                                           inboxRecord(item("c", "修复 invoice 导出", 3))};
    EXPECT_TRUE(WorkstreamFinder::candidates(records, workstreamPolicy).isEmpty());
    for (const bool project : {true, false}) {
        SCOPED_TRACE(project ? "project" : "source task name");
        auto named = records;
        if (project)
            named[1].item.projectID = u("billing");
        else
            named[1].item.sourceTaskName = u("月结");
        const auto found = WorkstreamFinder::candidates(named, workstreamPolicy);
        ASSERT_EQ(found.size(), 1);
        // The lone related member is reported as independent.
        EXPECT_EQ(relationsOf(found[0]), QStringList({u("a=same"), u("b=same"), u("c=independent")}));
    }
}

TEST(TaskHistoryWorkstreamFinder, AHardConflictSetsAMemberAsideAndTwoOthersAreRelated)
{
    auto ownProject = item("a", "Fix invoice export", 1);
    ownProject.projectID = u("p1");
    auto otherProject = item("b", "Fix invoice export", 2);
    otherProject.projectID = u("p2");
    const QList<TaskHistoryRecord> records{inboxRecord(ownProject), inboxRecord(otherProject), inboxRecord(item("c", "Fix invoice export", 3)),
                                           inboxRecord(item("d", "invoice 周会纪要", 4)), inboxRecord(item("e", "invoice 客户名单", 5))};
    const auto found = WorkstreamFinder::candidates(records, workstreamPolicy);
    ASSERT_EQ(found.size(), 1);
    // Two rest members without a family are related to each other whatever their titles.
    EXPECT_EQ(relationsOf(found[0]), QStringList({u("a=same"), u("c=same"), u("d=related"), u("e=related")}));
    EXPECT_EQ(found[0].relatedIDs(), QStringList({u("d"), u("e")}));
}

TEST(TaskHistoryWorkstreamFinder, CandidateJsonIsStrict)
{
    const TaskHistoryWorkstreamCandidate candidate{u("workstream:0123456789abcdef"), u("invoice"), u("invoice"),
                                                   {{u("a"), Relation::same}, {u("b"), Relation::related}}, 53.7, u("理由")};
    const QJsonObject json = candidate.toJson();
    EXPECT_EQ(TaskHistoryWorkstreamCandidate::fromJson(json), candidate);
    auto withoutReason = json;
    withoutReason.remove(QStringLiteral("reason"));
    EXPECT_THROW(TaskHistoryWorkstreamCandidate::fromJson(withoutReason), DecodeError);
    EXPECT_THROW(TaskHistoryWorkstreamMember::fromJson({{QStringLiteral("id"), u("a")}, {QStringLiteral("relation"), u("grouped")}}),
                 DecodeError);
    const ConfirmedHistoryWorkstream confirmed = candidate.confirmedWorkstream();
    EXPECT_EQ(ConfirmedHistoryWorkstream::fromJson(confirmed.toJson()), confirmed);
}

TEST(ConfirmedHistoryWorkstream, EachIdCountsOnceUnderItsFirstRelation)
{
    const ConfirmedHistoryWorkstream workstream{u("w"), u("t"),
                                                {{u("a"), Relation::same}, {u("b"), Relation::related}, {u("a"), Relation::related},
                                                 {u("c"), Relation::independent}, {u("b"), Relation::independent}}};
    EXPECT_EQ(workstream.memberIDs(), QStringList({u("a"), u("b"), u("a"), u("c"), u("b")}));
    EXPECT_EQ(workstream.relation(u("a")), Relation::same);
    EXPECT_FALSE(workstream.relation(u("z")));
    const auto partition = workstream.partitioned();
    EXPECT_EQ(partition.same, QStringList{u("a")});
    EXPECT_EQ(partition.related, QStringList{u("b")});
    EXPECT_EQ(partition.independent, QStringList{u("c")});
}

} // namespace
} // namespace vesk
