#include "core/organizer/task_history_candidate_scan.h"

#include "organizer/organizer_records.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace organizertest;
using text::u;

QStringList candidateMembers(const QList<TaskHistoryCandidateFinder::Candidate>& candidates)
{
    QStringList out;
    for (const auto& c : candidates)
        out.append(c.memberIDs.join(QLatin1Char(',')));
    return out;
}

QStringList workstreamTokens(const QList<TaskHistoryWorkstreamCandidate>& workstreams)
{
    QStringList out;
    for (const auto& w : workstreams)
        out.append(w.token);
    return out;
}

TEST(TaskHistoryCandidateScan, OneGroupOfRecordsIsOfferedOnce)
{
    EXPECT_EQ(TaskHistoryCandidateScan::scan({}, 12), TaskHistoryCandidateScan{});

    // Three copies of one task: the cluster and an all-same workstream cover each other; the
    // cluster stays.
    const QList<TaskHistoryRecord> copies{inboxRecord(item("a", "Fix invoice export", 1)), inboxRecord(item("b", "Fix invoice export", 2)),
                                          inboxRecord(item("c", "Fix invoice export", 3))};
    auto scan = TaskHistoryCandidateScan::scan(copies, 12);
    EXPECT_EQ(candidateMembers(scan.allCandidates), QStringList{u("a,b,c")});
    EXPECT_EQ(scan.candidates, scan.allCandidates);
    EXPECT_TRUE(scan.allWorkstreams.isEmpty());
    EXPECT_EQ(scan.candidateTotal, 1);
    EXPECT_EQ(scan.workstreamTotal, 0);

    // A member that only mentions the topic: the workstream covers the cluster and replaces it.
    const QList<TaskHistoryRecord> mixed{inboxRecord(item("a", "Fix invoice export", 1)), inboxRecord(item("b", "Fix invoice export", 2)),
                                         inboxRecord(item("c", "Send invoice to client", 3))};
    scan = TaskHistoryCandidateScan::scan(mixed, 12);
    EXPECT_TRUE(scan.allCandidates.isEmpty());
    EXPECT_EQ(scan.candidateTotal, 0);
    EXPECT_EQ(workstreamTokens(scan.allWorkstreams), QStringList{u("invoice")});
    EXPECT_EQ(scan.workstreams, scan.allWorkstreams);
}

TEST(TaskHistoryCandidateScan, WorkstreamsAreRankedCutAndPinned)
{
    // Plan items are no duplicate candidates, so each token's all-same workstream stands alone.
    // Sizes 8, 7, 7, 6, 6, 3; within a size the longer token scores higher.
    const QList<QPair<const char*, int>> groups{{"alphaaa", 8}, {"bravoooo", 7}, {"charlie", 7}, {"deltaaaa", 6}, {"echoooo", 6},
                                                {"foxtrot", 3}};
    QList<TaskHistoryRecord> records;
    int created = 0;
    for (const auto& [token, size] : groups) {
        for (int k = 0; k < size; ++k) {
            const QString id = QStringLiteral("%1-%2").arg(QString::fromLatin1(token)).arg(k);
            ++created;
            const QByteArray title = (QStringLiteral("Fix ") + QString::fromLatin1(token)).toUtf8();
            records.append(plannedRecord(item(id.toUtf8().constData(), title.constData(), created), TaskHistoryRecord::Location::archive,
                                         created));
        }
    }
    auto scan = TaskHistoryCandidateScan::scan(records, 3);
    EXPECT_EQ(workstreamTokens(scan.allWorkstreams),
              QStringList({u("alphaaa"), u("bravoooo"), u("charlie"), u("deltaaaa"), u("echoooo"), u("foxtrot")}));
    EXPECT_EQ(workstreamTokens(scan.workstreams), QStringList({u("alphaaa"), u("bravoooo"), u("echoooo")}));
    EXPECT_EQ(scan.workstreamOverflow, 3);
    EXPECT_EQ(scan.workstreamTotal, 6);
    EXPECT_TRUE(scan.allCandidates.isEmpty());

    scan = TaskHistoryCandidateScan::scan(records.mid(0, 15), 1);
    EXPECT_EQ(workstreamTokens(scan.workstreams), QStringList{u("bravoooo")});
    EXPECT_EQ(scan.workstreamOverflow, 1);

    scan = TaskHistoryCandidateScan::scan(records.mid(records.size() - 3), 0);
    EXPECT_EQ(workstreamTokens(scan.workstreams), QStringList{u("foxtrot")});
    EXPECT_EQ(scan.workstreamOverflow, 0);
}

} // namespace
} // namespace vesk
