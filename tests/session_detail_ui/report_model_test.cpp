#include "session_detail_ui_fixture.h"

#include "core/dispatch/work_item_action_coordinator.h"
#include "core/timeline/timeline_store.h"
#include "ui/session_detail/report_sections.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

class ReportModelTest : public test::SessionDetailUiFixture {
protected:
    ReportModel* report() const { return model->report(); }

    static PendingAction suggestion(const QString& id, const QString& title, ActionType type = ActionType::action)
    {
        PendingAction action;
        action.id = id;
        action.title = title;
        action.actionType = type;
        action.confidence = 0.9;
        action.priority = 1;
        action.detail = QStringLiteral("对方周五前需要答复，附上上周的会议纪要");
        action.deliverable = QStringLiteral("对方确认收到并回复");
        return action;
    }

    // An analysed recording with applications, two tasks and `count` suggestions.
    RecordingSession reportedSession(int count = 3)
    {
        const RecordingSession session = addSession(true);
        SessionAnalysis analysis = analysisOf(session);
        analysis.appUsage = {{QStringLiteral("Editor"), 30}, {QStringLiteral("Browser"), 10}};
        TaskSegment task;
        task.taskId = QStringLiteral("t1");
        task.taskName = QStringLiteral("写季度报告");
        task.endFrameIndex = 3;
        analysis.tasks = {task};
        QList<PendingAction> actions;
        const QStringList titles{QStringLiteral("把季度报告草稿发给王经理审阅"), QStringLiteral("整理客户访谈记录并归档到共享盘"),
                                 QStringLiteral("预约下周与设计团队的评审会议"), QStringLiteral("更新项目看板上的迭代进度"),
                                 QStringLiteral("回复财务关于报销单的问题邮件"), QStringLiteral("补充接口文档里缺失的错误码说明"),
                                 QStringLiteral("检查测试环境的部署脚本是否可用")};
        for (int i = 0; i < count; ++i)
            actions.append(suggestion(QStringLiteral("s%1").arg(i + 1), titles.at(i)));
        analysis.pendingActions = actions;
        analysis.sessionNarrative = QStringLiteral("上午主要在写季度报告。");
        storeAnalysis(session, analysis);
        // The inbox holds the recording's suggestions, as after its analysis.
        state->sessions().setCurrentPendingActions(state->sessions().analysisSnapshot(session.sessionId)->pendingActions);
        return session;
    }

    QVariantMap row(const QString& id) const
    {
        for (const QVariant& line : report()->suggestionLines()) {
            const QVariantMap map = line.toMap();
            if (!map.value(QStringLiteral("header")).toBool() && map.value(QStringLiteral("id")).toString() == id)
                return map;
        }
        return {};
    }

    int rowCount() const
    {
        int rows = 0;
        for (const QVariant& line : report()->suggestionLines())
            rows += line.toMap().value(QStringLiteral("header")).toBool() ? 0 : 1;
        return rows;
    }
};

