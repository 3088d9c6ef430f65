// The plan screen rendered offscreen over the real stores, in Chinese and in English: the today
// page (idle, recording, a notice and an error), the pending list (empty, grouped, collapsed, a
// suspected duplicate), the task desk with its undo buttons and the sheet of older suggestions.
// Every image is kept where VESK_SCREENSHOT_DIR points, for a person to look at.

#include "core/config/l10n.h"
#include "core/identity/relation_review.h"
#include "core/organizer/history_organizer_archive.h"
#include "core/relationships/relationship_memory_store.h"
#include "plan_ui/plan_ui_fixture.h"
#include "support/double_click.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"
#include "ui/kit/double_click_guard.h"
#include "ui/plan/plan_item_editor_model.h"

#include <QAccessible>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;
using Submodule = NavigationRouter::TasksSubmodule;

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

class PlanScreensTest : public test::PlanUiFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void moveTo(QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        test::settle(*window);
    }
    // With the pointer resting on the item named `name`, `act` changes what lies above it: the
    // item stays where it was, and takes its new place once the pointer moves away, or, where the
    // change says that something failed, at once.
    void expectStillUnderARestingPointer(const QString& name, const std::function<void()>& act, const char* moved,
                                         const char* neverPlaced, bool failure = false)
    {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item);
        const auto place = [&] { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        const QPointF rest = place().center();
        moveTo(rest);
        const QRectF before = place();

        act();
        test::settle(*window);
        if (failure) {
            EXPECT_NE(place().top(), before.top()) << "the failure waited for the pointer";
            return;
        }
        EXPECT_EQ(place(), before) << moved;

        moveTo(rest + QPointF(0, 40));
        EXPECT_NE(place().top(), before.top()) << neverPlaced;
    }

    void TearDown() override
    {
        hide();
        test::PlanUiFixture::TearDown();
        // No screen of the plan loads or changes through a binding loop.
        for (const QString& loop : bindingLoops.take())
            ADD_FAILURE() << loop.toStdString();
    }

    void show()
    {
        hide();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1000, 720);
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Vesk/Ui/Plan/PlanHomeView.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        root = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model.get())}}));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(window->contentItem());
        root->setSize(window->size());
        window->show();
        ASSERT_TRUE(test::spinUntil([&] { return window->isExposed(); }));
        // The window shows under the pointer where the desktop left it; the pointer starts out of
        // it, as for a person at the keys, and a test that points moves it in (a notice that comes
        // under a resting pointer waits for it to move).
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(window.get(), &leave);
    }
    void hide()
    {
        delete root;
        root = nullptr;
        window.reset();
        engine.reset();
    }

    QQuickItem* find(const QString& name) const
    {
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }
    // The texts a person sees: visible text items inside the window, clipped ones excluded.
    QStringList visibleTexts() const
    {
        QStringList texts;
        const QRectF frame(QPointF(0, 0), window->size());
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item->isVisible() || item->opacity() == 0)
                continue;
            const QVariant text = item->property("text");
            if (text.isValid() && item->inherits("QQuickText") && !text.toString().isEmpty()
                && frame.intersects(item->mapRectToScene(item->boundingRect())))
                texts.append(text.toString());
            pending += item->childItems();
        }
        return texts;
    }

    // Lets the views follow, keeps the image and checks the language of every visible text.
    void check(const QString& name)
    {
        const QImage image = test::settle(*window);
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("plan_%1_%2.png").arg(name, language)));
        if (language == QLatin1String("en")) {
            // The stores' own notices are written in Chinese only; the add-task sheet's date is
            // Chinese in every language.
            QStringList chinese{sessions().backfillNoticeText(), model->dayList()->inputError(),
                                model->dayList()->sheetDateText()};
            // The day's title keeps its Chinese weekday in every language.
            if (model->calendarMode() == CalendarMode::day)
                chinese.append(model->calendar()->title());
            for (const QString& text : visibleTexts()) {
                const bool quotes = std::any_of(verbatim.cbegin(), verbatim.cend(),
                                                [&](const QString& v) { return text.contains(v); });
                if (!chinese.contains(text) && !quotes) {
                    EXPECT_FALSE(hasHan(text)) << name.toStdString() << ": " << text.toStdString();
                }
            }
        }
    }
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &press);
        QCoreApplication::sendEvent(window.get(), &release);
    }
    // A run of a test in `run`'s language ("zh" or "en"), on an empty plan.
    void beginRunIn(const char* run)
    {
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        for (const QString& id : timeline().allItemIDs())
            timeline().removeStoredItem(id);
    }
    // The user's own texts, in the language of the run.
    QString t(const char* zh, const char* en) const
    {
        return language == QLatin1String("en") ? QString::fromUtf8(en) : QString::fromUtf8(zh);
    }

    test::BindingLoopLog bindingLoops;
    QString language;
    // Texts the stores write in Chinese only, shown as they are inside a line of the view.
    QStringList verbatim;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

TEST_F(PlanScreensTest, EveryStateInBothLanguages)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        sessions().setCurrentPendingActions({});
        makeModel();

        // Today page.
        router.navigate(Page::today);
        show();
        ASSERT_TRUE(find(QStringLiteral("observationBlock")));
        check(QStringLiteral("today_idle"));
        model->showAcceptNotice({t("「写周报」今天已经有这条了，日历上没有重复添加。", "“Weekly report” is already on today's plan."), false});
        check(QStringLiteral("today_notice"));
        model->setAnchorDate(at(30, 9));
        sessions().setCurrentPendingActions({suggestion("far", t("远处的一天", "A far day"))});
        model->acceptCandidate(QStringLiteral("far"));
        ASSERT_TRUE(model->acceptNoticeIsError());
        check(QStringLiteral("today_notice_error"));
        QMetaObject::invokeMethod(find(QStringLiteral("acceptNoticeDismiss")), "clicked");
        EXPECT_FALSE(model->hasAcceptNotice());
        model->setAnchorDate(clock.now());
        state->startRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return state->recording().isRecording(); }, 10s));
        clock.advance(65s);
        check(QStringLiteral("today_recording"));
        state->stopRecording(false);
        ASSERT_TRUE(test::spinUntil([&] { return state->pendingStops() == 0; }, 10s));

        // Pending list: empty, then grouped with a suspected duplicate, then collapsed.
        sessions().setCurrentPendingActions({});
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::pending);
        show();
        ASSERT_TRUE(find(QStringLiteral("pendingEmpty")));
        check(QStringLiteral("pending_empty"));

        PendingAction full = suggestion("full", t("整理第三季度销售数据并写周报", "Sort the Q3 sales figures and write the weekly report"));
        full.detail = t("你在表格里反复切换了三个季度的数据", "You switched between three quarters of data in the sheet");
        full.deliverable = t("一份发给王经理的周报", "A weekly report for Manager Wang");
        full.acceptanceCriteria = QStringList{t("包含三个季度的对比", "Compares the three quarters"), t("周五前发出", "Sent by Friday")};
        full.confirmationNotes = QStringList{t("是否抄送财务", "Whether finance is copied")};
        full.sourceTaskName = t("季度复盘", "Quarter review");
        full.confidence = 0.879;
        full.priority = 1;
        full.actionType = ActionType::documentation;
        PendingAction second = suggestion("second", t("约财务对一下口径", "Agree the figures with finance"), 2);
        PendingAction loose = suggestion("loose", t("回复客户邮件", "Answer the customer's email"), 3);
        sessions().setCurrentPendingActions({full, loose, second});
        TimelineItem sibling = item(QStringLiteral("sib"), at(0, 15));
        sibling.title = t("准备复盘幻灯片", "Prepare the review slides");
        sibling.sourceTaskName = full.sourceTaskName;
        place(sibling);
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = QStringLiteral("r");
        receipt.sourceKey = QStringLiteral("manual");
        receipt.createdAt = clock.now();
        sessions().historyOrganizerArchive()->persist(
            receipt, {TaskGroupRecord(QStringLiteral("g"), t("季度复盘", "Quarter review"), {"full", "second", "old"},
                                      TaskGroupRecord::Source::model, clock.now(), clock.now())},
            {});
        sessions().reloadTaskGroups();
        sessions().historyOrganizerArchive()->persist(QList<SuspectedRelation>{SuspectedRelation(
            QStringLiteral("loose"), QStringLiteral("target"), t("回复客户邮件（上周）", "Answer the customer (last week)"),
            QStringLiteral("similar"), clock.now(), std::nullopt, std::nullopt)});
        sessions().reloadOpenSuspectedRelations();
        check(QStringLiteral("pending_grouped"));
        EXPECT_TRUE(find(QStringLiteral("sameWork")));
        EXPECT_TRUE(find(QStringLiteral("relationText")));
        model->togglePendingGroup(QStringLiteral("g"));
        check(QStringLiteral("pending_collapsed"));
        model->togglePendingGroup(QStringLiteral("g"));

        // The task desk with its undo buttons and a notice, then the older suggestions sheet.
        ASSERT_TRUE(sessions().renameTaskGroup(QStringLiteral("g"), t("季度复盘与周报", "Quarter review and report"), clock.now()));
        PendingAction sunk = suggestion("sunk", t("跟进供应商报价", "Follow up the supplier's quote"), 20 * 24);
        PendingAction archived = suggestion("archived", t("整理会议纪要", "Tidy the meeting notes"), 3 * 24);
        archived.archivedAt = clock.now().addDays(-1);
        sessions().setCurrentPendingActions({full, loose, second, sunk, archived});
        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        ASSERT_TRUE(find(QStringLiteral("taskDesk")));
        EXPECT_TRUE(find(QStringLiteral("undoTaskGroup")));
        EXPECT_TRUE(find(QStringLiteral("backfillNotice")));
        check(QStringLiteral("desk"));
        QMetaObject::invokeMethod(find(QStringLiteral("openStale")), "clicked");
        ASSERT_TRUE(model->showStaleSuggestions());
        check(QStringLiteral("stale_sheet"));
        EXPECT_TRUE(find(QStringLiteral("stale:archived")));
        key(Qt::Key_Escape);
        EXPECT_FALSE(model->showStaleSuggestions()) << "Esc closes the sheet";

        // The calendar page shows its board under the tab bar.
        router.navigate(Page::calendar);
        show();
        EXPECT_TRUE(find(QStringLiteral("calendarBoard")));
        check(QStringLiteral("calendar"));
        hide();
        state->sessions().setSessions({});
    }
}

