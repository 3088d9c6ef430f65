// The history page rendered offscreen over its view model, in Chinese and in English; the images
// are kept where VESK_SCREENSHOT_DIR points, for a person to look at.
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "run_views_support.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/identity/task_merge_ledger.h"
#include "history_ui_fixture.h"
#include "ui/history/execution_history_model.h"
#include "support/double_click.h"
#include "support/quick_items.h"
#include "support/test_helpers.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <map>

namespace vesk {
namespace {

using test::spinUntil;

// The page's room in the main window at its default (800 × 600) and least (680 × 520) sizes, right
// of the sidebar.
const struct {
    QSize size;
    const char* name;
} windowSizes[] = {{QSize(555, 600), "default"}, {QSize(435, 520), "least"}};
// And on a desktop-wide window (1100), where the run list and a run's detail stand side by side.
const struct {
    QSize size;
    const char* name;
} runPaneSizes[] = {{QSize(555, 600), "default"}, {QSize(435, 520), "least"}, {QSize(855, 760), "wide"}};

class HistoryScreensTest : public test::HistoryPageFixture, public ::testing::WithParamInterface<VeskLanguage::Value> {
protected:
    void SetUp() override
    {
        before = VeskLanguage::current();
        VeskLanguage::setCurrent(VeskLanguage(GetParam()));
        engine.addImportPath(QStringLiteral("qrc:/"));
        window.resize(1100, 760);
        window.setColor(Qt::white);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        page.reset();
        VeskLanguage::setCurrent(before);
    }

