#include "history_ui_fixture.h"

#include "core/config/vesk_language.h"

#include <QDir>
#include <QSignalSpy>

namespace vesk {
namespace {

using test::HistoryPageFixture;

class HistoryPageModelTest : public HistoryPageFixture {
protected:
    // One analysed recording a day for `days` days back from today, the store's cache left cold
    // as after a launch.
    void addDays(int days)
    {
        for (int day = 0; day < days; ++day) {
            const QDateTime start = at(9, 0).addDays(-day);
            addRecording(start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")), start, start.addSecs(1800), 40, true,
                         QStringLiteral("第 %1 天的工作").arg(day));
        }
        const QList<RecordingSession> all = real.store->sessions();
        real.store->setSessions({});
        ASSERT_TRUE(real.store->saveSessions());
        real.store->loadSessions();
        real.store->setSessions(all);
    }
};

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

    // While a batch runs the buttons do nothing and the progress shows; the recording under
    // analysis turns its period's status into processing.
    progress = QStringLiteral("正在分析 1/2");
    analyzing = true;
    real.store->setSelectedSessionId(QStringLiteral("2026-03-11_09-35-00"));
    analyzingId = QStringLiteral("2026-03-11_09-35-00");
    page->refresh();
    EXPECT_TRUE(page->batchRunning());
    EXPECT_EQ(page->overview().value(QStringLiteral("progress")).toString(), QStringLiteral("正在分析 1/2"));
    EXPECT_EQ(firstPeriod(*page).value(QStringLiteral("status")).toString(), QStringLiteral("processing"));
    page->analyzePeriod(period.value(QStringLiteral("id")).toString());
    EXPECT_EQ(analysed.size(), 1);
}

// A recording running now is listed from its start, before the store has it: the page never says
// there is no recording while one runs. Its card says it is being recorded; it is neither waiting
// for an analysis nor handed to one, and its row opens no report yet. The analysis of that
// recording leaves the card of the recording selected before it as it is: "analysing" belongs to
// the recording the analysis reads.
TEST_F(HistoryPageModelTest, TheRunningRecordingIsListedAndOnlyTheAnalysedOneShowsAnalysing)
{
    RecordingSession running;
    running.sessionId = QStringLiteral("2026-03-11_17-50-00");
    running.startTime = at(17, 50);
    running.endTime = at(18, 0);
    running.frameCount = 2;
    running.directory = recordingFolder(running.sessionId);
    live = running;
    auto page = makePage();
    EXPECT_EQ(page->emptyState(), QString()) << "no recordings yet, said during a recording";
    ASSERT_EQ(page->periodCount(), 1);
    QVariantMap period = firstPeriod(*page);
    EXPECT_EQ(period.value(QStringLiteral("status")).toString(), QStringLiteral("recording"));
    EXPECT_EQ(period.value(QStringLiteral("pendingCount")).toInt(), 0);
    EXPECT_EQ(page->overview().value(QStringLiteral("waitingCount")).toInt(), 0);
    page->togglePeriod(period.value(QStringLiteral("id")).toString());
    const QVariantList rows = firstPeriod(*page).value(QStringLiteral("rows")).toList();
    ASSERT_EQ(rows.size(), 1) << "the running recording is folded away as a fragment";
    EXPECT_TRUE(rows[0].toMap().value(QStringLiteral("recording")).toBool());
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("录制中"));
    bool opened = false;
    selectHook = [&](const RecordingSession&) { opened = true; };
    page->openSession(running.sessionId);
    EXPECT_FALSE(opened);
    page->analyzeWaiting();
    EXPECT_EQ(analysed, (QList<QStringList>{{}}));

    // An earlier recording, analysed and selected, while the running one is analysed live.
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告"));
    real.store->setSelectedSessionId(QStringLiteral("2026-03-11_09-00-00"));
    analyzing = true;
    analyzingId = running.sessionId;
    page->refresh();
    ASSERT_EQ(page->periodCount(), 2);
    const QVariantList periods = page->groups().value(0).toMap().value(QStringLiteral("periods")).toList();
    EXPECT_EQ(periods.value(0).toMap().value(QStringLiteral("status")).toString(), QStringLiteral("recording"));
    EXPECT_EQ(periods.value(1).toMap().value(QStringLiteral("status")).toString(), QStringLiteral("analyzed"))
        << "the selected recording shows analysing while another one is analysed";