// "整理历史" scans and opens the organizer sheet: a batch section, duplicate clusters and a
// workstream; then a ticked batch and one workstream leave their reports under "已整理".
TEST_F(PlanScreensTest, HistoryOrganizerSheetInBothLanguages)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        // The user's own records, as they were written (Chinese in both runs).
        const auto handled = [&](const char* id, const char* title) {
            PendingAction action = suggestion(QString::fromLatin1(id), QString::fromUtf8(title), 48);
            action.status = ActionStatus::done;
            action.detail = QStringLiteral("Q3 预算评审需要的材料");
            action.deliverable = QStringLiteral("评审材料");
            return action;
        };
        sessions().setCurrentPendingActions({handled("a1", "整理 Q3 预算评审材料"), handled("a2", "整理Q3预算评审材料！"),
                                             handled("a3", "整理 Q3 预算评审材料。"), handled("b1", "回复张三关于合同的邮件"),
                                             handled("b2", "回复张三关于合同的邮件！"), handled("b3", "回复张三关于合同的邮件。")});
        for (int day = 0; day < 3; ++day) {
            TimelineItem planned = item(QStringLiteral("p%1").arg(day), at(day, 9), TimelineItemStatus::done,
                                        TimelineItemSource::aiInferred);
            planned.title = day < 2 ? t("预约 Q3 预算评审会议室", "Book the Q3 budget review room") + QString(day, u'!')
                                    : t("通知 Q3 预算评审参会人", "Tell the Q3 budget review attendees");
            place(planned);
        }
        TaskHistoryWorkstreamCandidate workstream;
        workstream.id = QStringLiteral("workstream:q3");
        workstream.title = QStringLiteral("Q3");
        workstream.token = workstream.title;
        workstream.reason = t("共享主题 Q3", "Shared topic Q3");
        using R = TaskHistoryRelation;
        workstream.members = {{QStringLiteral("p0"), R::same}, {QStringLiteral("p1"), R::same}, {QStringLiteral("p2"), R::related}};
        makeModel();
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        QMetaObject::invokeMethod(find(QStringLiteral("organizeHistory")), "clicked");
        ASSERT_TRUE(model->showHistoryOrganizer());
        // The scan's own workstreams aside, the sheet shows this one.
        SessionStore::OrganizerState state = sessions().historyOrganizer();
        ASSERT_GE(state.candidates.size(), 2) << sessions().backfillNoticeText().toStdString();
        state.workstreams = {workstream};
        state.allWorkstreams = {workstream};
        sessions().setHistoryOrganizer(state);
        verbatim = {QStringLiteral("整理"), QStringLiteral("回复张三"), QStringLiteral("预约"), QStringLiteral("通知")};
        // The candidates' reasons and the summaries are the organizer's own words: in the window's
        // language, not quoted.
        EXPECT_TRUE(find(QStringLiteral("historyBatchSection")));
        EXPECT_TRUE(find(QStringLiteral("candidateRow")));
        EXPECT_TRUE(find(QStringLiteral("workstreamRow")));
        EXPECT_FALSE(find(QStringLiteral("historyUndoRow")));
        check(QStringLiteral("organizer_found"));

        for (const auto& candidate : state.allCandidates) {
            if (!candidate.memberIDs.constFirst().startsWith(u'p')) // the plan items are the workstream's
                model->historyOrganizer()->setCandidateTicked(candidate.id, true);
        }
        ASSERT_EQ(model->historyOrganizer()->selectionCount(), 2);
        check(QStringLiteral("organizer_ticked"));
        QMetaObject::invokeMethod(find(QStringLiteral("organizeSelected")), "clicked");
        QMetaObject::invokeMethod(find(QStringLiteral("confirmWorkstream")), "clicked");
        ASSERT_EQ(sessions().historyOrganizer().reports.size(), 3) << sessions().backfillNoticeText().toStdString();
        EXPECT_TRUE(find(QStringLiteral("historyUndoRow")));
        EXPECT_TRUE(find(QStringLiteral("clusterRow")));
        check(QStringLiteral("organizer_organized"));
        QMetaObject::invokeMethod(find(QStringLiteral("historyOrganizerClose")), "clicked");
        EXPECT_FALSE(model->showHistoryOrganizer());
        hide();
        verbatim.clear();
        sessions().setCurrentPendingActions({});
        for (const QString& id : timeline().allItemIDs())
            timeline().removeStoredItem(id);
        for (int i = 0; i < 3; ++i)
            sessions().undoHistoryOrganizerCluster(clock.now());
    }
}

// The correction sheet, read when a correction is first asked for: it shows the suggestion it
// corrects, its buttons close it, and each opening starts at the first reason with an empty note.
TEST_F(PlanScreensTest, TheCorrectionSheetInBothLanguages)
{
    relationships = &state->relationshipMemory();
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        // Each run's own suggestions: the first run's are decided by then.
        const PendingAction first =
            suggestion(QStringLiteral("first-") + language, t("给王芳发 Atlas 周报", "Send Fang the Atlas weekly"));
        const PendingAction second =
            suggestion(QStringLiteral("second-") + language, t("约李雷过合同", "Go over the contract with Lei"));
        sessions().setCurrentPendingActions({first, second});
        verbatim = {first.title, second.title};
        makeModel();
        show();
        EXPECT_FALSE(find(QStringLiteral("correctionTitle")));

        const qsizetype corrections = state->relationshipMemory().corrections().size();
        model->ignoreCandidate(first.id);
        ASSERT_TRUE(model->showCorrectionSheet());
        test::settle(*window);
        QQuickItem* title = find(QStringLiteral("correctionTitle"));
        ASSERT_TRUE(title);
        EXPECT_EQ(title->property("text").toString(), first.title);
        ASSERT_TRUE(find(QStringLiteral("reason:1")));
        QMetaObject::invokeMethod(find(QStringLiteral("reason:1")), "clicked");
        find(QStringLiteral("correctionNote"))->setProperty("text", QStringLiteral("Fang"));
        check(QStringLiteral("correction_open"));
        QMetaObject::invokeMethod(find(QStringLiteral("correctionCancel")), "clicked");
        EXPECT_FALSE(model->showCorrectionSheet());
        test::settle(*window);
        EXPECT_FALSE(find(QStringLiteral("correctionTitle")));
        EXPECT_EQ(state->relationshipMemory().corrections().size(), corrections);

        model->ignoreCandidate(second.id);
        ASSERT_TRUE(model->showCorrectionSheet());
        test::settle(*window);
        ASSERT_TRUE(find(QStringLiteral("correctionTitle")));
        EXPECT_EQ(find(QStringLiteral("correctionTitle"))->property("text").toString(), second.title);
        EXPECT_TRUE(find(QStringLiteral("correctionNote"))->property("text").toString().isEmpty());
        EXPECT_TRUE(find(QStringLiteral("reason:0"))->property("checked").toBool());
        QMetaObject::invokeMethod(find(QStringLiteral("correctionSubmit")), "clicked");
        EXPECT_FALSE(model->showCorrectionSheet());
        ASSERT_EQ(state->relationshipMemory().corrections().size(), corrections + 1);
        // Untouched, the sheet records the first reason and no note.
        EXPECT_EQ(state->relationshipMemory().corrections().constLast().reason, RelationshipCorrectionReason::wrongPerson);
        EXPECT_EQ(state->relationshipMemory().corrections().constLast().note, std::nullopt);
        test::settle(*window);
        EXPECT_FALSE(find(QStringLiteral("correctionTitle")));
        hide();
        verbatim.clear();
        sessions().setCurrentPendingActions({});
    }
}

// A sheet asked for before the screen is made opens with it.
TEST_F(PlanScreensTest, ASheetAskedForBeforeTheScreenShowsOpensWithIt)
{
    makeModel();
    model->dayList()->setShowAddTaskSheet(true);
    show();
    test::settle(*window);
    QQuickItem* input = find(QStringLiteral("addTaskInput"));
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->hasActiveFocus());
    key(Qt::Key_Escape);
    EXPECT_FALSE(model->dayList()->showAddTaskSheet());
}

TEST_F(PlanScreensTest, DayListAndItsSheetsInBothLanguages)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        beginRunIn(run);
        makeModel();
        DayListModel& list = *model->dayList();
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::todayTasks);

        // An empty day, with nothing ahead.
        show();
        ASSERT_TRUE(find(QStringLiteral("emptyDay")));
        EXPECT_FALSE(find(QStringLiteral("weekAhead")));
        check(QStringLiteral("daylist_empty"));

        // A day with a group, ungrouped rows (one done, one with sub-steps) and the week ahead.
        TimelineItem report = item(QStringLiteral("report"), at(0, 9));
        report.title = t("写周报并发给王经理", "Write the weekly report for Manager Wang");
        report.category = TimelineCategory::deepWork;
        report.estimatedMinutes = 60;
        SubTask outline;
        outline.id = QStringLiteral("outline");
        outline.title = t("列提纲", "Outline it");
        outline.isDone = true;
        SubTask figures;
        figures.id = QStringLiteral("figures");
        figures.title = t("核对数据", "Check the figures");
        report.subtasks = QList<SubTask>{outline, figures};
        place(report);
        TimelineItem call = item(QStringLiteral("call"), at(0, 11), TimelineItemStatus::done);
        call.title = t("给供应商回电话", "Call the supplier back");
        call.category = TimelineCategory::communication;
        place(call);
        TimelineItem slides = item(QStringLiteral("slides"), at(0, 14));
        slides.title = t("准备复盘幻灯片", "Prepare the review slides");
        slides.category = TimelineCategory::review;
        place(slides);
        TimelineItem notes = item(QStringLiteral("notes"), at(0, 16));
        notes.title = t("整理会议纪要", "Tidy the meeting notes");
        place(notes);
        TimelineItem ahead = item(QStringLiteral("ahead"), at(1, 10));
        ahead.title = t("和财务对口径", "Agree the figures with finance");
        ahead.category = TimelineCategory::communication;
        place(ahead);
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = QStringLiteral("r");
        receipt.sourceKey = QStringLiteral("manual");
        receipt.createdAt = clock.now();
        sessions().historyOrganizerArchive()->persist(
            receipt, {TaskGroupRecord(QStringLiteral("g"), t("季度复盘", "Quarter review"), {"slides", "notes"},
                                      TaskGroupRecord::Source::model, clock.now(), clock.now())},
            {});
        sessions().reloadTaskGroups();
        list.toggleGroup(QStringLiteral("g"));
        check(QStringLiteral("daylist_day"));
        // A hand-off under way is a progress line, not a warning; a failed one is a warning.
        for (const bool isError : {false, true}) {
            model->setDispatchNotice(PlanHomeModel::DispatchNotice{
                QStringLiteral("notes"),
                isError ? t("Qoder 没有安装在这台机器上", "Qoder is not installed on this machine")
                        : t("已替你提交到 Qoder，正在确认对方收到", "Submitted to Qoder for you; checking that it arrived"),
                isError, std::nullopt});
            QQuickItem* notice = find(QStringLiteral("dispatchNotice"));
            ASSERT_TRUE(notice);
            EXPECT_EQ(notice->property("isError").toBool(), isError);
            check(isError ? QStringLiteral("daylist_dispatch_failed") : QStringLiteral("daylist_dispatch_progress"));
        }
        model->dismissDispatchNotice();
        EXPECT_TRUE(find(QStringLiteral("group:g")));
        EXPECT_TRUE(find(QStringLiteral("weekAhead")));
        EXPECT_TRUE(find(QStringLiteral("subtaskBadge")));

        // The expanded card, then its delete and the undo notice, at the least window width (680
        // points less the sidebar): every control of the card and of its confirmation whole.
        window->resize(680 - 245, 720);
        root->setSize(window->size());
        const auto nothingPastTheRightEdge = [&](const char* step) {
            test::settle(*window);
            for (QQuickItem* shown : test::visibleItems(*window)) {
                if (shown->width() <= 0 || shown->opacity() == 0
                    || !(shown->inherits("QQuickText") || shown->inherits("QQuickAbstractButton")))
                    continue;
                const qreal right = shown->mapToScene(QPointF(shown->width(), 0)).x();
                EXPECT_LE(right, window->width() + 0.5) << step << ": " << shown->objectName().toStdString() << " "
                                                        << shown->property("text").toString().toStdString();
            }
        };
        list.toggleExpanded(QStringLiteral("report"));
        check(QStringLiteral("daylist_expanded"));
        nothingPastTheRightEdge("expanded");
        ASSERT_TRUE(find(QStringLiteral("stepToggle:figures")));
        QMetaObject::invokeMethod(find(QStringLiteral("stepToggle:figures")), "clicked");
        EXPECT_TRUE(model->timelineItem(QStringLiteral("report"))->subtasks->at(1).isDone);
        QMetaObject::invokeMethod(find(QStringLiteral("deleteItem")), "clicked");
        ASSERT_TRUE(find(QStringLiteral("confirmDelete")));
        EXPECT_TRUE(model->timelineItem(QStringLiteral("report"))) << "the card asks before it deletes";
        check(QStringLiteral("daylist_delete_confirm"));
        nothingPastTheRightEdge("delete confirmation");
        QMetaObject::invokeMethod(find(QStringLiteral("confirmDelete")), "clicked");
        ASSERT_TRUE(find(QStringLiteral("undoDelete")));
        check(QStringLiteral("daylist_deleted"));
        QMetaObject::invokeMethod(find(QStringLiteral("undoDelete")), "clicked");
        EXPECT_TRUE(model->timelineItem(QStringLiteral("report")));
        window->resize(1000, 720);
        root->setSize(window->size());

        // The add-task sheet: Return submits (the store refuses without a key, and the text
        // stays), Esc closes it and keeps the text.
        QMetaObject::invokeMethod(find(QStringLiteral("plusButton")), "clicked");
        ASSERT_TRUE(list.showAddTaskSheet());
        test::settle(*window);
        QQuickItem* input = find(QStringLiteral("addTaskInput"));
        ASSERT_TRUE(input);
        EXPECT_TRUE(input->hasActiveFocus()) << "typing starts at once";
        check(QStringLiteral("addtask_open"));
        input->setProperty("text", t("明天下午三点和产品过需求", "Review the requirements with product tomorrow at 3pm"));
        QMetaObject::invokeMethod(input, "textEdited");
        key(Qt::Key_Return);
        ASSERT_TRUE(test::spinUntil([&] { return !list.inputError().isEmpty(); }));
        EXPECT_TRUE(find(QStringLiteral("inputError")));
        EXPECT_FALSE(list.inputText().isEmpty());
        check(QStringLiteral("addtask_error"));
        key(Qt::Key_Escape);
        EXPECT_FALSE(list.showAddTaskSheet());
        EXPECT_FALSE(list.inputText().isEmpty());

        // The rename sheet, its field the kit's.
        QMetaObject::invokeMethod(find(QStringLiteral("groupRename")), "clicked");
        ASSERT_TRUE(list.showGroupEditor());
        check(QStringLiteral("group_rename"));
        for (const QString& control : test::plainControls(*window))
            ADD_FAILURE() << "a plain control with the rename sheet open: " << control.toStdString();
        key(Qt::Key_Escape);
        EXPECT_FALSE(list.showGroupEditor());

        // The calendar header over the same plan: a normal day, then an overloaded one, by month.
        router.navigate(Page::calendar);
        show();
        ASSERT_TRUE(find(QStringLiteral("loadBanner")));
        check(QStringLiteral("calendar_week"));
        TimelineItem long_ = item(QStringLiteral("long"), at(0, 18));
        long_.title = t("通宵写方案", "Write the proposal all night");
        long_.estimatedMinutes = 420;
        place(long_);
        QMetaObject::invokeMethod(find(QStringLiteral("mode:month")), "clicked");
        EXPECT_EQ(model->calendarMode(), CalendarMode::month);
        EXPECT_TRUE(model->calendar()->bannerOverloaded());
        check(QStringLiteral("calendar_month_overloaded"));
        hide();
    }
}