    QQuickItem* show(QObject* executions = nullptr)
    {
        page = makePage();
        page->setExecutions(executions);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vesk/Ui/History/HistoryPage.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        root = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(page.get())}}));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root)
            return nullptr;
        root->setParentItem(window.contentItem());
        root->setSize(window.size());
        window.show();
        EXPECT_TRUE(spinUntil([&] { return window.isExposed(); }));
        return root;
    }

    QQuickItem* find(const QString& name) const
    {
        QList<QQuickItem*> pending{window.contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == name && item->isVisible())
                return item;
            pending += item->childItems();
        }
        return nullptr;
    }

    void keep(const QString& name)
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const QImage image = window.grabWindow();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        const QString language = GetParam() == VeskLanguage::en ? QStringLiteral("en") : QStringLiteral("zh");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("history_%1_%2.png").arg(name, language)));
    }

    // Nothing shown lies past the page's right edge (the window would scroll it sideways) or past
    // the edge of the card it sits in, and none of the headings is cut.
    void expectWhole(const QStringList& headings, const QStringList& cards) const
    {
        for (const QString& heading : headings) {
            if (QQuickItem* text = find(heading)) {
                EXPECT_FALSE(text->property("truncated").toBool()) << text->property("text").toString().toStdString();
            }
        }
        // A list's default highlight paints nothing and follows the current row with an
        // animation: it may still hold the list's earlier width.
        QList<QQuickItem*> unpainted{window.contentItem()};
        for (QQuickItem* item : test::visibleItems(window)) {
            if (item->inherits("QQuickItemView"))
                unpainted.append(item->property("highlightItem").value<QQuickItem*>());
        }
        for (QQuickItem* item : test::visibleItems(window)) {
            if (unpainted.contains(item) || item->width() <= 0)
                continue;
            const qreal right = item->mapToItem(root, QPointF(item->width(), 0)).x();
            EXPECT_LE(right, root->width() + 0.5) << item->objectName().toStdString() << " " << item->metaObject()->className()
                                                  << " " << item->property("text").toString().toStdString();
        }
        for (const QString& card : cards) {
            QQuickItem* frame = find(card);
            if (!frame)
                continue;
            QList<QQuickItem*> inside = frame->childItems();
            while (!inside.isEmpty()) {
                QQuickItem* item = inside.takeFirst();
                if (!item->isVisible())
                    continue;
                EXPECT_LE(item->mapToItem(frame, QPointF(item->width(), 0)).x(), frame->width() + 0.5)
                    << card.toStdString() << ": " << item->objectName().toStdString() << " "
                    << item->property("text").toString().toStdString();
                inside += item->childItems();
            }
        }
    }

    // The controls named (by the start of their names) keep their natural width: a layout short of
    // room squeezes its children, and a squeezed pill paints its title over its neighbours.
    void expectUnsqueezed(const QStringList& prefixes) const
    {
        for (QQuickItem* item : test::visibleItems(window)) {
            const QString name = item->objectName();
            if (std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& prefix) { return name.startsWith(prefix); })) {
                EXPECT_GE(item->width(), item->implicitWidth() - 0.5) << name.toStdString();
            }
        }
    }

    // A receipt line's label keeps its whole width and every text beside it in the receipt starts
    // clear of it, however narrow the pane and however long or short the value.
    void expectReceiptLabelsApart() const
    {
        QStringList labels;
        for (const char* label : {"结果：", "产物：", "验证："})
            labels.append(L10n::string(QString::fromUtf8(label)));
        const auto inReceipt = [](const QQuickItem* item) {
            for (; item; item = item->parentItem())
                if (item->objectName() == QLatin1String("resultReceipt"))
                    return true;
            return false;
        };
        QList<QQuickItem*> texts;
        for (QQuickItem* item : test::visibleItems(window))
            if (inReceipt(item) && !item->property("text").toString().isEmpty())
                texts.append(item);
        const auto drawn = [](const QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->implicitWidth(), item->height()));
        };
        for (QQuickItem* label : texts) {
            const QString text = label->property("text").toString();
            if (!labels.contains(text))
                continue;
            EXPECT_GE(label->width(), label->implicitWidth() - 0.5) << text.toStdString();
            const QRectF at = drawn(label);
            for (QQuickItem* value : texts) {
                const QRectF valueAt = drawn(value);
                if (value == label || valueAt.bottom() <= at.top() || valueAt.top() >= at.bottom())
                    continue;
                EXPECT_GE(valueAt.left(), at.right() + 4) << text.toStdString() << " " << value->property("text").toString().toStdString();
            }
        }
    }

    // The receipt's values read out as texts with what they show, as their labels do: a read-only
    // text edit given no role of its own is left out of what assistive programs read.
    void expectReceiptValuesRead() const
    {
        for (QQuickItem* item : test::visibleItems(window)) {
            if (!item->inherits("QQuickTextEdit") || item->property("text").toString().isEmpty())
                continue;
            bool inReceipt = false;
            for (const QQuickItem* up = item; up && !inReceipt; up = up->parentItem())
                inReceipt = up->objectName() == QLatin1String("resultReceipt");
            if (!inReceipt)
                continue;
            const QString text = item->property("text").toString();
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(item);
            ASSERT_TRUE(element) << text.toStdString();
            EXPECT_EQ(element->role(), QAccessible::StaticText) << text.toStdString();
            EXPECT_EQ(element->text(QAccessible::Name), text);
        }
    }

    // A run handed to Qoder at 9:00 that went through `steps` by 9:05.
    void addRun(AgentExecutionStore& store, const QString& id, const QString& title, const QList<AgentExecutionStatus>& steps)
    {
        AgentExecutionPackageInput input;
        input.taskID = QStringLiteral("task-") + id.right(1);
        input.title = title;
        input.estimatedMinutes = 45;
        input.acceptanceCriteria = {QStringLiteral("团队群里能看到"), QStringLiteral("附上数据来源")};
        input.sourceContext = QStringLiteral("上周的会议纪要");
        const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(input, at(9, 0));
        // The risky run went out with only its first action ticked on record.
        std::optional<QStringList> ticks;
        if (package.verification && !package.verification->highRiskActions.isEmpty())
            ticks = QStringList{package.verification->highRiskActions.first().id()};
        store.create(input.taskID, id, AgentTarget::qoder, std::nullopt, std::nullopt, package, at(9, 0), ticks);
        for (AgentExecutionStatus step : steps)
            store.transition(id, step, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt,
                             at(9, 5));
    }

    VeskLanguage before{VeskLanguage::zhHans};
    std::unique_ptr<HistoryPageModel> page;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;
};