TEST_F(ReportModelTest, SectionsFollowTheStoredAnalysis)
{
    reportedSession(6);
    ASSERT_NE(report(), nullptr);
    EXPECT_TRUE(report()->suggestionsShown());
    EXPECT_EQ(report()->pendingCount(), 6);
    EXPECT_EQ(rowCount(), 5);
    EXPECT_TRUE(report()->moreSwitchShown());
    report()->toggleShowAll();
    EXPECT_EQ(rowCount(), 6);
    EXPECT_EQ(report()->summaryText(), QStringLiteral("本次录制 25 分钟，捕获 40 帧，识别 1 个任务，涉及 2 个应用。"));
    ASSERT_EQ(report()->slices().size(), 2);
    EXPECT_EQ(report()->slices().at(0).toMap().value(QStringLiteral("percentText")).toString(), QStringLiteral("75%"));
    EXPECT_DOUBLE_EQ(report()->slices().at(1).toMap().value(QStringLiteral("share")).toDouble(), 25.0 / 75.0);
    ASSERT_EQ(report()->timelineRows().size(), 1);
    EXPECT_EQ(report()->timelineRows().at(0).toMap().value(QStringLiteral("taskName")).toString(), QStringLiteral("写季度报告"));
    EXPECT_FALSE(report()->l3Shown());

    // A new visit of the tab starts its state afresh.
    model->switchTab(1);
    model->switchTab(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(report()->showAllSuggestions());
}

TEST_F(ReportModelTest, RowActionsSettleSuggestionsAndShowAtOnce)
{
    reportedSession(3);
    ASSERT_EQ(row(QStringLiteral("s1")).value(QStringLiteral("trailing")).toString(), QStringLiteral("pending"));

    // Into today's plan: the plan item exists, the suggestion is done, the badge shows for 2 s.
    EXPECT_TRUE(report()->addToPlan(QStringLiteral("s1")));
    EXPECT_TRUE(state->timeline().workItem(QStringLiteral("s1")));
    EXPECT_EQ(row(QStringLiteral("s1")).value(QStringLiteral("trailing")).toString(), QStringLiteral("added"));
    EXPECT_EQ(report()->pendingCount(), 2);
    clock.advance(2s);
    EXPECT_EQ(row(QStringLiteral("s1")).value(QStringLiteral("trailing")).toString(), QStringLiteral("inPlan"));

    // Of the three, only completing writes a decision.
    report()->complete(QStringLiteral("s2"));
    EXPECT_EQ(row(QStringLiteral("s2")).value(QStringLiteral("trailing")).toString(), QStringLiteral("completed"));
    report()->skip(QStringLiteral("s3"));
    EXPECT_EQ(row(QStringLiteral("s3")).value(QStringLiteral("trailing")).toString(), QStringLiteral("skipped"));
    QList<DecisionType> kinds;
    for (const SuggestionDecision& decision : state->sessions().todayDecisions())
        kinds.append(decision.decision);
    EXPECT_EQ(kinds, (QList<DecisionType>{DecisionType::completed}));
    EXPECT_EQ(report()->pendingCount(), 0);
    EXPECT_TRUE(report()->rowNotice().isEmpty());
}

TEST_F(ReportModelTest, AnAddWhoseSuggestionIsGoneSaysSoAndStaysPending)
{
    reportedSession(2);
    // The store no longer lists the report's suggestions (another session's inbox took over).
    state->sessions().setCurrentPendingActions({});
    EXPECT_TRUE(report()->addToPlan(QStringLiteral("s1")));
    EXPECT_TRUE(state->timeline().workItem(QStringLiteral("s1")));
    // The plan holds it, so the row no longer offers to add it again.
    EXPECT_EQ(row(QStringLiteral("s1")).value(QStringLiteral("trailing")).toString(), QStringLiteral("inPlan"));
    EXPECT_FALSE(report()->rowNotice().isEmpty());
    report()->skip(QStringLiteral("s2"));
    EXPECT_FALSE(report()->rowNotice().isEmpty()) << "a skip that found nothing says so";
}

// Two recordings suggested the same task and Pending's tidy folded the second card into the first:
// the report of either follows the one card that is left.
class TidiedReportTest : public ReportModelTest {
protected:
    void SetUp() override
    {
        ReportModelTest::SetUp();
        // The morning's recording suggested s1, s3 and s4; the afternoon's suggested s1 again as s2.
        const RecordingSession morning = addSession(true);
        RecordingSession afternoon = morning;
        afternoon.startTime = morning.startTime.addSecs(5 * 3600);
        afternoon.endTime = afternoon.startTime.addSecs(25 * 60);
        afternoon.sessionId = afternoon.startTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        afternoon.directory = QDir(home.path()).filePath(afternoon.sessionId);
        QDir().mkpath(afternoon.directory);
        sessions().setSessions({morning, afternoon});
        const PendingAction s1 = suggestion(QStringLiteral("s1"), QStringLiteral("把季度报告草稿发给王经理审阅"));
        const PendingAction s2 = suggestion(QStringLiteral("s2"), QStringLiteral("把季度报告草稿发给王经理审阅"));
        const PendingAction s3 = suggestion(QStringLiteral("s3"), QStringLiteral("预约下周与设计团队的评审会议"));
        const PendingAction s4 = suggestion(QStringLiteral("s4"), QStringLiteral("更新项目看板上的迭代进度"));
        SessionAnalysis first = analysisOf(morning);
        first.pendingActions = QList<PendingAction>{s1, s3, s4};
        SessionAnalysis second = analysisOf(afternoon);
        second.pendingActions = QList<PendingAction>{s2, s3, s4};
        ASSERT_TRUE(sessions().saveAnalysis(second));
        storeAnalysis(morning, first);
        sessions().setCurrentPendingActions({s1, s2, s3, s4});
        const PendingBackfillReport tidy = test::runTask(sessions().backfillPendingActions(
            SessionStore::backfillVersion, clock.now(), true, SuggestionBackfillPlanner::Trigger::manual));
        ASSERT_EQ(tidy.merges.size(), 1);
        ASSERT_EQ(tidy.merges.at(0).absorbedID, QStringLiteral("s2"));
        // The afternoon's report, where s2 still stands as it was analysed.
        state->selectSession(afternoon);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    SessionStore& sessions() const { return state->sessions(); }
    QString trailing(const char* id) const { return row(QString::fromLatin1(id)).value(QStringLiteral("trailing")).toString(); }
    bool pendingOnInbox(const char* id) const
    {
        const QList<PendingAction> active = sessions().activeInboxPendingSuggestions();
        return std::any_of(active.begin(), active.end(), [&](const PendingAction& a) { return a.id == QLatin1String(id); });
    }
    qsizetype planItemCount() const
    {
        qsizetype count = 0;
        for (const TimelineDay& day : state->timeline().days())
            count += day.items.size();
        return count;
    }
};

TEST_F(TidiedReportTest, ACardSettledOnPendingIsSettledInTheReport)
{
    ASSERT_EQ(report()->pendingCount(), 3);
    const qsizetype planned = planItemCount();
    // Pending's "日程" on the surviving card, without going through the report.
    const PendingAction card = sessions().currentPendingActions().constFirst();
    ASSERT_EQ(card.id, QStringLiteral("s1"));
    WorkItemActionCoordinator::markAccepted(card, sessions(), clock.now());
    sessions().updatePendingActionStatus(QStringLiteral("s3"), ActionStatus::skipped, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(report()->pendingCount(), 1);
    EXPECT_EQ(trailing("s2"), QStringLiteral("completed")) << "the absorbed copy has no buttons left";
    EXPECT_EQ(trailing("s3"), QStringLiteral("skipped"));
    EXPECT_FALSE(report()->addToPlan(QStringLiteral("s2")));
    EXPECT_EQ(planItemCount(), planned);
}

TEST_F(TidiedReportTest, PlanOnTheAbsorbedCopyAddsItAndSettlesTheSurvivingCard)
{
    const qsizetype decided = sessions().todayDecisions().size();
    EXPECT_TRUE(report()->addToPlan(QStringLiteral("s2")));
    EXPECT_TRUE(report()->rowNotice().isEmpty()) << report()->rowNotice().toStdString();
    EXPECT_TRUE(state->timeline().workItem(QStringLiteral("s2")));
    EXPECT_FALSE(pendingOnInbox("s1"));
    EXPECT_EQ(sessions().todayDecisions().size(), decided) << "adding writes no decision";
    EXPECT_EQ(trailing("s2"), QStringLiteral("added"));
    EXPECT_EQ(report()->pendingCount(), 2);
    clock.advance(2s);
    EXPECT_EQ(trailing("s2"), QStringLiteral("inPlan"));
    report()->skip(QStringLiteral("s3"));
    report()->complete(QStringLiteral("s4"));
    EXPECT_FALSE(pendingOnInbox("s3"));
    EXPECT_FALSE(pendingOnInbox("s4"));
    EXPECT_EQ(report()->pendingCount(), 0);
}

// The plan holds the task already: nothing is added twice, and the row shows it added as it would
// after a new plan item, with no notice.
TEST_F(TidiedReportTest, PlanOnATaskThePlanAlreadyHoldsShowsItAddedWithoutANotice)
{
    const struct {
        const char* id;
        QString title;
    } cases[] = {
        {"s3", QStringLiteral("预约下周与设计团队的评审会议")},
        {"s4", QStringLiteral("更新项目看板上的迭代进度")},
    };
    const qsizetype decided = sessions().todayDecisions().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The same task entered the plan another way, under an id of its own.
        state->timeline().addSuggestedItems(
            {ReportSections::adoptionRequest(suggestion(QStringLiteral("chat-") + QLatin1String(c.id), c.title), clock.now())});
        QCoreApplication::processEvents();
        const qsizetype before = planItemCount();
        ASSERT_EQ(trailing(c.id), QStringLiteral("pending"));
        EXPECT_TRUE(report()->addToPlan(QString::fromLatin1(c.id)));
        EXPECT_EQ(planItemCount(), before) << "nothing is added twice";
        EXPECT_EQ(report()->rowNotice(), QString());
        EXPECT_EQ(trailing(c.id), QStringLiteral("added"));
        EXPECT_FALSE(pendingOnInbox(c.id));
        clock.advance(2s);
        EXPECT_EQ(trailing(c.id), QStringLiteral("inPlan"));
    }
    EXPECT_EQ(sessions().todayDecisions().size(), decided) << "adding writes no decision";
}

TEST_F(ReportModelTest, VerdictDraftSubmitsTrimmedAndAFailedWriteShows)
{
    reportedSession(1);
    EXPECT_FALSE(report()->canSubmitVerdict());
    report()->chooseVerdict(false);
    report()->setDraftComment(QStringLiteral("   "));
    EXPECT_FALSE(report()->canSubmitVerdict()) << "problems need a type or a note";
    report()->toggleIssue(QStringLiteral("wrong_task"));
    report()->toggleIssue(QStringLiteral("wrong_topic"));
    report()->setDraftComment(QStringLiteral("  目标识别偏了 \n"));
    ASSERT_TRUE(report()->submitVerdict());
    const auto stored = state->sessions().feedback(FrameFeedback::wholeSessionFrameIndex);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->isCorrect);
    EXPECT_EQ(stored->issues.size(), 2);
    EXPECT_EQ(stored->comment, QStringLiteral("目标识别偏了"));
    EXPECT_EQ(report()->storedVerdict(), QStringLiteral("wrong"));
    EXPECT_EQ(report()->draftComment(), QStringLiteral("  目标识别偏了 \n")) << "the draft stays as typed";

    // Accurate clears the types; a later visit restores the stored verdict into a fresh draft.
    report()->chooseVerdict(true);
    EXPECT_TRUE(report()->draftIssues().isEmpty());
    model->switchTab(1);
    model->switchTab(0);
    QCoreApplication::processEvents();
    report()->syncDraft();
    EXPECT_EQ(report()->draftVerdict(), 2);
    EXPECT_EQ(report()->draftIssues(), (QStringList{"wrong_task", "wrong_topic"}));

    // Nothing selected: nothing stored, and the card says so instead of a saved status.
    state->sessions().setSelectedSessionId(std::nullopt);
    report()->chooseVerdict(true);
    EXPECT_FALSE(report()->submitVerdict());
    EXPECT_FALSE(report()->verdictError().isEmpty());
}

// The page size of a one-page PDF, in points.
QSizeF pdfPageSize(const QByteArray& pdf)
{
    static const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"));
    const auto match = box.match(QString::fromLatin1(pdf));
    return match.hasMatch() ? QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble()) : QSizeF();
}