TEST_F(PlanScreensTest, CalendarBoardsAndTheEditorInBothLanguages)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        beginRunIn(run);
        makeModel();
        CalendarPaneModel& calendar = *model->calendar();
        router.navigate(Page::calendar);
        calendar.setMode(QStringLiteral("day"));

        // An empty day: its button opens the add-task sheet.
        show();
        ASSERT_TRUE(find(QStringLiteral("dayBoardEmpty")));
        EXPECT_FALSE(find(QStringLiteral("dayLoad")));
        check(QStringLiteral("day_empty"));
        QMetaObject::invokeMethod(find(QStringLiteral("dayBoardAddFirst")), "clicked");
        EXPECT_TRUE(model->dayList()->showAddTaskSheet());
        key(Qt::Key_Escape);
        EXPECT_FALSE(model->dayList()->showAddTaskSheet());

        // A normal day: morning, afternoon and evening, a done item, a calendar event.
        const auto add = [&](const char* id, int dayOffset, int hour, const char* zh, const char* en, int minutes,
                             TimelineCategory category, TimelineItemStatus status = TimelineItemStatus::planned,
                             TimelineItemSource source = TimelineItemSource::userInput) {
            TimelineItem entry = item(QString::fromLatin1(id), at(dayOffset, hour), status, source);
            entry.title = t(zh, en);
            entry.category = category;
            if (minutes > 0)
                entry.estimatedMinutes = minutes;
            place(entry);
            return entry;
        };
        TimelineItem report = add("report", 0, 9, "写周报并发给王经理", "Write the weekly report for Manager Wang", 90,
                                  TimelineCategory::deepWork);
        report.detail = t("本周三个项目的进展和风险", "Progress and risks of this week's three projects");
        SubTask outline;
        outline.id = QStringLiteral("outline");
        outline.title = t("列提纲", "Outline it");
        outline.isDone = true;
        report.subtasks = QList<SubTask>{outline};
        place(report);
        add("call", 0, 11, "给供应商回电话", "Call the supplier back", 15, TimelineCategory::communication,
            TimelineItemStatus::done);
        add("sync", 0, 14, "产品周会", "Product weekly sync", 60, TimelineCategory::communication,
            TimelineItemStatus::planned, TimelineItemSource::calendar);
        TimelineItem slides = add("slides", 0, 19, "准备复盘幻灯片", "Prepare the review slides", 0, TimelineCategory::review);
        slides.deliverable = t("十页以内的幻灯片", "Slides of ten pages at most");
        place(slides);
        check(QStringLiteral("day_normal"));
        EXPECT_TRUE(find(QStringLiteral("section:evening")));
        EXPECT_TRUE(find(QStringLiteral("dayCardToggle:report")));
        EXPECT_FALSE(find(QStringLiteral("dayCardToggle:sync"))) << "a calendar event has no toggle";
        QMetaObject::invokeMethod(find(QStringLiteral("dayCardToggle:slides")), "clicked");
        EXPECT_EQ(timeline().storedItem(QStringLiteral("slides"))->status, TimelineItemStatus::done);

        // The editor from a card: every field by Tab, Esc closes without saving, Return saves.
        QMetaObject::invokeMethod(find(QStringLiteral("dayCardOpen:report")), "clicked");
        ASSERT_TRUE(model->editor()->isOpen());
        test::settle(*window);
        QQuickItem* title = find(QStringLiteral("editorTitle"));
        ASSERT_TRUE(title);
        EXPECT_TRUE(title->hasActiveFocus());
        check(QStringLiteral("editor"));
        // Its fields and buttons are the kit's, like the rest of the window.
        for (const QString& control : test::plainControls(*window))
            ADD_FAILURE() << "a plain control in the editor: " << control.toStdString();
        QSet<QString> reached;
        for (int i = 0; i < 60; ++i) {
            for (QQuickItem* focused = window->activeFocusItem(); focused; focused = focused->parentItem()) {
                if (!focused->objectName().isEmpty()) {
                    reached.insert(focused->objectName());
                    break;
                }
            }
            key(Qt::Key_Tab);
        }
        for (const char* name : {"editorTitle", "editorDate", "editorTime", "editorMinutes", "editorReminder",
                                 "category:review", "status:deferred", "priority:low", "energy:high",
                                 "editorStepToggle:outline", "editorStepRemove:outline", "editorNewStep",
                                 "editorDeliverable", "editorNotes", "editorDelete", "editorSave", "editorCancel"})
            EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
        title->forceActiveFocus();
        title->setProperty("text", t("写周报", "Write the report"));
        QMetaObject::invokeMethod(title, "textEdited");
        key(Qt::Key_Escape);
        EXPECT_FALSE(model->editor()->isOpen());
        EXPECT_EQ(timeline().storedItem(QStringLiteral("report"))->title, report.title) << "Esc saves nothing";
        QMetaObject::invokeMethod(find(QStringLiteral("dayCardOpen:report")), "clicked");
        test::settle(*window);
        title = find(QStringLiteral("editorTitle"));
        title->setProperty("text", t("写周报", "Write the report"));
        QMetaObject::invokeMethod(title, "textEdited");
        key(Qt::Key_Return);
        EXPECT_FALSE(model->editor()->isOpen());
        EXPECT_EQ(timeline().storedItem(QStringLiteral("report"))->title, t("写周报", "Write the report"));

        // Delete with its confirmation, then the undo notice on the pane.
        QMetaObject::invokeMethod(find(QStringLiteral("dayCardOpen:report")), "clicked");
        QMetaObject::invokeMethod(find(QStringLiteral("editorDelete")), "clicked");
        ASSERT_TRUE(model->editor()->showDeleteConfirmation());
        check(QStringLiteral("editor_delete"));
        QMetaObject::invokeMethod(find(QStringLiteral("editorDeleteConfirm")), "clicked");
        EXPECT_FALSE(model->editor()->isOpen());
        ASSERT_TRUE(find(QStringLiteral("undoDelete")));
        QMetaObject::invokeMethod(find(QStringLiteral("undoDelete")), "clicked");
        EXPECT_TRUE(timeline().storedItem(QStringLiteral("report")));

        // Overloaded.
        add("proposal", 0, 20, "通宵写方案", "Write the proposal all night", 420, TimelineCategory::deepWork);
        ASSERT_TRUE(calendar.dayBoard().value(QStringLiteral("overloaded")).toBool());
        check(QStringLiteral("day_overloaded"));

        // The week board fits at 1200 and scrolls sideways at 900; a crowded day makes only the rows in view.
        for (int n = 0; n < 120; ++n)
            add(qPrintable(QStringLiteral("busy-%1").arg(n)), 1, 8 + n % 12, "排满的一天", "A crowded day", 5,
                TimelineCategory::routine);
        calendar.setMode(QStringLiteral("week"));
        show();
        window->resize(1200, 720);
        root->setSize(window->size());
        ASSERT_TRUE(find(QStringLiteral("weekDay:2026-03-10")));
        EXPECT_FALSE(find(QStringLiteral("weekScrollBar")));
        int madeRows = 0;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* candidate = pending.takeFirst();
            madeRows += candidate->objectName().startsWith(QLatin1String("weekEntry:busy")) ? 1 : 0;
            pending += candidate->childItems();
        }
        EXPECT_GT(madeRows, 0);
        EXPECT_LT(madeRows, 60);
        check(QStringLiteral("week_fitting"));
        window->resize(900, 720);
        root->setSize(window->size());
        test::settle(*window);
        EXPECT_TRUE(find(QStringLiteral("weekScrollBar")));
        check(QStringLiteral("week_scrolling"));
        QMetaObject::invokeMethod(find(QStringLiteral("weekDay:2026-03-11")), "clicked");
        EXPECT_EQ(model->anchorDate().toTimeZone(zone).date(), QDate(2026, 3, 11));
        EXPECT_EQ(calendar.mode(), QStringLiteral("week"));
        QMetaObject::invokeMethod(find(QStringLiteral("weekEntry:report")), "clicked");
        EXPECT_TRUE(model->editor()->isOpen());
        model->editor()->cancel();

        // Month boards of six rows (March 2026) and five (April 2026).
        window->resize(1000, 720);
        root->setSize(window->size());
        calendar.setMode(QStringLiteral("month"));
        calendar.pickDay(QStringLiteral("2026-03-10"));
        ASSERT_EQ(calendar.monthRows().size(), 6);
        ASSERT_TRUE(find(QStringLiteral("monthCell:2026-02-23")));
        check(QStringLiteral("month_6rows"));
        QMetaObject::invokeMethod(find(QStringLiteral("monthCell:2026-04-05")), "clicked");
        EXPECT_EQ(calendar.mode(), QStringLiteral("month"));
        ASSERT_EQ(calendar.monthRows().size(), 5);
        check(QStringLiteral("month_5rows"));
        hide();
    }
}

// On the week board a day's and an entry's tips come while the pointer is over them and go
// once it has left.
TEST_F(PlanScreensTest, TheWeekBoardsTipsComeAndGoWithThePointer)
{
    TimelineItem report = item(QStringLiteral("report"), at(0, 9));
    report.title = QStringLiteral("写周报");
    place(report);
    makeModel();
    router.navigate(Page::calendar);
    model->calendar()->setMode(QStringLiteral("week"));
    show();
    test::settle(*window);
    // The text of the open tip, empty while none is open (a tip's card lives with its control).
    const auto shownTip = [&] {
        QString text;
        for (QQuickItem* owner : test::visibleItems(*window)) {
            for (const QObject* tip : owner->children()) {
                if (tip->inherits("QQuickToolTip") && tip->property("opened").toBool())
                    text = tip->property("text").toString();
            }
        }
        return text;
    };
    const auto pointAt = [&](const QPointF& at) {
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
    };
    for (const QString& name : {QStringLiteral("weekDay:2026-03-10"), QStringLiteral("weekEntry:report")}) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem* target = find(name);
        ASSERT_TRUE(target);
        pointAt(target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
        ASSERT_TRUE(test::spinUntil([&] { return target->property("hovered").toBool(); })) << "not hovered";
        ASSERT_TRUE(test::spinUntil([&] { return !shownTip().isEmpty(); })) << "no tip over the pointer";
        pointAt(QPointF(window->width() - 2, window->height() - 2));
        EXPECT_TRUE(test::spinUntil([&] { return shownTip().isEmpty(); })) << "the tip stays: " << shownTip().toStdString();
    }
}