TEST_P(HistoryScreensTest, RecordingAnalysisStates)
{
    ASSERT_TRUE(show());
    keep(QStringLiteral("dispatch_empty"));
    // With no run, the three steps go two to a row where they do not fit side by side.
    for (const auto& [size, sizeName] : windowSizes) {
        SCOPED_TRACE(sizeName);
        window.resize(size);
        root->setSize(size);
        EXPECT_LE(root->property("leastWidth").toInt(), size.width());
        test::settle(window);
        expectWhole({}, {QStringLiteral("step:1"), QStringLiteral("step:2"), QStringLiteral("step:3")});
        keep(QStringLiteral("dispatch_empty_%1").arg(QString::fromLatin1(sizeName)));
    }
    window.resize(1100, 760);
    root->setSize(window.size());
    page->setShowingRecordings(true);
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("emptyNoSessions")) != nullptr; }));
    keep(QStringLiteral("no_recordings"));

    addRecording(QStringLiteral("2026-03-10_14-00-00"), at(14, 0).addDays(-1), at(15, 10).addDays(-1), 40, true,
                 QStringLiteral("整理第一季度客户访谈纪要并归档"));
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告初稿"));
    addRecording(QStringLiteral("2026-03-11_09-35-00"), at(9, 35), at(9, 50), 12, false);
    addRecording(QStringLiteral("2026-03-11_09-55-00"), at(9, 55), at(9, 56), 2, false);
    addRecording(QStringLiteral("2026-03-11_16-00-00"), at(16, 0), at(16, 40), 30, false);
    EXPECT_NE(find(QStringLiteral("batchButton")), nullptr);
    keep(QStringLiteral("collapsed"));
    // At the main window's default and least sizes the figures, the batch button, the filters and
    // the search fit the page's width (it does not scroll sideways), idle and while a batch runs.
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "batch running" : "idle");
        progress = running ? std::optional<QString>(GetParam() == VeskLanguage::en ? QStringLiteral("Analysing 1 of 3")
                                                                                    : QStringLiteral("正在分析 1/3"))
                           : std::nullopt;
        analyzing = running;
        page->refresh();
        for (const auto& [size, sizeName] : windowSizes) {
            SCOPED_TRACE(sizeName);
            window.resize(size);
            root->setSize(size);
            test::settle(window);
            EXPECT_LE(root->property("leastWidth").toInt(), size.width());
            EXPECT_NE(find(QString::fromLatin1(running ? "batchProgress" : "batchButton")), nullptr);
            expectWhole({}, {QStringLiteral("overviewBar"), QStringLiteral("rangeDisplay")});
            expectUnsqueezed({QStringLiteral("range"), QStringLiteral("status:"), QStringLiteral("batch"),
                              QStringLiteral("countLine")});
            keep(QStringLiteral("%1_%2").arg(QLatin1String(running ? "batch_running" : "collapsed"), QLatin1String(sizeName)));
        }
    }
    progress.reset();
    analyzing = false;
    page->refresh();
    window.resize(1100, 760);
    root->setSize(window.size());

    page->togglePeriod(QStringLiteral("2026-03-11_09-00-00"));
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("fragmentNote")) != nullptr; }));
    keep(QStringLiteral("expanded"));

    progress = GetParam() == VeskLanguage::en ? QStringLiteral("Analysing 1 of 3") : QStringLiteral("正在分析 1/3");
    analyzing = true;
    page->refresh();
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("batchProgress")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("batchButton")), nullptr);
    keep(QStringLiteral("batch_running"));
    progress.reset();
    analyzing = false;

    page->setSearchText(QStringLiteral("nothing matches this"));
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("emptyNoMatch")) != nullptr; }));
    keep(QStringLiteral("no_match"));
    page->setSearchText({});

    page->requestDelete(QStringLiteral("2026-03-11_16-00-00"));
    keep(QStringLiteral("delete_alert"));
    // The alert says the deletion cannot be undone, in the window's language and the kit's look.
    {
        QStringList texts;
        for (QQuickItem* item : test::visibleItems(window))
            texts.append(item->property("text").toString());
        EXPECT_TRUE(texts.contains(GetParam() == VeskLanguage::en ? QStringLiteral("This cannot be undone.")
                                                                  : QStringLiteral("删除后无法恢复。")))
            << texts.join(u'|').toStdString();
        EXPECT_TRUE(find(QStringLiteral("deleteConfirm")));
        for (const QString& control : test::plainControls(window))
            ADD_FAILURE() << "a plain control: " << control.toStdString();
    }
    deleteProblems = {QStringLiteral("分析中，暂不可删除")};
    page->confirmDelete();
    EXPECT_TRUE(spinUntil([&] { return !page->deleteProblem().isEmpty(); }));
    keep(QStringLiteral("delete_problem"));
}