    // It stops: the store lists it, and it is an ordinary recording again.
    live.reset();
    running.hasAnalysis = true;
    QList<RecordingSession> sessions = real.store->sessions();
    sessions.prepend(running);
    real.store->setSessions(sessions);
    EXPECT_EQ(firstPeriod(*page).value(QStringLiteral("status")).toString(), QStringLiteral("processing"));
}

// "Open folder" says what it did, in the window's language: opened, or no file manager took it.
TEST_F(HistoryPageModelTest, OpeningARecordingsFolderSaysWhatHappened)
{
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告"));
    auto page = makePage();
    QSignalSpy told(page.get(), &HistoryPageModel::folderNoticeChanged);
    page->openSessionFolder(QStringLiteral("2026-03-11_09-00-00"));
    ASSERT_TRUE(test::spinUntil([&] { return !page->folderNotice().isEmpty(); }));
    EXPECT_EQ(page->folderNotice(), QStringLiteral("已在文件管理器中打开 09:00 的录制文件夹"));
    EXPECT_FALSE(page->folderNoticeIsError());
    EXPECT_EQ(real.workspace.openedUrls, QList<QUrl>{QUrl::fromLocalFile(recordingFolder(QStringLiteral("2026-03-11_09-00-00")))});

    real.workspace.openSucceeds = false;
    VeskLanguage::setCurrent(VeskLanguage::en);
    page->openSessionFolder(QStringLiteral("2026-03-11_09-00-00"));
    ASSERT_TRUE(test::spinUntil([&] { return page->folderNoticeIsError(); }));
    EXPECT_EQ(page->folderNotice(), QStringLiteral("No file manager could open the folder of the 09:00 recording: %1")
                                        .arg(QDir::toNativeSeparators(recordingFolder(QStringLiteral("2026-03-11_09-00-00")))));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    page->dismissFolderNotice();
    EXPECT_TRUE(page->folderNotice().isEmpty());

    // The line names a recording: once that recording is deleted, it goes with it.
    page->openSessionFolder(QStringLiteral("2026-03-11_09-00-00"));
    ASSERT_TRUE(test::spinUntil([&] { return !page->folderNotice().isEmpty(); }));
    real.store->setSessions({});
    EXPECT_TRUE(page->folderNotice().isEmpty());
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

// A year of recordings listed at once used to fill the store's analysis cache with every frame of
// every recording (hundreds of megabytes); the page keeps only what it shows, and a new analysis
// of a listed recording still shows.
TEST_F(HistoryPageModelTest, ThePageKeepsOnlyWhatItShowsAndFollowsANewAnalysis)
{
    const QString first = QStringLiteral("2026-03-11_09-00-00");
    const QString second = QStringLiteral("2026-03-10_14-00-00");
    addRecording(first, at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告"));
    addRecording(second, at(9, 0).addDays(-1).addSecs(5 * 3600), at(9, 30).addDays(-1).addSecs(5 * 3600), 40, true,
                 QStringLiteral("整理客户反馈"));
    // As after a start: the analyses are on disk, none in the store's cache.
    const QList<RecordingSession> all = real.store->sessions();
    real.store->setSessions({});
    ASSERT_TRUE(real.store->saveSessions());
    real.store->loadSessions();
    real.store->setSessions(all);
    ASSERT_FALSE(real.store->isAnalysisCached(first));
    auto page = makePage();
    page->setRangeFilter(QStringLiteral("全部"));
    EXPECT_FALSE(real.store->isAnalysisCached(first));
    EXPECT_FALSE(real.store->isAnalysisCached(second));
    EXPECT_EQ(firstPeriod(*page).value(QStringLiteral("title")).toString(), QStringLiteral("写季度报告"));

    QStringList kinds;
    for (const QVariant& row : page->rows())
        kinds.append(row.toMap().value(QStringLiteral("kind")).toString());
    EXPECT_EQ(kinds, (QStringList{"day", "period", "day", "period"}));

    SessionAnalysis again;
    again.sessionId = first;
    TaskSegment task;
    task.taskId = first + QStringLiteral("-t2");
    task.taskName = QStringLiteral("修改季度报告终稿");
    again.tasks = {task};
    again.analyzedAt = at(10, 0);
    again.totalFrames = 40;
    // The page follows on the next turn, once for changes that come together.
    QSignalSpy changed(page.get(), &HistoryPageModel::changed);
    ASSERT_TRUE(real.store->saveAnalysis(again));
    ASSERT_TRUE(real.store->saveAnalysis(again));
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(firstPeriod(*page).value(QStringLiteral("title")).toString(), QStringLiteral("修改季度报告终稿"));

    // Expanding one card changes that card only.
    const QVariantMap other = page->rows().value(3).toMap();
    page->togglePeriod(first);
    EXPECT_TRUE(firstPeriod(*page).value(QStringLiteral("expanded")).toBool());
    EXPECT_TRUE(page->rows().value(1).toMap().value(QStringLiteral("period")).toMap().value(QStringLiteral("expanded")).toBool());
    EXPECT_EQ(page->rows().value(3).toMap(), other);
}

// Many recordings are read on a worker: the cards come at once with blank titles, and fill in
// when the reads land; nothing shows "未能提取工作主题" for a recording that has a theme.
TEST_F(HistoryPageModelTest, ManyAnalysesAreReadOffTheMainThreadAndFillTheCardsWhenRead)
{
    addDays(20);
    auto page = makePage();
    page->setRangeFilter(QStringLiteral("全部"));
    EXPECT_EQ(page->periodCount(), 20);
    // The week was read when the page opened; the older days come from the worker.
    const auto oldestTitle = [&] {
        return page->groups().last().toMap().value(QStringLiteral("periods")).toList().value(0).toMap().value(QStringLiteral("title")).toString();
    };
    EXPECT_EQ(oldestTitle(), QString());
    EXPECT_EQ(firstPeriod(*page).value(QStringLiteral("title")).toString(), QStringLiteral("第 0 天的工作"));
    EXPECT_TRUE(test::spinUntil([&] { return oldestTitle() == QStringLiteral("第 19 天的工作"); }));
}

// The list the page shows changes in place as titles arrive: only the cards that were blank are
// redrawn, nothing is removed, inserted or reset; a filter keeps the rows it shares with the last.
TEST_F(HistoryPageModelTest, TitlesFromTheWorkerRedrawOnlyTheirCards)
{
    addDays(20);
    auto page = makePage();
    KeyedRowList& list = *page->rowList();
    EXPECT_EQ(list.rows(), page->rows());
    const QVariantList week = page->rows();
    page->setRangeFilter(QStringLiteral("全部"));
    ASSERT_EQ(list.rows(), page->rows());
    // The week's rows stayed as they were, at the head of the year.
    EXPECT_EQ(page->rows().mid(0, week.size()), week);

    const auto titleOf = [](const QVariant& row) {
        return row.toMap().value(QStringLiteral("period")).toMap().value(QStringLiteral("title")).toString();
    };
    QSet<int> blank;
    for (int i = 0; i < list.count(); ++i)
        if (list.rows().at(i).toMap().value(QStringLiteral("kind")) == QStringLiteral("period") && titleOf(list.rows().at(i)).isEmpty())
            blank.insert(i);
    ASSERT_EQ(blank.size(), 13);  // the days the week did not read

    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSet<int> redrawn;
    QObject::connect(&list, &QAbstractItemModel::dataChanged, &list, [&](const QModelIndex& first, const QModelIndex& last) {
        for (int row = first.row(); row <= last.row(); ++row)
            redrawn.insert(row);
    });
    ASSERT_TRUE(test::spinUntil([&] { return !page->readingSummaries(); }));
    EXPECT_EQ(reset.count() + removed.count() + inserted.count(), 0);
    EXPECT_EQ(redrawn, blank);
    EXPECT_EQ(list.rows(), page->rows());
    for (int row : std::as_const(blank))
        EXPECT_FALSE(titleOf(list.rows().at(row)).isEmpty()) << row;

    // Back to the week: the older rows go, the week's stay in place.
    page->setRangeFilter(QStringLiteral("本周"));
    EXPECT_EQ(reset.count() + inserted.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), week.size());
    EXPECT_EQ(list.rows(), page->rows());
}

} // namespace
} // namespace vesk