// A week's card stands among others: above and below in its day, beside in the days before and
// after. Its tip lies over none of them (it lay over the next day's card), in either language.
TEST_F(PlanScreensTest, AWeekCardsTipLiesOverNoOtherCard)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        beginRunIn(run);
        for (int day = 0; day < 5; ++day) {
            for (int hour = 9; hour < 13; ++hour) {
                TimelineItem entry = item(QStringLiteral("e%1%2").arg(day).arg(hour), at(day, hour));
                entry.title = t("写周报并同步进展", "Write the weekly report");
                place(entry);
            }
        }
        makeModel();
        router.navigate(Page::calendar);
        model->calendar()->setMode(QStringLiteral("week"));
        show();
        test::settle(*window);
        QQuickItem* target = find(QStringLiteral("weekEntry:e210"));
        ASSERT_TRUE(target);
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QMouseEvent move(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &move);
        // The card of the open tip.
        QQuickItem* card = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            for (QQuickItem* item : test::visibleItems(*window)) {
                for (QObject* tip : item->children()) {
                    if (tip->inherits("QQuickToolTip") && tip->property("opened").toBool())
                        card = tip->property("background").value<QQuickItem*>();
                }
            }
            return card != nullptr;
        })) << "no tip over the pointer";
        test::settle(*window);
        EXPECT_EQ(test::controlsUnder(*window, *card), QStringList());
        hide();
    }
}

// The editor opens with its title shown from the start, however long the title and however
// narrow the window: the first words say which item is open.
TEST_F(PlanScreensTest, TheEditorOpensWithItsTitleShownFromItsStart)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        beginRunIn(run);
        TimelineItem report = item(QStringLiteral("report"), at(0, 9));
        report.title = t("写周报并发给王经理，附上本周三个项目的进展、风险、下周计划和需要协调的资源",
                         "Write the weekly report for Manager Wang with the progress, the risks and next week's plan");
        place(report);
        makeModel();
        router.navigate(Page::calendar);
        model->calendar()->setMode(QStringLiteral("day"));
        show();
        window->resize(680 - 245, 520);
        root->setSize(window->size());
        test::settle(*window);
        ASSERT_TRUE(find(QStringLiteral("dayCardOpen:report")));
        QMetaObject::invokeMethod(find(QStringLiteral("dayCardOpen:report")), "clicked");
        QQuickItem* title = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            title = find(QStringLiteral("editorTitle"));
            return title && title->hasActiveFocus();
        }));
        test::settle(*window);
        check(QStringLiteral("editor_long_title"));
        ASSERT_GT(title->property("contentWidth").toReal(), title->width()) << "the title is longer than its field";
        QRectF first;
        ASSERT_TRUE(QMetaObject::invokeMethod(title, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0)));
        EXPECT_GE(first.x(), -0.5) << "the title's first letter is scrolled out of its field";
        model->editor()->cancel();
        hide();
    }
}

// A plan card's header as the keyboard and assistive technology meet it: Tab stops on it after the
// card's "mark as done", it reads as a button named by the item, and Space, Return, Enter and the
// press action each open the collapsed card or close the open one.
TEST_F(PlanScreensTest, ACardsHeaderOpensAndClosesTheCardFromTheKeys)
{
    language = QStringLiteral("zh");
    TimelineItem report = item(QStringLiteral("report"), at(0, 9));
    report.title = QStringLiteral("写周报并发给王经理");
    place(report);
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::todayTasks);
    show();
    window->requestActivate();
    test::settle(*window);
    QQuickItem* status = find(QStringLiteral("status:report"));
    ASSERT_TRUE(status);
    status->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Tab);
    QQuickItem* header = window->activeFocusItem();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->objectName().toStdString(), "cardHeader:report");
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(header);
    ASSERT_TRUE(readable);
    EXPECT_EQ(readable->role(), QAccessible::Button);
    EXPECT_EQ(readable->text(QAccessible::Name).toStdString(), report.title.toStdString());
    EXPECT_TRUE(readable->state().focusable);
    EXPECT_TRUE(readable->state().focused);
    const auto expanded = [&] { return model->dayList()->expandedItemId() == QStringLiteral("report"); };
    ASSERT_FALSE(expanded());
    for (const int code : {int(Qt::Key_Space), int(Qt::Key_Return), int(Qt::Key_Enter), 0}) {
        SCOPED_TRACE(code);
        const bool before = expanded();
        if (code != 0) {
            key(code);
        } else {
            ASSERT_TRUE(readable->actionInterface());
            readable->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        test::settle(*window);
        EXPECT_NE(expanded(), before);
        EXPECT_TRUE(header->hasActiveFocus()) << "the focus stays on the header";
        if (code == Qt::Key_Space)
            check(QStringLiteral("card_header_focused_open"));
    }
}

// The item editor as it first opens over the plan in the main window at 1200 × 800, the default
// 800 × 600 and the least 680 × 520 (the plan's room right of the sidebar): each row of its
// schedule below the one before, every text as tall as its lines, and each segment track on one
// line (a track a fraction of a pixel narrower than its segments wrapped the last one; a narrow
// sheet wrapped "Routine | Review"). Read on the first layout, with no resize to repair it.
TEST_F(PlanScreensTest, TheEditorsScheduleRowsDoNotOverlapOnTheFirstLayout)
{
    for (const auto& [run, windowWidth, windowHeight] :
         {std::tuple{"zh", 1200, 800}, std::tuple{"en", 1200, 800}, std::tuple{"zh", 800, 600}, std::tuple{"en", 800, 600},
          std::tuple{"zh", 680, 520}, std::tuple{"en", 680, 520}}) {
        SCOPED_TRACE(std::string(run) + " " + std::to_string(windowWidth));
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        makeModel();
        router.navigate(Page::calendar);
        model->calendar()->setMode(QStringLiteral("day"));
        TimelineItem report = item(QStringLiteral("report"), at(0, 9));
        report.title = t("写周报并发给王经理", "Write the weekly report for Manager Wang");
        report.subtasks = QList<SubTask>();
        for (const auto& [id, zh, en] : {std::tuple{"s1", "列出报告要覆盖的章节", "List what the report must cover"},
                                         std::tuple{"s2", "交给外部 Agent 起草初稿", "Draft the report with an agent"},
                                         std::tuple{"s3", "逐条核对数据与笔记", "Check figures against the notes"}}) {
            SubTask step;
            step.id = QString::fromLatin1(id);
            step.title = t(zh, en);
            report.subtasks->append(step);
        }
        place(report);
        show();
        window->resize(windowWidth - 245, windowHeight);
        root->setSize(window->size());
        test::settle(*window);
        model->dayList()->openEditor(QStringLiteral("report"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorReminder")) != nullptr; }));
        check(QStringLiteral("editor_first_layout_%1").arg(windowWidth));
        const auto rect = [&](const QString& name) {
            QQuickItem* shown = find(name);
            return shown ? shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height())) : QRectF();
        };
        const QString rows[] = {QStringLiteral("editorTitle"), QStringLiteral("editorDate"), QStringLiteral("editorMinutes"),
                                QStringLiteral("editorReminder")};
        for (int i = 1; i < 4; ++i)
            EXPECT_LE(rect(rows[i - 1]).bottom(), rect(rows[i]).top() + 0.5)
                << rows[i].toStdString() << " overlaps " << rows[i - 1].toStdString();
        PlanItemEditorModel& editor = *model->editor();
        const std::pair<QString, QVariantList> tracks[] = {{QStringLiteral("category"), editor.categoryChoices()},
                                                           {QStringLiteral("status"), editor.statusChoices()},
                                                           {QStringLiteral("priority"), editor.levelChoices()},
                                                           {QStringLiteral("energy"), editor.levelChoices()}};
        for (const auto& [track, choices] : tracks) {
            const QRectF first = rect(track + u':' + choices.first().toMap().value(QStringLiteral("value")).toString());
            ASSERT_FALSE(first.isEmpty()) << track.toStdString();
            for (const QVariant& choice : choices) {
                const QString segment = track + u':' + choice.toMap().value(QStringLiteral("value")).toString();
                EXPECT_EQ(rect(segment).top(), first.top()) << segment.toStdString() << " wrapped below its track's first line";
            }
        }
        for (const QString& fault : test::textsOffTheirLines(find(QStringLiteral("editorScroll"))))
            ADD_FAILURE() << fault.toStdString();
        // The tracks scrolled into view, for a person to look at.
        QQuickItem* scroller = find(QStringLiteral("editorScroll"));
        QQuickItem* category = find(QStringLiteral("category:deepWork"));
        ASSERT_TRUE(scroller && category);
        scroller->setProperty("contentY", category->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF()).y() - 60);
        check(QStringLiteral("editor_attributes_%1").arg(windowWidth));
        // A notice over the plan (a failed model request) takes height from the open editor: its
        // rows lay themselves out again where they are, nothing drawn over another.
        QQuickItem* stepsText = nullptr;
        for (QQuickItem* shown : test::visibleItems(*window))
            if (shown->property("text").toString() == report.subtasks->constFirst().title && shown->inherits("QQuickText"))
                stepsText = shown;
        ASSERT_TRUE(stepsText);
        scroller->setProperty("contentY", stepsText->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF()).y() - 60);
        test::settle(*window);
        window->resize(windowWidth - 245, windowHeight - 48);
        root->setSize(window->size());
        test::settle(*window);
        check(QStringLiteral("editor_steps_after_notice_%1").arg(windowWidth));
        for (const QString& fault : test::overlappingTexts(find(QStringLiteral("editorScroll"))))
            ADD_FAILURE() << fault.toStdString();
        for (const char* id : {"s1", "s2", "s3"}) {
            QQuickItem* toggle = find(QStringLiteral("editorStepToggle:") + QString::fromLatin1(id));
            ASSERT_TRUE(toggle) << id;
            const QRectF box = toggle->mapRectToScene(QRectF(0, 0, toggle->width(), toggle->height()));
            const QRectF row = toggle->parentItem()->mapRectToScene(QRectF(0, 0, toggle->parentItem()->width(), toggle->parentItem()->height()));
            EXPECT_TRUE(row.contains(box)) << id << " lies outside its row";
        }
        window->resize(windowWidth - 245, windowHeight);
        root->setSize(window->size());
        model->editor()->cancel();
        hide();
        timeline().removeStoredItem(QStringLiteral("report"));
    }
}

// Tab through the tasks page at the default and the least window size: every control the focus
// lands on inside the today-tasks list, the calendar's day, week and month boards or the item
// editor is scrolled into view (it went below the visible area, or past the window's side on the
// week board).
TEST_F(PlanScreensTest, TabKeepsTheFocusedControlInViewOnTheTasksPage)
{
    for (const auto& [run, windowWidth, windowHeight] : {std::tuple{"zh", 800, 600}, std::tuple{"en", 800, 600},
                                                        std::tuple{"zh", 680, 520}, std::tuple{"en", 680, 520}}) {
        SCOPED_TRACE(std::string(run) + " " + std::to_string(windowWidth));
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        for (int h = 8; h < 20; ++h) {
            TimelineItem entry = item(QStringLiteral("item-%1").arg(h), at(0, h));
            entry.title = t("写周报并发给王经理", "Write the weekly report for Manager Wang") + QStringLiteral(" %1").arg(h);
            place(entry);
        }
        // Later in the week, in the week board's columns off to the right at the least width.
        for (int day = 3; day < 6; ++day) {
            TimelineItem entry = item(QStringLiteral("later-%1").arg(day), at(day, 10));
            entry.title = t("和财务对口径", "Agree the figures with finance");
            place(entry);
        }
        makeModel();
        router.navigate(Page::tasks);
        const auto tabThrough = [&](const char* where, const QString& listName, QQuickItem* first) {
            SCOPED_TRACE(where);
            ASSERT_TRUE(first);
            first->forceActiveFocus(Qt::TabFocusReason);
            int inside = 0;
            for (int i = 0; i < 48; ++i) {
                key(Qt::Key_Tab);
                test::settle(*window);
                QQuickItem* list = find(listName);
                QQuickItem* focused = window->activeFocusItem();
                ASSERT_TRUE(list && focused);
                if (!list->isAncestorOf(focused))
                    continue;
                ++inside;
                const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()))
                                         .intersected(QRectF(0, 0, window->width(), window->height()));
                const QRectF at = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
                const auto spans = [](const QRectF& r) {
                    return QStringLiteral("x %1-%2, y %3-%4").arg(r.left()).arg(r.right()).arg(r.top()).arg(r.bottom()).toStdString();
                };
                EXPECT_TRUE(shown.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at))
                    << focused->objectName().toStdString() << " at " << spans(at) << " of a view at " << spans(shown);
            }
            EXPECT_GT(inside, 10);
        };

        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        window->resize(windowWidth - 245, windowHeight);
        root->setSize(window->size());
        window->requestActivate();
        test::settle(*window);
        tabThrough("today", QStringLiteral("dayRows"), find(QStringLiteral("status:item-8")));

        router.switchTasksSubmodule(Submodule::calendar);
        for (const auto& [mode, list, first] : {std::tuple{"day", "dayBoardRows", "dayBoardAdd"},
                                                std::tuple{"week", "weekBody", "calendarToday"},
                                                std::tuple{"month", "monthScroll", "calendarToday"}}) {
            model->calendar()->setMode(QString::fromLatin1(mode));
            test::settle(*window);
            tabThrough(mode, QString::fromLatin1(list), find(QString::fromLatin1(first)));
        }

        model->dayList()->openEditor(QStringLiteral("item-8"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorTitle")) != nullptr; }));
        test::settle(*window);
        tabThrough("editor", QStringLiteral("editorScroll"), find(QStringLiteral("editorTitle")));
        model->editor()->cancel();
        hide();
    }
}