// An open period's recording rows are made again whenever one of them changes, here when one of
// its recordings is the one under way. A Qt Quick layout keeps the rows it lost until its next
// pass, so the change is followed by what happens when a resize comes in before the window's next
// frame: the freed rows are deleted first, as the event loop deletes them, and the window is
// resized at once.
TEST_P(HistoryScreensTest, AnOpenPeriodLaysOutOnlyItsLiveRowsWhenAResizeFollowsItsChange)
{
    ASSERT_TRUE(show());
    page->setShowingRecordings(true);
    addRecording(QStringLiteral("2026-03-11_09-00-00"), at(9, 0), at(9, 30), 40, true, QStringLiteral("写季度报告初稿"));
    addRecording(QStringLiteral("2026-03-11_09-35-00"), at(9, 35), at(9, 50), 12, false);
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("batchButton")) != nullptr; }));
    page->togglePeriod(QStringLiteral("2026-03-11_09-00-00"));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("session:2026-03-11_09-35-00")) != nullptr; }));
    test::settle(window);

    live = real.store->sessions().first();
    page->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.resize(1100 - 37, 760);
    root->setSize(window.size());
    test::settle(window);
    EXPECT_TRUE(find(QStringLiteral("session:2026-03-11_09-00-00")));
    EXPECT_TRUE(find(QStringLiteral("session:2026-03-11_09-35-00")));
    live.reset();
}

// The recordings scrolled to their end that lose the last one keep the cards above where they were:
// the list no longer clamps to its new end and moves every card down by the height lost.
TEST_P(HistoryScreensTest, DeletingTheLastRecordingLeavesTheCardsAboveWhereTheyAre)
{
    ASSERT_TRUE(show());
    page->setShowingRecordings(true);
    window.resize(1100, 520);
    root->setSize(window.size());
    for (int day = 0; day < 10; ++day) {
        const QDateTime start = at(9, 0).addDays(-day);
        addRecording(start.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")), start, start.addSecs(1800), 40, true,
                     QStringLiteral("写季度报告初稿 %1").arg(day));
    }
    QQuickItem* list = find(QStringLiteral("recordingScroll"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("batchButton")) || find(QStringLiteral("countLine")); }));
    test::settle(window);
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    test::settle(window);
    const auto places = [&] { return test::placesByName(window, {QStringLiteral("period:")}); };
    std::map<std::string, qreal> expected = places();
    ASSERT_GT(expected.size(), 2U);
    const std::string last = test::lowestShown(expected);
    const QString gone = QString::fromStdString(last).mid(7);
    expected.erase(last);
    // As a deletion the user confirmed leaves the store.
    QList<RecordingSession> sessions = real.store->sessions();
    const auto before = sessions.size();
    sessions.removeIf([&](const RecordingSession& session) { return session.sessionId == gone; });
    ASSERT_EQ(sessions.size(), before - 1) << gone.toStdString();
    real.store->setSessions(sessions);
    ASSERT_TRUE(spinUntil([&] { return !find(QStringLiteral("period:") + gone); }));
    test::settle(window);
    EXPECT_EQ(test::stillShown(places(), expected), expected);
}

