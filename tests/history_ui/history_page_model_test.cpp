#include "history_ui_fixture.h"

#include <QSignalSpy>

namespace vesk {
namespace {

using test::HistoryPageFixture;

class HistoryPageModelTest : public HistoryPageFixture {};

QVariantMap firstPeriod(const HistoryPageModel& page)
{
    return page.groups().value(0).toMap().value(QStringLiteral("periods")).toList().value(0).toMap();
}

TEST_F(HistoryPageModelTest, StartsOnTheWeekWithEverythingCollapsedAndPicksTheEmptyState)
{
    auto page = makePage();
    EXPECT_EQ(page->rangeFilter(), QStringLiteral("本周"));
    EXPECT_EQ(page->statusFilter(), QStringLiteral("全部"));
    EXPECT_EQ(page->emptyState(), QStringLiteral("noSessions"));
    page->setSearchText(QStringLiteral("anything"));
    EXPECT_EQ(page->emptyState(), QStringLiteral("noSessions"));  // no recordings at all wins over the search

    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告"));
    EXPECT_EQ(page->emptyState(), QStringLiteral("noMatch"));
    page->setSearchText(QStringLiteral("  季度 "));
    EXPECT_EQ(page->emptyState(), QString());
    EXPECT_EQ(page->periodCount(), 1);
    EXPECT_FALSE(firstPeriod(*page).value(QStringLiteral("expanded")).toBool());
}

TEST_F(HistoryPageModelTest, PillKindsFollowTheFilters)
{
    auto page = makePage();
    const auto kinds = [](const QVariantList& pills) {
        QStringList out;
        for (const QVariant& pill : pills)
            out.append(pill.toMap().value(QStringLiteral("kind")).toString());
        return out;
    };
    EXPECT_EQ(kinds(page->rangePills()), (QStringList{"normal", "selectedAccent", "normal", "normal"}));
    EXPECT_EQ(kinds(page->statusPills()), (QStringList{"selectedNeutral", "normal", "normal"}));
    page->setStatusFilter(QStringLiteral("已分析"));
    EXPECT_EQ(kinds(page->statusPills()), (QStringList{"normal", "normal", "selectedSuccess"}));
    page->setStatusFilter(QStringLiteral("待分析"));
    EXPECT_EQ(kinds(page->statusPills()), (QStringList{"normal", "selectedNeutral", "normal"}));
}

TEST_F(HistoryPageModelTest, CardsShowStatusFragmentsAndHandPendingRecordingsToTheAnalysis)
{
    // One period: an analysed recording, a pending one, and a pending fragment of 2 frames.
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告"));
    addRecording(QStringLiteral("2026-03-11_09-35-00"), at(9, 35), at(9, 50), 3, false);
    addRecording(QStringLiteral("2026-03-11_09-55-00"), at(9, 55), at(9, 56), 2, false);
    auto page = makePage();
    QVariantMap period = firstPeriod(*page);
    EXPECT_EQ(period.value(QStringLiteral("status")).toString(), QStringLiteral("catchUp"));
    EXPECT_EQ(period.value(QStringLiteral("pendingCount")).toInt(), 2);
    EXPECT_EQ(period.value(QStringLiteral("count")).toInt(), 3);
    EXPECT_EQ(period.value(QStringLiteral("title")).toString(), QStringLiteral("写季度报告"));
    EXPECT_EQ(period.value(QStringLiteral("span")).toString(), QStringLiteral("56 分钟"));
    EXPECT_TRUE(period.value(QStringLiteral("rows")).toList().isEmpty());

    page->togglePeriod(period.value(QStringLiteral("id")).toString());
    period = firstPeriod(*page);
    EXPECT_EQ(period.value(QStringLiteral("rows")).toList().size(), 2);
    EXPECT_EQ(period.value(QStringLiteral("fragments")).toInt(), 1);

    page->analyzePeriod(period.value(QStringLiteral("id")).toString());
    ASSERT_EQ(analysed.size(), 1);
    EXPECT_EQ(analysed[0], (QStringList{"2026-03-11_09-35-00", "2026-03-11_09-55-00"}));
    EXPECT_EQ(page->overview().value(QStringLiteral("waitingCount")).toInt(), 2);

    // While a batch runs the buttons do nothing and the progress shows; the selected recording
    // under analysis turns its period's status into processing.
    progress = QStringLiteral("正在分析 1/2");
    analyzing = true;
    real.store->setSelectedSessionId(QStringLiteral("2026-03-11_09-35-00"));
    page->refresh();
    EXPECT_TRUE(page->batchRunning());
    EXPECT_EQ(page->overview().value(QStringLiteral("progress")).toString(), QStringLiteral("正在分析 1/2"));
    EXPECT_EQ(firstPeriod(*page).value(QStringLiteral("status")).toString(), QStringLiteral("processing"));
    page->analyzePeriod(period.value(QStringLiteral("id")).toString());
    EXPECT_EQ(analysed.size(), 1);
}

TEST_F(HistoryPageModelTest, ARowSelectsSetsTheReportTabThenTellsTheOwner)
{
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告"));
    auto page = makePage();
    router.setSelectedDetailTab(NavigationRouter::DetailTab::playback);
    QStringList order;
    QObject::connect(&router, &NavigationRouter::selectedDetailTabChanged, &router, [&] { order.append(QStringLiteral("tab")); });
    selectHook = [&](const RecordingSession&) { order.append(QStringLiteral("select")); };
    openHook = [&](const RecordingSession& session) { order.append(QStringLiteral("open:") + session.sessionId); };
    page->openSession(QStringLiteral("2026-03-11_09-00-00"));
    EXPECT_EQ(order, (QStringList{"select", "tab", "open:2026-03-11_09-00-00"}));
    EXPECT_EQ(router.selectedDetailTab(), NavigationRouter::DetailTab::report);
}

TEST_F(HistoryPageModelTest, RefusedOrPartialDeletionIsSaidOnThePage)
{
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告"));
    auto page = makePage();
    blockReason = QStringLiteral("分析中，暂不可删除");
    EXPECT_EQ(page->deletionBlockReason(QStringLiteral("2026-03-11_09-00-00")), QStringLiteral("分析中，暂不可删除"));

    page->requestDelete(QStringLiteral("2026-03-11_09-00-00"));
    EXPECT_EQ(page->pendingDeleteId(), QStringLiteral("2026-03-11_09-00-00"));
    page->cancelDelete();
    EXPECT_TRUE(deleted.isEmpty());

    deleteProblems = {QStringLiteral("无法移到废纸篓：frame-1.jpg")};
    page->requestDelete(QStringLiteral("2026-03-11_09-00-00"));
    page->confirmDelete();
    EXPECT_EQ(deleted, QStringList{QStringLiteral("2026-03-11_09-00-00")});
    EXPECT_EQ(page->pendingDeleteId(), QString());
    EXPECT_EQ(page->deleteProblem(), QStringLiteral("无法移到废纸篓：frame-1.jpg"));
    page->dismissDeleteProblem();
    EXPECT_EQ(page->deleteProblem(), QString());
}

TEST_F(HistoryPageModelTest, BatchButtonHandsEveryWaitingRecordingOfTheListInOrder)
{
    addRecording(QStringLiteral("2026-03-10_09-00-00"), at(9, 0).addDays(-1), at(9, 30).addDays(-1), 40, false);
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, false);
    addRecording(QStringLiteral("2026-03-11_09-40-00"), at(9, 40), at(9, 50), 40, false);
    addRecording(QStringLiteral("2026-03-11_15-00-00"), at(15, 0), at(15, 10), 40, true, QStringLiteral("写季度报告"));
    auto page = makePage();
    EXPECT_EQ(page->overview().value(QStringLiteral("duration")).toString(), QStringLiteral("1 小时 30 分"));
    page->analyzeWaiting();
    ASSERT_EQ(analysed.size(), 1);
    EXPECT_EQ(analysed[0], (QStringList{"2026-03-11_09-00-00", "2026-03-11_09-40-00", "2026-03-10_09-00-00"}));
}

} // namespace
} // namespace vesk