// The item editor's text fields are read out by their labels in both languages: assistive
// technology finds no field of it without a name.
TEST_F(PlanScreensTest, TheEditorsFieldsAreReadOutByTheirLabels)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        TimelineItem entry = item(QStringLiteral("report"), at(0, 9));
        entry.title = t("写周报并发给王经理", "Write the weekly report for Manager Wang");
        place(entry);
        makeModel();
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        model->dayList()->openEditor(QStringLiteral("report"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorTitle")) != nullptr; }));
        test::settle(*window);
        for (const auto& [name, label] : {std::pair{"editorTitle", "任务名称"}, std::pair{"editorDate", "开始日期"},
                                          std::pair{"editorTime", "开始时刻"}, std::pair{"editorMinutes", "预计时长"},
                                          std::pair{"editorNewStep", "添加子任务"}, std::pair{"editorDeliverable", "完成标准"}}) {
            QQuickItem* field = find(QString::fromLatin1(name));
            ASSERT_TRUE(field) << name;
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(field);
            EXPECT_EQ((element ? element->text(QAccessible::Name) : QString()).toStdString(),
                      L10n::string(QString::fromUtf8(label)).toStdString()) << name;
        }
        QQuickItem* editor = find(QStringLiteral("editorScroll"));
        ASSERT_TRUE(editor);
        EXPECT_EQ(test::namelessFields(editor).join(u',').toStdString(), "");
        model->editor()->cancel();
        hide();
    }
}

// Today's Tasks scrolled to its end with its last card open at the least window size: a task added
// from the add-task sheet makes the list anew with a row more. The rows shown stay where they were,
// whatever the focus lands on when the sheet closes is drawn in the list's view, and nothing is
// logged: the list's keeper moved the view, heard its own move and went round until the script's
// stack ran out.
TEST_F(PlanScreensTest, ATaskAddedAtTheEndOfTodaysTasksKeepsTheRowsShown)
{
    test::QmlWarnings qmlWarnings;
    state->settings().setApiKey(QStringLiteral("sk-test"));
    for (const auto& [run, tasks] : {std::pair{"zh", 4}, std::pair{"en", 4}, std::pair{"zh", 11}, std::pair{"en", 11}}) {
        SCOPED_TRACE(std::string(run) + " " + std::to_string(tasks));
        beginRunIn(run);
        for (int i = 0; i < tasks; ++i)
            place(item(QStringLiteral("t-%1").arg(i), at(0, 8 + i)));
        server.setRoute("POST", test::kChatPath, test::answer(QStringLiteral(
            R"({"title":"added","detail":null,"scheduledDate":"%1","estimatedMinutes":30,"category":"communication","hasExplicitTime":true})")
                                                                .arg(at(0, 21).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))));
        makeModel();
        model->dayList()->toggleExpanded(QStringLiteral("t-%1").arg(tasks - 1));
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        window->resize(680 - 245, 520);
        root->setSize(window->size());
        test::settle(*window);
        QQuickItem* list = find(QStringLiteral("dayRows"));
        ASSERT_TRUE(list);
        for (int i = 0; i < 4; ++i) {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            test::settle(*window);
        }
        qmlWarnings.take();
        // The rows whose tops the list shows, by where they lie in the window.
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const auto places = [&] {
            std::map<std::string, qreal> found = test::placesByName(*window, {QStringLiteral("row:")});
            std::erase_if(found, [&](const auto& place) { return place.second < shown.top() || place.second >= shown.bottom(); });
            return found;
        };
        const std::map<std::string, qreal> before = places();
        ASSERT_GE(before.size(), 3u) << ::testing::PrintToString(before);
        QMetaObject::invokeMethod(find(QStringLiteral("plusButton")), "clicked");
        ASSERT_TRUE(model->dayList()->showAddTaskSheet());
        test::settle(*window);
        QQuickItem* input = find(QStringLiteral("addTaskInput"));
        ASSERT_TRUE(input);
        input->setProperty("text", t("晚上九点复盘", "Review at 9pm"));
        QMetaObject::invokeMethod(input, "textEdited");
        key(Qt::Key_Return);
        ASSERT_TRUE(test::spinUntil([&] { return !model->dayList()->showAddTaskSheet() || !model->dayList()->inputError().isEmpty(); }));
        ASSERT_EQ(model->dayList()->inputError().toStdString(), "");
        test::settle(*window);
        test::settle(*window);
        EXPECT_EQ(test::stillShown(places(), before), before);
        EXPECT_EQ(test::focusOutOfSight(*window, *list).toStdString(), "");
        EXPECT_EQ(qmlWarnings.take().join(u'\n').toStdString(), "");
        hide();
    }
}

// At the default and the least window size, in both languages: a task group block on the day keeps
// the gap to the card after it that cards keep between them, and the recycle bin's undo toast over
// the calendar's day board, after a delete from the editor with the board scrolled to its end,
// stands apart from the board's cards.
TEST_F(PlanScreensTest, AGroupKeepsItsGapAndTheUndoToastStandsApartFromTheDayBoard)
{
    for (const auto& [run, windowWidth, windowHeight] : {std::tuple{"zh", 800, 600}, std::tuple{"en", 800, 600},
                                                        std::tuple{"zh", 680, 520}, std::tuple{"en", 680, 520}}) {
        SCOPED_TRACE(std::string(run) + " " + std::to_string(windowWidth));
        beginRunIn(run);
        for (const auto& [id, hour, zh, en] : {std::tuple{"report", 9, "写周报并发给王经理", "Write the weekly report for Manager Wang"},
                                               std::tuple{"call", 11, "给供应商回电话", "Call the supplier back"},
                                               std::tuple{"slides", 14, "准备复盘幻灯片", "Prepare the review slides"},
                                               std::tuple{"notes", 16, "整理会议纪要", "Tidy the meeting notes"},
                                               std::tuple{"mail", 17, "回复客户邮件", "Answer the customer's mail"}}) {
            TimelineItem entry = item(QString::fromLatin1(id), at(0, hour));
            entry.title = t(zh, en);
            entry.estimatedMinutes = 30;
            place(entry);
        }
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = QStringLiteral("r");
        receipt.sourceKey = QStringLiteral("manual");
        receipt.createdAt = clock.now();
        sessions().historyOrganizerArchive()->persist(
            receipt, {TaskGroupRecord(QStringLiteral("g"), t("季度复盘", "Quarter review"), {"slides", "notes"},
                                      TaskGroupRecord::Source::model, clock.now(), clock.now())},
            {});
        sessions().reloadTaskGroups();
        makeModel();
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        window->resize(windowWidth - 245, windowHeight);
        root->setSize(window->size());
        const auto rect = [&](const QString& name) {
            QQuickItem* shown = find(name);
            return shown ? shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height())) : QRectF();
        };
        for (const bool expanded : {false, true}) {
            if (expanded)
                model->dayList()->toggleGroup(QStringLiteral("g"));
            QQuickItem* rows = find(QStringLiteral("dayRows"));
            ASSERT_TRUE(rows);
            rows->setProperty("contentY", rect(QStringLiteral("group:g")).top() - rect(QStringLiteral("dayRows")).top()
                                              + rows->property("contentY").toReal() - 60);
            check(QStringLiteral("group_gap_%1_%2").arg(windowWidth).arg(expanded ? "open" : "closed"));
            const QRectF group = rect(QStringLiteral("group:g"));
            const QRectF next = rect(QStringLiteral("cardHeader:mail"));
            ASSERT_FALSE(group.isEmpty() || next.isEmpty());
            const qreal between = rect(QStringLiteral("cardHeader:call")).top() - rect(QStringLiteral("cardHeader:report")).bottom();
            EXPECT_GE(next.top() - group.bottom(), std::min<qreal>(between, 8)) << "a card right under the group";
        }

        router.switchTasksSubmodule(Submodule::calendar);
        model->calendar()->setMode(QStringLiteral("day"));
        test::settle(*window);
        QQuickItem* board = find(QStringLiteral("dayBoardRows"));
        ASSERT_TRUE(board);
        QMetaObject::invokeMethod(board, "positionViewAtEnd");
        test::settle(*window);
        QMetaObject::invokeMethod(find(QStringLiteral("dayCardOpen:notes")), "clicked");
        ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorDelete")) != nullptr; }));
        QMetaObject::invokeMethod(find(QStringLiteral("editorDelete")), "clicked");
        QMetaObject::invokeMethod(find(QStringLiteral("editorDeleteConfirm")), "clicked");
        ASSERT_TRUE(find(QStringLiteral("undoDelete")));
        check(QStringLiteral("day_deleted_%1").arg(windowWidth));
        const QRectF toast = rect(QStringLiteral("deleteNotice"));
        const QRectF shownBoard = rect(QStringLiteral("dayBoardRows"));
        EXPECT_GE(shownBoard.top() - toast.bottom(), 8) << "the board's cards run on under the toast";
        hide();
    }
}