// The tab row names the shown tab's subject at the main window's default and least sizes, on
// either tab: beside the tabs where it fits, else under them, whole and inside the page.
TEST_P(HistoryScreensTest, TheTabRowNamesItsSubjectAtEverySize)
{
    ASSERT_TRUE(show());
    for (const bool recordings : {false, true}) {
        page->setShowingRecordings(recordings);
        for (const auto& [size, sizeName] : windowSizes) {
            SCOPED_TRACE(std::string(sizeName) + (recordings ? " recordings" : " dispatch"));
            window.resize(size);
            root->setSize(size);
            test::settle(window);
            keep(QStringLiteral("tab_row_%1_%2").arg(QLatin1String(sizeName), recordings ? QStringLiteral("recordings") : QStringLiteral("dispatch")));
            QQuickItem* pill = find(QStringLiteral("subjectPill"));
            ASSERT_TRUE(pill) << "the subject pill is not shown";
            QQuickItem* text = nullptr;
            for (QQuickItem* item : test::visibleItems(window)) {
                if (item->objectName() == QLatin1String("contextPillText") && pill->isAncestorOf(item))
                    text = item;
            }
            ASSERT_TRUE(text);
            EXPECT_EQ(text->property("text").toString(), L10n::string(recordings ? QStringLiteral("工作时段感知") : QStringLiteral("外部工具派发")));
            EXPECT_FALSE(text->property("truncated").toBool());
            EXPECT_LE(pill->mapToItem(root, QPointF(pill->width(), 0)).x(), root->width() + 0.5);
            EXPECT_GE(pill->width(), pill->implicitWidth() - 0.5);
        }
    }
}