TEST_F(ReportModelTest, ExportsAPdfPageAndAPngOfTheSameSnapshot)
{
    const RecordingSession session = reportedSession(2);
    const QString path = QDir(home.path()).filePath(QStringLiteral("out.pdf"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();

    exportPath = path;
    report()->exportPdf();
    EXPECT_EQ(proposedNames, QStringList{QStringLiteral("Vesk_Report_") + session.sessionId + QStringLiteral(".pdf")});
    EXPECT_EQ(report()->exportStatusText(), QStringLiteral("正在导出 PDF..."));
    ASSERT_TRUE(spinUntil([&] { return report()->exportStatusText() == QStringLiteral("已导出 PDF ✓"); }));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray pdf = written.readAll();
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const QSizeF page = pdfPageSize(pdf);
    EXPECT_NEAR(page.width(), 748, 0.5);

    report()->copyImage();
    ASSERT_EQ(copiedData.size(), 1);
    EXPECT_EQ(copiedData.first().first, QStringLiteral("image/png"));
    const QImage png = QImage::fromData(copiedData.first().second, "PNG");
    EXPECT_EQ(png.width(), 1496);
    EXPECT_NEAR(png.height() / 2.0, page.height(), 0.5) << "the same snapshot in both";
    EXPECT_EQ(report()->exportStatusText(), QStringLiteral("报告图片已复制到剪贴板 ✓"));
    clock.advance(3s);
    EXPECT_TRUE(report()->exportStatusText().isEmpty());

    // Cancelling the dialog changes nothing.
    exportPath.reset();
    report()->exportPdf();
    EXPECT_TRUE(report()->exportStatusText().isEmpty());
}

TEST_F(ReportModelTest, ASuccessClearLeavesALaterFailureStanding)
{
    reportedSession(1);
    report()->copyImage();
    clock.advance(1s);
    // A folder that does not exist: the write fails.
    report()->exportPdfTo(QDir(home.path()).filePath(QStringLiteral("missing/folder/out.pdf")));
    ASSERT_TRUE(spinUntil([&] { return report()->exportStatusIsError(); }));
    const QString failure = report()->exportStatusText();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("导出失败：")));
    clock.advance(3s);
    EXPECT_EQ(report()->exportStatusText(), failure);
}

// A full disk fails the export where the user asked for it, and the earlier export stays whole.
TEST_F(ReportModelTest, AFullDiskFailsThePdfExportAndKeepsTheEarlierFile)
{
    reportedSession(1);
    const QString path = QDir(home.path()).filePath(QStringLiteral("earlier.pdf"));
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("%PDF earlier export");
    }
    {
        const test::ScopedFileSizeLimit diskFull(64);
        report()->exportPdfTo(path);
        ASSERT_TRUE(spinUntil([&] { return report()->exportStatusIsError(); }));
    }
    EXPECT_EQ(report()->exportStatusText(), QStringLiteral("导出失败：") + QString::fromLocal8Bit(std::strerror(EFBIG)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("%PDF earlier export"));
}

TEST_F(ReportModelTest, APdfExportOutlivesTheTabAndStillWrites)
{
    reportedSession(1);
    const QString path = QDir(home.path()).filePath(QStringLiteral("late.pdf"));
    report()->exportPdfTo(path);
    model->switchTab(2);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(path); }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->report(), nullptr);
}

} // namespace
} // namespace vesk