// The delete toast comes with a delete's reply and goes by itself, above the calendar's board:
// under a pointer resting on a card the board keeps its place, and takes its new one once the
// pointer moves away.
TEST_F(PlanScreensTest, TheDeleteToastComingOrGoingMovesNoCardUnderARestingPointer)
{
    // The item deleted is another day's: the board shown changes by the toast alone.
    for (const auto& [id, day, hour] : {std::tuple{"report", 0, 9}, std::tuple{"call", 0, 11}, std::tuple{"notes", 1, 16}}) {
        TimelineItem entry = item(QString::fromLatin1(id), at(day, hour));
        entry.estimatedMinutes = 30;
        place(entry);
    }
    makeModel();
    router.navigate(Page::calendar);
    model->calendar()->setMode(QStringLiteral("day"));
    show();
    test::settle(*window);
    const struct {
        const char* what;
        std::function<void()> act;
    } steps[] = {
        {"a delete's reply brings the toast", [&] { model->dayList()->deleteItem(QStringLiteral("notes")); }},
        {"the toast goes by itself", [&] { model->dayList()->dismissDeleteNotice(); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        expectStillUnderARestingPointer(QStringLiteral("dayCardOpen:call"), step.act, "the card moved under the pointer",
                                        "the board never took its place under the toast");
    }
}

// Above Today's Tasks the accept notice comes with a reply and goes when its time is up, and a
// dispatch's line comes and goes with the hand-off's replies: under a pointer resting on a row the
// rows keep their place, and take the new one once the pointer moves away; a failure shows at
// once. In either language.
TEST_F(PlanScreensTest, TheTasksPagesNoticesComingOrGoingMoveNoRowUnderARestingPointer)
{
    for (const char* run : {"zh", "en"}) {
        SCOPED_TRACE(run);
        language = QString::fromLatin1(run);
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
        for (const auto& [id, hour] : {std::pair{"report", 9}, std::pair{"call", 11}, std::pair{"notes", 16}})
            place(item(QString::fromLatin1(id), at(0, hour)));
        makeModel();
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        test::settle(*window);
        const struct {
            const char* what;
            std::function<void()> act;
            bool failure = false;
        } steps[] = {
            {"an accept's reply brings its notice",
             [&] { model->showAcceptNotice({t("「写周报」今天已经有这条了，日历上没有重复添加。", "“Weekly report” is already on today's plan."), false}); }},
            {"the notice's time runs out",
             [&] {
                 clock.advance(PlanHomeModel::acceptNoticeLifetime);
                 ASSERT_TRUE(test::spinUntil([&] { return !model->hasAcceptNotice(); }));
             }},
            {"a hand-off's reply says it did not go out",
             [&] {
                 PlanHomeModel::DispatchNotice notice;
                 notice.text = t("没有派发出去", "It was not sent");
                 notice.isError = true;
                 model->setDispatchNotice(notice);
             },
             true},
            {"the line is cleared by the next hand-off", [&] { model->setDispatchNotice(std::nullopt); }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            expectStillUnderARestingPointer(QStringLiteral("row:call"), step.act, "the row moved under the pointer",
                                            "the rows never took their place under the notice", step.failure);
        }
    }
}

// A plan in long use has thousands of open items ahead: the today-tasks tab makes only the rows in
// view, and keeps the reading position when a row leaves the list.
TEST_F(PlanScreensTest, TodayTasksMakeOnlyTheRowsInView)
{
    for (int i = 0; i < 400; ++i)
        place(item(QStringLiteral("ahead-%1").arg(i), at(1 + i % 5, 8 + i % 10, i % 60)));
    makeModel();
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::todayTasks);
    show();
    const auto madeRows = [&] {
        int count = 0;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* candidate = pending.takeFirst();
            count += candidate->objectName().startsWith(QLatin1String("row:")) ? 1 : 0;
            pending += candidate->childItems();
        }
        return count;
    };
    ASSERT_TRUE(find(QStringLiteral("dayRows")));
    EXPECT_GT(madeRows(), 0);
    EXPECT_LT(madeRows(), 60);

    QQuickItem* list = find(QStringLiteral("dayRows"));
    list->setProperty("contentY", 3000);
    test::settle(*window);
    // The reading position is where the rows in view lie in the window (the list's own
    // coordinates move as it guesses the heights of rows it has not made).
    const auto shownRows = [&] {
        std::map<QString, qreal> found;
        const QRectF shown = list->mapRectToScene(list->boundingRect());
        for (QQuickItem* row : test::visibleItems(*window)) {
            if (row->objectName().startsWith(QLatin1String("row:")) && row->mapRectToScene(row->boundingRect()).intersects(shown))
                found[row->objectName()] = row->mapToScene(QPointF()).y();
        }
        return found;
    };
    const std::map<QString, qreal> before = shownRows();
    ASSERT_FALSE(before.empty());
    timeline().removeStoredItem(QStringLiteral("ahead-399"));
    ASSERT_TRUE(test::spinUntil([&] { return model->dayList()->weekAheadItems().size() == 399; }));
    test::settle(*window);
    EXPECT_EQ(shownRows(), before);
}

// A row on show follows its item through a rename, a new time and completion, and the list follows
// an item that moves between today and the days ahead or leaves the open items ahead.
TEST_F(PlanScreensTest, TodayTasksRowsFollowTheirItems)
{
    place(item(QStringLiteral("today-a"), at(0, 11)));
    place(item(QStringLiteral("today-b"), at(0, 15)));
    for (int i = 0; i < 3; ++i)
        place(item(QStringLiteral("ahead-%1").arg(i), at(1 + i, 9)));
    makeModel();
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::todayTasks);
    show();
    // Tall enough that every row is made.
    window->resize(1000, 1600);
    root->setSize(window->size());
    // The rows' own complaints (a value they could not show) while the list follows.
    static QStringList rowWarnings;
    rowWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QLatin1String("TimelineRow.qml")))
            rowWarnings.append(text);
    });
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    const auto edit = [&](const char* id, const std::function<void(TimelineItem&)>& change) {
        return [this, id, change] {
            TimelineItem item = *timeline().storedItem(QString::fromLatin1(id));
            change(item);
            timeline().updateItem(item);
        };
    };
    const auto rename = [&](const char* id, const char* title) {
        return edit(id, [title](TimelineItem& item) { item.title = QString::fromUtf8(title); });
    };
    const auto move = [&](const char* id, int day, int hour) {
        return edit(id, [this, day, hour](TimelineItem& item) { item.scheduledDate = at(day, hour); });
    };
    const auto complete = [&](const char* id) {
        return [this, id] { timeline().toggleItemDone(QString::fromLatin1(id)); };
    };
    const struct {
        const char* what;
        std::function<void()> change;
        QStringList today;
        QStringList ahead;
    } steps[] = {
        {"rename a today row", rename("today-a", "Renamed today"), {"today-a", "today-b"},
         {"ahead-0", "ahead-1", "ahead-2"}},
        {"rename an ahead row", rename("ahead-0", "Renamed ahead"), {"today-a", "today-b"},
         {"ahead-0", "ahead-1", "ahead-2"}},
        {"complete a today row", complete("today-b"), {"today-a", "today-b"}, {"ahead-0", "ahead-1", "ahead-2"}},
        {"move a today row later in the day", move("today-a", 0, 16), {"today-b", "today-a"},
         {"ahead-0", "ahead-1", "ahead-2"}},
        {"move an ahead row further ahead", move("ahead-0", 4, 9), {"today-b", "today-a"},
         {"ahead-1", "ahead-2", "ahead-0"}},
        {"complete an ahead row", complete("ahead-1"), {"today-b", "today-a"}, {"ahead-2", "ahead-0"}},
        {"move an ahead row to today", move("ahead-2", 0, 17), {"today-b", "today-a", "ahead-2"}, {"ahead-0"}},
        {"move a today row ahead", move("today-a", 2, 10), {"today-b", "ahead-2"}, {"today-a", "ahead-0"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        test::settle(*window);
        // The rows the list made, by their place in it: today's first, then those ahead.
        QMap<int, QQuickItem*> made;
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* candidate = pending.takeFirst();
            if (candidate->objectName().startsWith(QLatin1String("row:")) && candidate->parentItem()->property("index").isValid())
                made.insert(candidate->parentItem()->property("index").toInt(), candidate);
            pending += candidate->childItems();
        }
        QStringList today;
        QStringList ahead;
        for (QQuickItem* row : std::as_const(made)) {
            const QVariantMap shown = row->property("item").toMap();
            const QString id = shown.value(QStringLiteral("id")).toString();
            (row->parentItem()->property("later").toBool() ? ahead : today).append(id);
            const std::optional<TimelineItem> stored = timeline().storedItem(id);
            ASSERT_TRUE(stored) << id.toStdString();
            EXPECT_EQ(shown.value(QStringLiteral("title")).toString(), stored->title) << id.toStdString();
            EXPECT_EQ(shown.value(QStringLiteral("time")).toString(),
                      stored->scheduledDate.toTimeZone(zone).toString(QStringLiteral("HH:mm")))
                << id.toStdString();
            EXPECT_EQ(shown.value(QStringLiteral("done")).toBool(), stored->status == TimelineItemStatus::done)
                << id.toStdString();
        }
        EXPECT_EQ(today, step.today);
        EXPECT_EQ(ahead, step.ahead);
        EXPECT_EQ(rowWarnings, QStringList());
        rowWarnings.clear();
    }
}

// The task desk's four counts follow the plan: a task done moves one from the open counts to "已完成".
// The counts' cells were made again with each change right in a Qt Quick layout, which keeps the
// cells it lost until its next pass; so the change is followed by what happens when a resize comes
// in before the window's next frame: the freed cells are deleted first, as the event loop deletes
// them, and the window is resized at once.
TEST_F(PlanScreensTest, TheTaskDeskShowsTheNewCountsWhenAResizeFollowsAPlanChange)
{
    place(item(QStringLiteral("today-a"), at(0, 11)));
    place(item(QStringLiteral("today-b"), at(0, 15)));
    makeModel();
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::todayTasks);
    show();
    ASSERT_TRUE(find(QStringLiteral("taskDesk")));
    test::settle(*window);
    // The count over the label "已完成".
    const auto doneShown = [&] {
        const QQuickItem* desk = find(QStringLiteral("taskDesk"));
        for (QQuickItem* label : test::visibleItems(*window)) {
            if (desk && desk->isAncestorOf(label) && label->property("text").toString() == L10n::string(QStringLiteral("已完成")))
                return label->parentItem()->childItems().first()->property("text").toString();
        }
        return QString();
    };
    ASSERT_EQ(doneShown(), QStringLiteral("0"));

    timeline().toggleItemDone(QStringLiteral("today-a"));
    ASSERT_EQ(model->doneCount(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->resize(1000 - 37, 720);
    root->setSize(window->size());
    test::settle(*window);
    EXPECT_EQ(doneShown(), QStringLiteral("1"));
}

// A sub-step taken away in the editor frees its row. A Qt Quick layout keeps the rows it lost
// until its next pass, so the removal is followed by what happens when a resize comes in before
// the window's next frame: the freed row is deleted first, as the event loop deletes it, and the
// window is resized at once. The editor then lays out and shows only the steps there are.
TEST_F(PlanScreensTest, TheEditorLaysOutOnlyLiveStepsWhenAResizeFollowsARemoval)
{
    makeModel();
    router.navigate(Page::calendar);
    model->calendar()->setMode(QStringLiteral("day"));
    TimelineItem report = item(QStringLiteral("report"), at(0, 9));
    report.subtasks = QList<SubTask>();
    for (const char* id : {"s1", "s2", "s3"}) {
        SubTask step;
        step.id = QString::fromLatin1(id);
        step.title = QString::fromLatin1(id);
        report.subtasks->append(step);
    }
    place(report);
    show();
    // At the least window, where the editor takes the window's width.
    window->resize(680 - 245, 520);
    root->setSize(window->size());
    test::settle(*window);
    model->dayList()->openEditor(QStringLiteral("report"));
    ASSERT_TRUE(test::spinUntil([&] { return find(QStringLiteral("editorStepRemove:s2")) != nullptr; }));
    test::settle(*window);
    QMetaObject::invokeMethod(find(QStringLiteral("editorStepRemove:s2")), "clicked");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->resize(680 - 245 - 37, 520);
    root->setSize(window->size());
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("editorStepToggle:s1")));
    EXPECT_FALSE(find(QStringLiteral("editorStepToggle:s2")));
    EXPECT_TRUE(find(QStringLiteral("editorStepToggle:s3")));
}