TEST_P(HistoryScreensTest, TaskDispatchWithRuns)
{
    AgentExecutionStore store(home.filePath(QStringLiteral("runs")), clock,
                              std::make_shared<TaskMergeLedger>(home.filePath(QStringLiteral("ledger.json"))));
    using S = AgentExecutionStatus;
    addRun(store, QStringLiteral("00000000-0000-4000-8000-000000000001"), QStringLiteral("整理第一季度周报并发给团队"),
           {S::openingTool, S::delivered, S::completed});
    addRun(store, QStringLiteral("00000000-0000-4000-8000-000000000002"), QStringLiteral("修复登录页的表单校验"),
           {S::openingTool, S::delivered, S::running});
    addRun(store, QStringLiteral("00000000-0000-4000-8000-000000000003"), QStringLiteral("删除旧分支并 git push 到主干"),
           {S::openingTool, S::delivered, S::running});
    // The finished run's receipt lists what came back, long enough to wrap in a narrow pane.
    AgentExecutionResult receipt;
    receipt.finalResponse = QStringLiteral("旧分支已删除，主干已推送。");
    receipt.summary = QStringLiteral("删除了 3 个已合并的旧分支，主干已推送到远端，CI 正在运行");
    receipt.changedFiles = {QStringLiteral("refs/heads/main")};
    receipt.tests = {QStringLiteral("git status 干净")};
    store.applyRecoveredResult(QStringLiteral("00000000-0000-4000-8000-000000000003"), receipt, S::completed, std::nullopt,
                               AgentExecutionEvidenceSource::localDatabase, std::nullopt, std::nullopt,
                               QStringLiteral("读回结果"));
    ExecutionControlCenter control(test::controlOver(store, clock));
    ExecutionHistoryModel::Actions runActions;
    runActions.now = [this] { return clock.now(); };
    ExecutionHistoryModel executions(store, control, runActions);
    ASSERT_TRUE(show(&executions));
    EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("liveHeadline")) != nullptr; }));
    EXPECT_EQ(executions.filter(), AgentExecutionDisplayState::inProgress);
    keep(QStringLiteral("dispatch_runs"));
    // At the main window's default and least sizes the page asks for no more width than it has and
    // shows everything whole: the run list, a live run and a finished one, each reached as a user
    // reaches it.
    const QString live = QStringLiteral("00000000-0000-4000-8000-000000000002");
    const QString finished = QStringLiteral("00000000-0000-4000-8000-000000000003");
    const struct {
        const char* name;
        AgentExecutionDisplayState tab;
        QString row;  // clicked, when set
        QString seen; // what then shows
    } states[] = {{"list", AgentExecutionDisplayState::inProgress, {}, QStringLiteral("run:") + live},
                  {"live", AgentExecutionDisplayState::inProgress, QStringLiteral("run:") + live, QStringLiteral("liveRunView")},
                  {"result", AgentExecutionDisplayState::completed, QStringLiteral("run:") + finished, QStringLiteral("resultRunView")}};
    for (const auto& [size, sizeName] : runPaneSizes) {
        SCOPED_TRACE(sizeName);
        window.resize(size);
        root->setSize(size);
        EXPECT_LE(root->property("leastWidth").toInt(), size.width());
        for (const auto& state : states) {
            SCOPED_TRACE(state.name);
            if (QQuickItem* back = find(QStringLiteral("backToRuns")))
                QMetaObject::invokeMethod(back, "clicked");
            executions.selectTab(toRaw(state.tab));
            if (!state.row.isEmpty()) {
                ASSERT_TRUE(spinUntil([&] { return find(state.row); }));
                QMetaObject::invokeMethod(find(state.row), "clicked");
            }
            ASSERT_TRUE(spinUntil([&] { return find(state.seen); }));
            test::settle(window);
            // The rows of the tab left behind go at the next turn of the event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            expectWhole({QStringLiteral("liveHeadline"), QStringLiteral("resultHeadline"), QStringLiteral("runsTitle"),
                         QStringLiteral("auditTitle")},
                        {QStringLiteral("liveOverview"), QStringLiteral("terminalNotice"), QStringLiteral("resultHeader"),
                         QStringLiteral("resultFooter"), QStringLiteral("auditCard")});
            expectReceiptLabelsApart();
            expectReceiptValuesRead();
            keep(QStringLiteral("dispatch_%1_%2").arg(QString::fromLatin1(state.name), QString::fromLatin1(sizeName)));
        }
        // The audit sheet of the finished run keeps its header's buttons inside the page.
        executions.openAudit(finished);
        QObject* sheet = root->findChild<QObject*>(QStringLiteral("auditSheet"));
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(spinUntil([&] { return sheet->property("opened").toBool(); }));
        test::settle(window);
        expectWhole({QStringLiteral("auditSheetTitle")}, {QStringLiteral("auditSheetHeader")});
        for (const char* control : {"auditCopy", "auditCloseX", "auditClose"}) {
            QQuickItem* item = find(QString::fromLatin1(control));
            ASSERT_TRUE(item) << control;
            EXPECT_GE(item->width(), item->implicitWidth() - 0.5) << control;
        }
        keep(QStringLiteral("dispatch_audit_sheet_%1").arg(QString::fromLatin1(sizeName)));
        executions.closeAudit();
        ASSERT_TRUE(spinUntil([&] { return !sheet->property("visible").toBool(); }));
    }
    window.resize(1100, 760);
    root->setSize(window.size());
    executions.selectTab(QStringLiteral("completed"));
    keep(QStringLiteral("dispatch_completed_tab"));
    executions.requestDelete(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    keep(QStringLiteral("dispatch_delete_alert"));
    executions.cancelDelete();
    executions.openAudit(QStringLiteral("00000000-0000-4000-8000-000000000003"));
    QObject* sheet = root->findChild<QObject*>(QStringLiteral("auditSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(spinUntil([&] { return sheet->property("opened").toBool(); }));
    keep(QStringLiteral("dispatch_audit_sheet"));
    executions.closeAudit();
    EXPECT_TRUE(spinUntil([&] { return !sheet->property("visible").toBool(); }));
    // After the user's verdict the finished run's receipt still keeps its labels apart from their
    // values, and its cards whole, on a desktop-wide window.
    ASSERT_TRUE(store.review(finished, AgentExecutionReviewOutcome::accepted, QStringLiteral("看过了"), at(9, 10)));
    executions.selectTab(toRaw(AgentExecutionDisplayState::completed));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("run:") + finished); }));
    QMetaObject::invokeMethod(find(QStringLiteral("run:") + finished), "clicked");
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("resultRunView")); }));
    test::settle(window);
    expectWhole({QStringLiteral("resultHeadline")}, {QStringLiteral("resultHeader"), QStringLiteral("resultFooter")});
    expectReceiptLabelsApart();
    keep(QStringLiteral("dispatch_result_reviewed"));
    // The closed sheet still follows the window's width, and its card let go of the risky run's
    // rows when it closed: once they are freed (at the next turn of the event loop), a resize lays
    // out what is left, not them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.resize(800, 760);
    root->setSize(window.size());
    test::settle(window);
    delete root;
    root = nullptr;
}

