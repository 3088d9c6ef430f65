// The pending list in the whole window: cards that change while the list is shown and scrolled,
// and while the page is switched to today and its fade still shows the list.

#include "main_window_fixture.h"

#include "core/identity/relation_review.h"
#include "core/organizer/history_organizer_archive.h"
#include "ui/kit/navigation_router.h"

namespace vesk {
namespace {

using Page = NavigationRouter::Page;
using Submodule = NavigationRouter::TasksSubmodule;

TEST_F(MainWindowTest, PendingCardsChangingWhileTheListIsScrolledAndThePageSwitches)
{
    makeApp();
    app->state().settings().setAutoAnalyze(false);
    app->state().settings().setHasCompletedOnboarding(true);
    settle();
    stopTheStartsRecording();
    SessionStore& sessions = app->state().sessions();
    const QString live = QStringLiteral("2026-03-10_09-30-00");
    const auto card = [&](const QString& id, int i) {
        PendingAction action;
        action.id = id;
        action.title = QStringLiteral("建议 %1 · %2").arg(i).arg(id);
        action.detail = QString(QStringLiteral("细节 ")).repeated(1 + i % 9);
        action.createdAt = clock.now().addSecs(-600 - i);
        return action;
    };
    QList<PendingAction> inbox;
    for (int i = 0; i < 30; ++i)
        inbox.append(card(QStringLiteral("inbox-%1").arg(i), i));
    sessions.setCurrentPendingActions(inbox);
    sessions.setActiveLiveSessionID(live);
    const auto liveFound = [&](int count) {
        QList<PendingAction> found;
        QList<SuspectedRelation> relations;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("live-%1").arg(i);
            found.append(card(id, i));
            if (i < 2)
                relations.append(SuspectedRelation(id, QStringLiteral("inbox-%1").arg(i), QStringLiteral("已有 %1").arg(i),
                                                   QStringLiteral("similar"), clock.now(), std::nullopt, id));
        }
        sessions.setLivePendingActionsBySession({{live, found}});
        sessions.historyOrganizerArchive()->persist(relations);
        sessions.reloadOpenSuspectedRelations();
    };
    liveFound(2);
    router().navigate(Page::tasks);
    router().switchTasksSubmodule(Submodule::pending);
    settle();
    for (int round = 0; round < 12; ++round) {
        QQuickItem* list = find("pendingList");
        ASSERT_TRUE(list) << round;
        list->setProperty("contentY", list->property("contentHeight").toDouble() * (round % 3) / 3.0);
        QCoreApplication::processEvents();
        router().navigate(Page::today);
        // While the fade still shows the tasks page, cards come and go under it.
        liveFound(3 + round % 4);
        inbox.removeAt(round % inbox.size());
        sessions.setCurrentPendingActions(inbox);
        list = find("pendingList");
        if (list)
            list->setProperty("contentY", list->property("contentHeight").toDouble() / 2);
        for (int i = 0; i < 5; ++i) {
            window()->grabWindow();
            QCoreApplication::processEvents();
        }
        liveFound(2 + round % 3);
        settle();
        router().navigate(Page::tasks);
        liveFound(4);
        settle();
    }
}

} // namespace
} // namespace vesk