// A double-click on a sub-step's remove takes away that step only, on the Today's Tasks card and in
// the editor: the next step, which moves up under the pointer, stays. A check flips on each click:
// a step's, which the card's steps make afresh as it turns over, as the task's own done circle,
// whose name follows its state.
TEST_F(PlanScreensTest, ADoubleClickOnAStepsRemoveTakesAwayThatStepOnly)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    const struct {
        const char* what;
        bool inEditor;
        const char* control;
        // What lies under the pointer once the first click is done.
        const char* underAfterFirst;
        QStringList left;
        // Whether the first click ticks the first step, or the task, that the second one unticks.
        bool ticksStep = false;
        bool ticksTask = false;
    } cases[] = {
        {"Today's Tasks, a step's remove", false, "stepRemove:alpha", "stepRemove:beta", {"Beta", "Gamma"}},
        {"Today's Tasks, a step's check", false, "stepToggle:alpha", "stepToggle:alpha", {"Alpha", "Beta", "Gamma"},
         true},
        {"Today's Tasks, the task's done circle", false, "status:report", "status:report", {"Alpha", "Beta", "Gamma"},
         false, true},
        {"the editor, a step's remove", true, "editorStepRemove:alpha", "editorStepRemove:beta", {"Beta", "Gamma"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        beginRunIn("en");
        TimelineItem report = item(QStringLiteral("report"), at(0, 11));
        report.subtasks = QList<SubTask>();
        for (const char* title : {"Alpha", "Beta", "Gamma"}) {
            SubTask step;
            step.id = QString::fromLatin1(title).toLower();
            step.title = QString::fromLatin1(title);
            report.subtasks->append(step);
        }
        place(report);
        makeModel();
        if (c.inEditor) {
            router.navigate(Page::calendar);
            model->calendar()->setMode(QStringLiteral("day"));
        } else {
            router.navigate(Page::tasks);
            router.switchTasksSubmodule(Submodule::todayTasks);
        }
        show();
        // Tall enough that the editor shows its steps without scrolling.
        window->resize(1000, 1400);
        root->setSize(window->size());
        test::settle(*window);
        if (c.inEditor)
            model->dayList()->openEditor(QStringLiteral("report"));
        else
            model->dayList()->toggleExpanded(QStringLiteral("report"));
        ASSERT_TRUE(test::spinUntil([&] { return find(QString::fromLatin1(c.control)) != nullptr; }));
        // Once the card or the editor has come to rest where it opens.
        QPointF at;
        ASSERT_TRUE(test::spinUntil([&] {
            const QPointF before = test::sceneCentre(*find(QString::fromLatin1(c.control)));
            test::settle(*window);
            at = test::sceneCentre(*find(QString::fromLatin1(c.control)));
            return at == before && test::namedItemUnder(*window, QString::fromLatin1(c.control), at);
        }));
        const auto ticked = [&] {
            const std::optional<TimelineItem> stored = timeline().storedItem(QStringLiteral("report"));
            return std::pair{stored && stored->subtasks && stored->subtasks->constFirst().isDone,
                             stored && stored->status == TimelineItemStatus::done};
        };
        test::doubleClickAt(*window, at, inputTime, [&] {
            test::settle(*window);
            EXPECT_TRUE(test::comesUnder(*window, QString::fromLatin1(c.underAfterFirst), at))
                << test::namesUnder(*window, at).toStdString();
            if (!c.inEditor) {
                EXPECT_EQ(ticked(), std::pair(c.ticksStep, c.ticksTask)) << "after the first click";
            }
        });
        EXPECT_EQ(ticked(), std::pair(false, false));
        // The editor keeps its edits until "保存".
        if (c.inEditor)
            QMetaObject::invokeMethod(find(QStringLiteral("editorSave")), "clicked");
        const std::optional<TimelineItem> stored = timeline().storedItem(QStringLiteral("report"));
        ASSERT_TRUE(stored && stored->subtasks);
        QStringList left;
        for (const SubTask& step : *stored->subtasks)
            left.append(step.title);
        EXPECT_EQ(left.join(u'|'), c.left.join(u'|'));
        hide();
    }
}

// A double-click on a task group's "解散" dissolves the group and does nothing more: its members'
// rows take the block's place under the pointer, and the second click opens none of them.
TEST_F(PlanScreensTest, ADoubleClickOnAGroupsDissolveDissolvesItAndOpensNothing)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    beginRunIn("zh");
    for (const auto& [id, hour] : {std::pair{"a", 9}, {"b", 10}, {"c", 11}})
        place(item(QString::fromLatin1(id), at(0, hour)));
    TaskReconciliationReceipt receipt;
    receipt.receiptKey = QStringLiteral("r");
    receipt.sourceKey = QStringLiteral("manual");
    receipt.createdAt = clock.now();
    sessions().historyOrganizerArchive()->persist(
        receipt, {TaskGroupRecord(QStringLiteral("g"), QStringLiteral("复盘"), {"a", "b"}, TaskGroupRecord::Source::model,
                                  clock.now(), clock.now())},
        {});
    sessions().reloadTaskGroups();
    makeModel();
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::todayTasks);
    show();
    test::settle(*window);
    const QQuickItem* dissolve = find(QStringLiteral("groupDissolve"));
    ASSERT_TRUE(dissolve);
    // The header's buttons are read with their group: each group on the day has them.
    for (const auto& [name, read] : {std::pair{"groupRename", "重命名：任务组 · 复盘"}, std::pair{"groupDissolve", "解散：任务组 · 复盘"}}) {
        QQuickItem* button = find(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(readable) << name;
        EXPECT_EQ(readable->text(QAccessible::Name).toStdString(), read) << name;
    }
    const QPointF where = test::sceneCentre(*dissolve);
    test::doubleClickAt(*window, where, inputTime);
    EXPECT_TRUE(model->dayList()->groups().isEmpty());
    for (const QVariant& row : model->dayList()->rows())
        EXPECT_FALSE(row.toMap().value(QStringLiteral("expanded")).toBool()) << row.toMap().value(QStringLiteral("id")).toString().toStdString();
    EXPECT_FALSE(model->editor()->isOpen());
    EXPECT_EQ(model->dayList()->rows().size(), 3);
}

// A double-click on the add-task sheet's close closes it and does nothing more, at the window's
// default size in English and its least in Chinese: the second press lands on the page the sheet
// covered, on a task's card, and no card folds or unfolds, no editor opens, the sheet stays closed.
TEST_F(PlanScreensTest, ADoubleClickOnASheetsCloseReachesNothingUnderTheSheet)
{
    const DoubleClickGuard guard;
    int inputTime = 0;
    for (const auto& [run, width, height] : {std::tuple{"en", 800, 600}, std::tuple{"zh", 680, 544}}) {
        SCOPED_TRACE(run);
        beginRunIn(run);
        for (int hour = 8; hour < 16; ++hour)
            place(item(QStringLiteral("t-%1").arg(hour), at(0, hour)));
        makeModel();
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::todayTasks);
        show();
        window->resize(width - 245, height);
        root->setSize(window->size());
        model->dayList()->toggleExpanded(QStringLiteral("t-8"));
        test::settle(*window);
        const auto expanded = [&] {
            QStringList ids;
            for (const QVariant& row : model->dayList()->rows()) {
                if (row.toMap().value(QStringLiteral("expanded")).toBool())
                    ids.append(row.toMap().value(QStringLiteral("id")).toString());
            }
            return ids.join(u',');
        };
        ASSERT_EQ(expanded(), QStringLiteral("t-8"));
        model->dayList()->setShowAddTaskSheet(true);
        QQuickItem* close = nullptr;
        ASSERT_TRUE(test::spinUntil([&] { return (close = find(QStringLiteral("addTaskClose"))) != nullptr; }));
        test::settle(*window);
        const QPointF where = test::sceneCentre(*close);
        // Every button of the page, to see that none of them is pressed.
        std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> pressed;
        test::doubleClickAt(*window, where, inputTime, [&] {
            EXPECT_TRUE(test::spinUntil([&] { return !find(QStringLiteral("addTaskClose")); }));
            test::settle(*window);
            EXPECT_FALSE(test::namesUnder(*window, where).isEmpty()) << "the sheet covered nothing";
            for (QQuickItem* shown : test::visibleItems(*window)) {
                if (shown->metaObject()->indexOfSignal("pressed()") >= 0)
                    pressed.emplace_back(shown->objectName(), std::make_unique<QSignalSpy>(shown, SIGNAL(pressed())));
            }
        });
        for (const auto& [name, spy] : pressed)
            EXPECT_EQ(spy->count(), 0) << name.toStdString();
        EXPECT_FALSE(model->dayList()->showAddTaskSheet());
        EXPECT_EQ(expanded(), QStringLiteral("t-8"));
        EXPECT_FALSE(model->editor()->isOpen());
        hide();
    }
}

// A list scrolled to its end that loses its last row keeps every row still shown where it was:
// the pending list, a suggestion ignored by a real click on its "忽略"; Today's Tasks, a task
// deleted, or the last card's last sub-step removed; the item editor, its last step removed. It no
// longer moves its rows down by the height lost, which brought the row above's "忽略" or remove
// under the still pointer (the view clamped to its new end). Nor does the tab row above Today's
// Tasks move the list when the day's count goes from two digits to one, where the tabs and the
// add-task controls then fit on one line.
TEST_F(PlanScreensTest, ARemovalAtTheEndOfAListLeavesTheRowsAboveWhereTheyAre)
{
    const DoubleClickGuard guard;
    test::QmlWarnings qmlWarnings;
    // Where each row lies in the window, by its name ("card:<id>", "row:<id>", a step's check).
    const auto places = [&] {
        return test::placesByName(*window, {QStringLiteral("card:"), QStringLiteral("row:"), QStringLiteral("editorStepToggle:"),
                                            QStringLiteral("stepToggle:")});
    };
    int inputTime = 0;
    const auto click = [&](QPointF at) {
        inputTime += 10000;
        // The pointer comes to the control, as a person's does.
        qt_handleMouseEvent(window.get(), at, window->mapToGlobal(at), Qt::NoButton, Qt::NoButton, QEvent::MouseMove,
                            Qt::NoModifier, inputTime - 100);
        qt_handleMouseEvent(window.get(), at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, Qt::NoModifier, inputTime);
        qt_handleMouseEvent(window.get(), at, window->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, inputTime + 10);
        test::settle(*window);
        test::settle(*window);
    };
    const auto resize = [&](int width, int height) {
        window->resize(width, height);
        root->setSize(window->size());
        test::settle(*window);
    };
    const struct {
        const char* what;
        Submodule tab;
        const char* list;
        // The controls pressed in turn; the last one takes the row away.
        QStringList presses;
        QString gone;
        // The task card opened before, whose delete is pressed.
        QString expanded;
        // The day's tasks.
        int tasks;
        // The page's width; 0 for the widest at which the tab row, with the counts as they are, puts
        // the add-task controls under the tabs.
        int width;
        // The task whose editor is open, with six steps.
        QString editing;
        // The run's language.
        const char* language = "en";
        // The task given three sub-steps, its card open.
        QString stepsOn = {};
    } cases[] = {
        {"the pending list, the last suggestion ignored", Submodule::pending, "pendingList", {"reject"}, "card:s-9", {},
         11, 680, {}},
        // Eleven, so the tab's count keeps its two digits.
        {"today's tasks, the last (open) task deleted", Submodule::todayTasks, "dayRows", {"deleteItem", "confirmDelete"},
         "row:t-10", "t-10", 11, 680, {}},
        {"today's tasks, the tenth task deleted", Submodule::todayTasks, "dayRows", {"deleteItem", "confirmDelete"},
         "row:t-9", "t-9", 10, 0, {}},
        {"the item editor, the last step removed", Submodule::todayTasks, "editorScroll", {"editorStepRemove:step-5"},
         "editorStepToggle:step-5", {}, 0, 680 - 245, "report"},
        {"today's tasks, the last card's last sub-step removed", Submodule::todayTasks, "dayRows", {"stepRemove:step-2"},
         "stepToggle:step-2", {}, 11, 680, {}, "zh", "t-10"},
        {"today's tasks, the last card's last sub-step removed (English)", Submodule::todayTasks, "dayRows",
         {"stepRemove:step-2"}, "stepToggle:step-2", {}, 11, 800, {}, "en", "t-10"},
    };
    const QStringList destructive{"reject", "accept", "confirm", "deleteItem", "confirmDelete"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        beginRunIn(c.language);
        qmlWarnings.take();
        QList<PendingAction> pending;
        for (int i = 0; i < 10; ++i)
            pending.append(suggestion(QStringLiteral("s-%1").arg(i), QStringLiteral("Suggestion %1").arg(i), 1 + i));
        sessions().setCurrentPendingActions(pending);
        for (int i = 0; i < c.tasks; ++i) {
            if (QStringLiteral("t-%1").arg(i) != c.stepsOn)
                place(item(QStringLiteral("t-%1").arg(i), at(0, 8 + i)));
        }
        if (!c.stepsOn.isEmpty()) {
            TimelineItem stepped = item(c.stepsOn, at(0, 8 + c.stepsOn.mid(2).toInt()));
            stepped.subtasks = QList<SubTask>();
            for (int i = 0; i < 3; ++i) {
                SubTask step;
                step.id = QStringLiteral("step-%1").arg(i);
                step.title = QStringLiteral("Step %1").arg(i);
                stepped.subtasks->append(step);
            }
            place(stepped);
        }
        if (!c.editing.isEmpty()) {
            TimelineItem edited = item(c.editing, at(0, 9));
            edited.subtasks = QList<SubTask>();
            for (int i = 0; i < 6; ++i) {
                SubTask step;
                step.id = QStringLiteral("step-%1").arg(i);
                step.title = QStringLiteral("Step %1").arg(i);
                edited.subtasks->append(step);
            }
            place(edited);
        }
        makeModel();
        for (const QString& open : {c.expanded, c.stepsOn}) {
            if (!open.isEmpty())
                model->dayList()->toggleExpanded(open);
        }
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(c.tab);
        show();
        if (c.width > 0) {
            resize(c.width, 520);
        } else {
            // The tab row's height on one line, where it has room and to spare.
            resize(1000, 520);
            const qreal oneLine = find(QStringLiteral("tasksTabBar"))->height();
            int twoLines = 400;
            int fits = 1000;
            while (fits - twoLines > 1) {
                const int width = (twoLines + fits) / 2;
                resize(width, 520);
                (find(QStringLiteral("tasksTabBar"))->height() > oneLine ? twoLines : fits) = width;
            }
            resize(twoLines, 520);
        }
        if (!c.editing.isEmpty()) {
            model->dayList()->openEditor(c.editing);
            // Once the editor has come to rest where it opens.
            ASSERT_TRUE(test::spinUntil([&] {
                const QQuickItem* scroller = find(QString::fromLatin1(c.list));
                if (!scroller)
                    return false;
                const QPointF before = scroller->mapToScene(QPointF());
                test::settle(*window);
                return scroller->mapToScene(QPointF()) == before;
            }));
        }
        QQuickItem* list = find(QString::fromLatin1(c.list));
        ASSERT_TRUE(list);
        const qreal barHeight = find(QStringLiteral("tasksTabBar"))->height();
        QPointF at;
        for (const QString& control : c.presses) {
            // What the last press opened may lie past the view's end (which a list learns as it
            // makes the rows it shows).
            if (list->inherits("QQuickListView")) {
                for (int i = 0; i < 4; ++i) {
                    QMetaObject::invokeMethod(list, "positionViewAtEnd");
                    test::settle(*window);
                }
            } else {
                const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal()
                                  + list->property("bottomMargin").toReal() - list->height();
                list->setProperty("contentY", std::max(list->property("originY").toReal(), end));
            }
            test::settle(*window);
            // The lowest one shown: the last row's.
            QQuickItem* pressed = nullptr;
            for (QQuickItem* candidate : test::visibleItems(*window)) {
                if (candidate->objectName() == control
                    && (!pressed || candidate->mapToScene(QPointF()).y() > pressed->mapToScene(QPointF()).y()))
                    pressed = candidate;
            }
            ASSERT_TRUE(pressed) << control.toStdString();
            at = test::sceneCentre(*pressed);
            ASSERT_TRUE(test::namedItemUnder(*window, control, at)) << test::namesUnder(*window, at).toStdString();
            if (control == c.presses.constLast())
                break;
            QMetaObject::invokeMethod(pressed, "clicked");
        }
        const std::map<std::string, qreal> before = places();
        ASSERT_TRUE(before.count(c.gone.toStdString())) << ::testing::PrintToString(before);
        click(at);
        std::map<std::string, qreal> expected = before;
        expected.erase(c.gone.toStdString());
        ASSERT_FALSE(places().count(c.gone.toStdString()));
        EXPECT_EQ(test::stillShown(places(), expected), expected);
        EXPECT_EQ(find(QStringLiteral("tasksTabBar"))->height(), barHeight);
        for (const QString& name : test::namesUnder(*window, at).split(u' ', Qt::SkipEmptyParts)) {
            EXPECT_FALSE(destructive.contains(name) || name.startsWith(QLatin1String("editorStepRemove:"))
                         || name.startsWith(QLatin1String("stepRemove:")))
                << test::namesUnder(*window, at).toStdString();
        }
        EXPECT_EQ(qmlWarnings.take().join(u'\n').toStdString(), "");
        hide();
    }
}