// A tab chosen with the pointer shows that tab's runs at every size. Where the page shows one
// column at a time, a click on "已完成" opened its first run instead, on the page's first showing
// and whenever it was left and shown again; a run's row still opens that run.
TEST_P(HistoryScreensTest, AClickOnATabShowsItsRuns)
{
    AgentExecutionStore store(home.filePath(QStringLiteral("runs")), clock,
                              std::make_shared<TaskMergeLedger>(home.filePath(QStringLiteral("ledger.json"))));
    using S = AgentExecutionStatus;
    const QString first = QStringLiteral("00000000-0000-4000-8000-000000000001");
    addRun(store, first, QStringLiteral("整理第一季度周报并发给团队"), {S::openingTool, S::delivered, S::completed});
    addRun(store, QStringLiteral("00000000-0000-4000-8000-000000000002"), QStringLiteral("修复登录页的表单校验"),
           {S::openingTool, S::delivered, S::completed});
    ExecutionControlCenter control(test::controlOver(store, clock));
    ExecutionHistoryModel::Actions runActions;
    runActions.now = [this] { return clock.now(); };
    ExecutionHistoryModel executions(store, control, runActions);
    ASSERT_TRUE(show(&executions));
    int inputTime = 0;
    const auto click = [&](const QString& name) {
        QQuickItem* control = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (control = find(name)) != nullptr; })) << name.toStdString();
        if (!control)
            return;
        test::settle(window);
        test::clickAt(window, test::sceneCentre(*control), inputTime);
        test::settle(window);
    };
    const QString completed = QStringLiteral("runTab:") + toRaw(AgentExecutionDisplayState::completed);
    const QString empty = QStringLiteral("runTab:") + toRaw(AgentExecutionDisplayState::inProgress);
    for (const auto& [size, sizeName] : runPaneSizes) {
        SCOPED_TRACE(sizeName);
        window.resize(size);
        root->setSize(size);
        // On a tab without runs, as on the first showing, and once more after leaving the page.
        for (const bool shownAgain : {false, true}) {
            SCOPED_TRACE(shownAgain ? "shown again" : "as shown");
            if (QQuickItem* back = find(QStringLiteral("backToRuns")))
                click(back->objectName());
            click(empty);
            if (shownAgain) {
                page->setShowingRecordings(true);
                test::settle(window);
                page->setShowingRecordings(false);
            }
            ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("emptyTab")) != nullptr; }));
            click(completed);
            EXPECT_EQ(executions.filter(), AgentExecutionDisplayState::completed);
            EXPECT_TRUE(find(QStringLiteral("runList"))) << "the list is not shown";
            EXPECT_TRUE(find(QStringLiteral("run:") + first));
            const bool sideBySide = size.width() >= 855;
            EXPECT_EQ(find(QStringLiteral("resultRunView")) != nullptr, sideBySide);
        }
        keep(QStringLiteral("dispatch_tab_chosen_%1").arg(QString::fromLatin1(sizeName)));
        click(QStringLiteral("run:") + first);
        EXPECT_TRUE(spinUntil([&] { return find(QStringLiteral("resultRunView")) != nullptr; }));
    }
    delete root;
    root = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Languages, HistoryScreensTest, ::testing::Values(VeskLanguage::zhHans, VeskLanguage::en));

} // namespace
} // namespace vesk
