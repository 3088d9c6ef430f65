// The pending list shown and scrolled while its cards change under it, as during a recording whose
// live analysis keeps finding suggestions, some of them suspected duplicates of earlier ones, and
// while the page is switched away and back. Run under the sanitizers; after every step the rows
// the view made show the cards the model holds at their positions.

#include "plan_ui_fixture.h"

#include "core/identity/relation_review.h"
#include "core/organizer/history_organizer_archive.h"
#include "support/quick_items.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace vesk {
namespace {

using Page = NavigationRouter::Page;
using Submodule = NavigationRouter::TasksSubmodule;

class PendingListViewTest : public test::PlanUiFixture {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        window.reset();
        engine.reset();
        test::PlanUiFixture::TearDown();
    }

    void show()
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(900, 640);
        QString error;
        root = test::showView(*engine, *window, QUrl(QStringLiteral("qrc:/Vesk/Ui/Plan/PlanHomeView.qml")),
                              {{QStringLiteral("model"), QVariant::fromValue(model.get())}}, error);
        ASSERT_TRUE(root) << error.toStdString();
    }

    QQuickItem* list() const
    {
        for (QQuickItem* item : test::visibleItems(*window))
            if (item->objectName() == QLatin1String("pendingList"))
                return item;
        return nullptr;
    }

    // The cards the view shows, by the row they stand for, against the model's rows.
    void expectRowsMatchTheModel(const char* step)
    {
        SCOPED_TRACE(step);
        QQuickItem* view = list();
        if (!view)
            return; // another page is shown
        const PendingListModel& rows = *model->pendingList();
        EXPECT_EQ(view->property("count").toInt(), rows.rowCount());
        for (QQuickItem* item : test::visibleItems(*window)) {
            const QString name = item->objectName();
            if (!name.startsWith(QLatin1String("card:")) || name.size() == 5)
                continue;
            const QString id = name.mid(5);
            const QStringList keys = rows.keys();
            EXPECT_TRUE(std::any_of(keys.cbegin(), keys.cend(), [&](const QString& key) {
                return key == QStringLiteral("r:") + id || key.endsWith(QLatin1Char('/') + id);
            })) << "a row shows a card the list no longer holds: " << id.toStdString();
        }
    }

    void scrollTo(double fraction)
    {
        QQuickItem* view = list();
        if (!view)
            return;
        const double height = view->property("contentHeight").toDouble() - view->height();
        view->setProperty("contentY", std::max(0.0, height * fraction));
    }

    // The suggestions the live analysis has found so far in the running recording: every other
    // one a suspected duplicate of an earlier card.
    void liveFound(int count)
    {
        QList<PendingAction> live;
        QList<SuspectedRelation> relations;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("live-%1").arg(i);
            PendingAction action = suggestion(id, QStringLiteral("实时建议 %1").arg(i));
            action.detail = QString(QStringLiteral("细节 ")).repeated(1 + i % 7);
            live.append(action);
            if (i % 2 == 0)
                relations.append(SuspectedRelation(id, QStringLiteral("inbox-%1").arg(i), QStringLiteral("已有的卡片 %1").arg(i),
                                                   QStringLiteral("similar"), clock.now(), std::nullopt, id));
        }
        sessions().setLivePendingActionsBySession({{kLive, live}});
        sessions().historyOrganizerArchive()->persist(relations);
        sessions().reloadOpenSuspectedRelations();
    }

    const QString kLive = QStringLiteral("2026-03-10_09-30-00");
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

TEST_F(PendingListViewTest, CardsChangingUnderTheShownAndScrolledListKeepItsRowsWhole)
{
    QList<PendingAction> inbox;
    for (int i = 0; i < 24; ++i)
        inbox.append(suggestion(QStringLiteral("inbox-%1").arg(i), QStringLiteral("收件箱建议 %1").arg(i), 1 + i % 5));
    // The live card carried into the inbox keeps its id there.
    inbox.append(suggestion(QStringLiteral("live-0"), QStringLiteral("实时建议 0（收件箱）")));
    sessions().setCurrentPendingActions(inbox);
    TaskReconciliationReceipt receipt;
    receipt.receiptKey = QStringLiteral("r");
    receipt.sourceKey = QStringLiteral("manual");
    receipt.createdAt = clock.now();
    sessions().historyOrganizerArchive()->persist(
        receipt, {TaskGroupRecord(QStringLiteral("g"), QStringLiteral("季度复盘"), {"inbox-3", "live-1", "inbox-9", "live-4"},
                                  TaskGroupRecord::Source::model, clock.now(), clock.now())},
        {});
    sessions().reloadTaskGroups();
    sessions().setActiveLiveSessionID(kLive);
    liveFound(2);
    router.navigate(Page::tasks);
    router.switchTasksSubmodule(Submodule::pending);
    show();
    ASSERT_TRUE(list());
    test::settle(*window);
    expectRowsMatchTheModel("shown");

    for (int step = 0; step < 36; ++step) {
        switch (step % 6) {
        case 0: liveFound(2 + step / 3); break;                                   // the live analysis finds more
        case 1: inbox.removeAt(step % inbox.size()); sessions().setCurrentPendingActions(inbox); break;
        case 2: std::rotate(inbox.begin(), inbox.begin() + 3, inbox.end()); sessions().setCurrentPendingActions(inbox); break;
        case 3:                                                                   // the page switched away
            if (step % 12 == 3)
                router.navigate(Page::today);
            else
                router.switchTasksSubmodule(Submodule::todayTasks);
            break;
        case 4:                                                                   // cards change while it is away
            liveFound(1 + step % 4);
            router.navigate(Page::tasks);
            router.switchTasksSubmodule(Submodule::pending);
            break;
        case 5: model->togglePendingGroup(QStringLiteral("g")); break;
        }
        if (step == 20) {
            // Everything decided: the list goes, and comes back with the next card.
            sessions().setLivePendingActionsBySession({{kLive, {}}});
            sessions().setCurrentPendingActions({});
            test::settle(*window);
            sessions().setCurrentPendingActions(inbox);
        }
        scrollTo((step % 4) / 3.0);
        test::settle(*window);
        expectRowsMatchTheModel(QStringLiteral("step %1").arg(step).toUtf8().constData());
        // A model reply lands while the list moves: the rows change in the middle of a scroll.
        scrollTo(((step + 2) % 4) / 3.0);
        liveFound(3 + step % 5);
        test::settle(*window);
        expectRowsMatchTheModel(QStringLiteral("step %1, after the reply").arg(step).toUtf8().constData());
    }
}

} // namespace
} // namespace vesk