// At the default and at the least window size (800 and 680 points, less the sidebar and its
// hairline) no two texts of the calendar pane lie over each other and none is cut at its right
// edge, on any board, in either language.
TEST_F(PlanScreensTest, AtTheDefaultAndTheLeastWindowSizeTheCalendarTextsDoNotOverlap)
{
    for (const auto& [run, windowWidth, windowHeight] : {std::tuple{"zh", 800, 600}, std::tuple{"en", 800, 600},
                                                        std::tuple{"zh", 680, 520}, std::tuple{"en", 680, 520}}) {
        SCOPED_TRACE(std::string(run) + " " + std::to_string(windowWidth));
        beginRunIn(run);
        TimelineItem report = item(QStringLiteral("report"), at(0, 9));
        report.title = t("写周报并发给王经理", "Write the weekly report for Manager Wang");
        report.estimatedMinutes = 90;
        place(report);
        TimelineItem sync = item(QStringLiteral("sync"), at(1, 14), TimelineItemStatus::planned, TimelineItemSource::calendar);
        sync.title = t("产品周会", "Product weekly sync");
        sync.estimatedMinutes = 600;
        place(sync);
        makeModel();
        router.navigate(Page::tasks);
        router.switchTasksSubmodule(Submodule::calendar);
        show();
        window->resize(windowWidth - 245, windowHeight);
        root->setSize(window->size());
        // The week across the new year has the longest title: "2026年12月28日 - 1月3日".
        for (const auto& [mode, day] : {std::pair{"day", ""}, std::pair{"week", ""}, std::pair{"week", "2026-12-30"},
                                        std::pair{"month", ""}}) {
            SCOPED_TRACE(std::string(mode) + " " + day);
            model->calendar()->setMode(QString::fromLatin1(mode));
            if (*day)
                model->calendar()->pickDay(QString::fromLatin1(day));
            check(QStringLiteral("calendar_%1_%2%3").arg(windowWidth).arg(QString::fromLatin1(mode), QString::fromLatin1(day)));
            // A date goes on one line: a text short of room breaks between its words, never inside
            // "1月3日" (Chinese allows a break between any two characters).
            static const QRegularExpression date(QStringLiteral("(\\d{4}年)?\\d{1,2}月(\\d{1,2}日)?"));
            for (QQuickItem* shown : test::visibleItems(*window)) {
                if (!shown->inherits("QQuickText") || shown->property("lineCount").toInt() < 2)
                    continue;
                const QString text = shown->property("text").toString();
                QTextLayout layout(text, shown->property("font").value<QFont>());
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.beginLayout();
                QList<int> breaks;
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(shown->width());
                    if (line.textStart() > 0)
                        breaks.append(line.textStart());
                }
                layout.endLayout();
                for (auto match = date.globalMatch(text); match.hasNext();) {
                    const QRegularExpressionMatch found = match.next();
                    for (const int at : std::as_const(breaks)) {
                        EXPECT_FALSE(at > found.capturedStart() && at < found.capturedEnd())
                            << "\"" << text.toStdString() << "\" broken inside \"" << found.captured().toStdString() << "\"";
                    }
                }
            }
            // Where a text is drawn: a text squeezed narrower than a word still draws it whole.
            QList<QPair<QRectF, QQuickItem*>> texts;
            for (QQuickItem* shown : test::visibleItems(*window)) {
                if (!shown->inherits("QQuickText") || shown->property("text").toString().isEmpty() || shown->opacity() == 0)
                    continue;
                const QRectF rect = shown->mapRectToScene(
                    QRectF(0, 0, std::max(shown->width(), shown->property("contentWidth").toReal()),
                           std::max(shown->height(), shown->property("contentHeight").toReal())));
                // Nothing is cut at the pane's right edge, but on a board that scrolls sideways.
                bool scrollsSideways = false;
                for (QQuickItem* up = shown->parentItem(); up; up = up->parentItem())
                    scrollsSideways = scrollsSideways || (up->inherits("QQuickFlickable")
                                                          && up->property("contentWidth").toReal() > up->width() + 0.5);
                if (!scrollsSideways) {
                    EXPECT_LE(rect.right(), window->width() + 0.5) << shown->property("text").toString().toStdString();
                }
                for (const auto& [other, otherItem] : std::as_const(texts)) {
                    const QRectF both = rect.intersected(other);
                    EXPECT_FALSE(both.width() > 1 && both.height() > 1)
                        << shown->property("text").toString().toStdString() << " over "
                        << otherItem->property("text").toString().toStdString();
                }
                texts.append({rect, shown});
            }
        }
        hide();
    }
}

// The calendar's day and week boards show a renamed item at once.
TEST_F(PlanScreensTest, CalendarBoardsFollowTheirItems)
{
    place(item(QStringLiteral("board"), at(0, 11)));
    makeModel();
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::calendar);
    show();
    const struct {
        const char* mode;
        const char* shown;
        const char* title;
    } boards[] = {{"day", "dayCardOpen:board", "Renamed on the day board"},
                  {"week", "weekEntry:board", "Renamed on the week board"}};
    for (const auto& board : boards) {
        SCOPED_TRACE(board.mode);
        model->calendar()->setMode(QString::fromLatin1(board.mode));
        test::settle(*window);
        ASSERT_TRUE(find(QString::fromLatin1(board.shown)));
        // Read between changes, as a card made on scrolling reads them.
        model->calendar()->dayRows();
        model->calendar()->weekColumns();
        TimelineItem renamed = *timeline().storedItem(QStringLiteral("board"));
        renamed.title = QString::fromLatin1(board.title);
        timeline().updateItem(renamed);
        test::settle(*window);
        QQuickItem* shown = find(QString::fromLatin1(board.shown));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->property("text").toString(), renamed.title);
    }
}

// A calendar invitation titled with markup: the boards and the day's list show its tags as typed,
// and the address it names hears nothing (only the canary image loaded after them).
TEST_F(PlanScreensTest, AHostileCalendarTitleIsShownAsTypedAndFetchesNothing)
{
    ScriptedHttpServer server;
    ASSERT_TRUE(server.listen());
    server.setRoute("GET", QStringLiteral("/canary.png"), ScriptedReply::text(404, "no"));
    const QString title = QStringLiteral("周会 <img src=\"%1/beacon.png\">").arg(server.baseUrl().toString());
    TimelineItem event = item(QStringLiteral("hostile"), at(0, 10), TimelineItemStatus::planned, TimelineItemSource::calendar);
    event.title = title;
    place(event);
    TimelineItem task = item(QStringLiteral("hostile-task"), at(0, 14));
    task.title = QStringLiteral("<b>周报</b><img src='%1/beacon.png'>").arg(server.baseUrl().toString());
    place(task);
    makeModel();
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::calendar);
    show();

    QSet<QString> screens;
    const auto look = [&](const QString& screen) {
        const QImage image = test::settle(*window);
        if (const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR"); !folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("plan_hostile_%1.png").arg(screen)));
        QList<QQuickItem*> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* shown = pending.takeFirst();
            pending += shown->childItems();
            if (!shown->isVisible() || !shown->inherits("QQuickText") || !shown->property("text").toString().contains(u'<'))
                continue;
            screens.insert(screen);
            EXPECT_EQ(shown->property("textFormat").toInt(), 0) << screen.toStdString() << ": " << shown->objectName().toStdString();
        }
    };
    for (const char* mode : {"day", "week", "month"}) {
        model->calendar()->setMode(QString::fromLatin1(mode));
        look(QString::fromLatin1(mode));
    }
    router.switchTasksSubmodule(Submodule::todayTasks);
    look(QStringLiteral("today"));
    EXPECT_TRUE(screens.contains(QStringLiteral("day")) && screens.contains(QStringLiteral("week"))
                && screens.contains(QStringLiteral("today")))
        << QStringList(screens.values()).join(u',').toStdString();

    QQmlComponent canary(engine.get());
    canary.setData(QStringLiteral("import QtQuick\nImage { source: \"%1/canary.png\" }").arg(server.baseUrl().toString()).toUtf8(),
                   QUrl());
    std::unique_ptr<QQuickItem> canaryItem(qobject_cast<QQuickItem*>(canary.create()));
    ASSERT_TRUE(canaryItem);
    canaryItem->setParentItem(window->contentItem());
    ASSERT_TRUE(test::spinUntil([&] { return !server.requests().isEmpty(); }));
    for (const RecordedRequest& request : server.requests())
        EXPECT_EQ(request.path, QStringLiteral("/canary.png"));
}

} // namespace
} // namespace vesk
