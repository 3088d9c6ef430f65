#include "insights_ui/insights_ui_fixtures.h"

#include "core/base/uuid.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;
using Tab = InsightsPageModel::InsightTab;

class InsightsPageModelTest : public test::InsightsScreenFixture {
protected:
    // Two recordings of today with twelve frames: trend, deep-work and focus cards, and locked
    // fragmentation, peak-hour and efficiency placeholders.
    void makeCards()
    {
        QList<RecordingSession> list{recorded("b", QStringList(6, QStringLiteral("Xcode")), at(2025, 3, 14, 13, 0)),
                                     recorded("a", QStringList(6, QStringLiteral("Xcode")))};
        sessions.setSessions(list);
        insights->refreshTodayInsights(list);
        ASSERT_EQ(insights->insights().size(), 6);
    }

    static QStringList typesOf(const QVariantList& cards)
    {
        QStringList types;
        for (const QVariant& card : cards)
            types.append(card.toMap().value("type").toString());
        return types;
    }

    const Insight& cardOf(InsightType type) const
    {
        for (const Insight& card : insights->insights()) {
            if (card.type == type)
                return card;
        }
        throw std::logic_error("no card of that type");
    }
};

TEST_F(InsightsPageModelTest, TabsFeatureTheFirstUnlockedCard)
{
    makeCards();
    auto page = makePage();
    EXPECT_EQ(page->activeTab(), Tab::all);
    EXPECT_EQ(page->featuredCard().value("type"), QStringLiteral("trend"));
    EXPECT_EQ(typesOf(page->gridCards()),
              (QStringList{"deepWork", "focus", "fragmentation", "pattern", "efficiency"}));

    const std::tuple<Tab, const char*, QStringList> tabs[] = {
        {Tab::workMode, "deepWork", {"efficiency"}},
        {Tab::focus, "focus", {"fragmentation"}},
        {Tab::pattern, "trend", {"pattern"}},
    };
    QSignalSpy cardsChanged(page.get(), &InsightsPageModel::cardsChanged);
    for (const auto& [tab, featured, grid] : tabs) {
        page->selectTab(tab);
        EXPECT_EQ(page->featuredCard().value("type"), QString::fromUtf8(featured));
        EXPECT_EQ(typesOf(page->gridCards()), grid);
        EXPECT_EQ(page->totalActiveCount(), 3); // counters ignore the tab
    }
    EXPECT_EQ(cardsChanged.count(), 3);
    page->selectTab(Tab::pattern);
    EXPECT_EQ(cardsChanged.count(), 3); // the same tab again changes nothing

    const QVariantMap locked = page->gridCards().first().toMap();
    EXPECT_TRUE(locked.value("isLocked").toBool());
    EXPECT_EQ(locked.value("color").value<QColor>(), VeskTheme::palette().textMuted);
    EXPECT_EQ(locked.value("unlockHint"), QStringLiteral("再录制约 2 分钟可解锁"));
}

TEST_F(InsightsPageModelTest, ReadingAndDismissingGoThroughTheStore)
{
    makeCards();
    auto page = makePage();
    const QString trend = uuidString(cardOf(InsightType::trend).id);
    const QString deepWork = uuidString(cardOf(InsightType::deepWork).id);
    const QString locked = uuidString(cardOf(InsightType::efficiency).id);

    // A grid cell marks its card read when it comes on screen; locked cells and cards that were
    // already read when the cell was built do not.
    page->cellShown(deepWork, false, false);
    page->cellShown(locked, false, true);
    EXPECT_TRUE(cardOf(InsightType::deepWork).isRead);
    EXPECT_FALSE(cardOf(InsightType::efficiency).isRead);
    EXPECT_EQ(page->readCount(), 1);

    // The featured card stays unread until its button; read, it stays featured.
    EXPECT_FALSE(page->featuredCard().value("isRead").toBool());
    page->markRead(trend);
    EXPECT_EQ(page->featuredCard().value("id"), trend);
    EXPECT_TRUE(page->featuredCard().value("isRead").toBool());
    EXPECT_EQ(page->readCount(), 2);

    QSignalSpy cardsChanged(page.get(), &InsightsPageModel::cardsChanged);
    page->dismiss(deepWork);
    EXPECT_EQ(cardsChanged.count(), 1);
    EXPECT_EQ(page->totalActiveCount(), 2);
    EXPECT_EQ(page->readCount(), 1);
    page->selectTab(Tab::workMode);
    EXPECT_FALSE(page->hasFeaturedCard()); // only the locked efficiency card is left
    EXPECT_EQ(typesOf(page->gridCards()), QStringList{"efficiency"});

    page->dismiss(locked);
    EXPECT_TRUE(page->isEmpty());
    page->dismiss(QStringLiteral("not-an-id")); // ignored
}

TEST_F(InsightsPageModelTest, GridRowsChangeOneByOne)
{
    makeCards();
    auto page = makePage();
    InsightCardListModel* grid = page->gridModel();
    ASSERT_EQ(grid->rowCount(), 5);
    QSignalSpy changed(grid, &QAbstractItemModel::dataChanged);
    QSignalSpy removed(grid, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(grid, &QAbstractItemModel::modelReset);

    page->markRead(uuidString(cardOf(InsightType::focus).id));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(grid->data(grid->index(1), InsightCardListModel::CardRole).toMap().value("isRead").toBool());

    // The cells of one frame come together: each unread unlocked card becomes read, its row
    // changes, and the cards are told changed once.
    QSignalSpy cardsChanged(page.get(), &InsightsPageModel::cardsChanged);
    const auto cell = [&](InsightType type, bool wasRead, bool isLocked) {
        return QVariantMap{{"id", uuidString(cardOf(type).id)}, {"wasRead", wasRead}, {"isLocked", isLocked}};
    };
    page->cellsShown({cell(InsightType::deepWork, false, false), cell(InsightType::fragmentation, false, false),
                      cell(InsightType::pattern, true, false), cell(InsightType::efficiency, false, true)});
    EXPECT_EQ(cardsChanged.count(), 1);
    EXPECT_TRUE(cardOf(InsightType::deepWork).isRead);
    EXPECT_TRUE(cardOf(InsightType::fragmentation).isRead);
    EXPECT_FALSE(cardOf(InsightType::pattern).isRead);
    EXPECT_FALSE(cardOf(InsightType::efficiency).isRead);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(grid->data(grid->index(2), InsightCardListModel::CardRole).toMap().value("isRead").toBool());
    page->cellsShown({cell(InsightType::pattern, true, false)});
    EXPECT_EQ(cardsChanged.count(), 1); // nothing marked, nothing told

    page->dismiss(uuidString(cardOf(InsightType::pattern).id));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(grid->rowCount(), 4);

    page->selectTab(Tab::focus); // a part of the list: the others go row by row
    EXPECT_EQ(removed.count(), 4);
    EXPECT_EQ(grid->data(grid->index(0), InsightCardListModel::CardIdRole),
              uuidString(cardOf(InsightType::fragmentation).id));
    EXPECT_EQ(reset.count(), 0);
    page->selectTab(Tab::all); // a longer list: built anew
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(grid->rowCount(), 4);
}

TEST_F(InsightsPageModelTest, NothingAnalysedShowsTheEmptyStateOnEveryTab)
{
    sessions.setSessions({test::session("x", at(2025, 3, 10, 9, 0), at(2025, 3, 10, 9, 30), false)});
    auto page = makePage();
    for (Tab tab : {Tab::all, Tab::workMode, Tab::focus, Tab::pattern}) {
        page->selectTab(tab);
        EXPECT_TRUE(page->isEmpty());
    }
    EXPECT_EQ(page->totalActiveCount(), 0);
    EXPECT_EQ(page->sessionCount(), 1);
    EXPECT_TRUE(page->showsStatistics());
    EXPECT_FALSE(page->showsChart());
}

TEST_F(InsightsPageModelTest, AdoptionStatistic)
{
    const VeskPalette& p = VeskTheme::palette();
    struct Case {
        qint64 accepted, skipped, draftOnly;
        const char* value;
        const char* label;
        QColor color;
    } cases[] = {
        {0, 0, 4, "\u2014", "建议采纳率", p.textMuted},
        {2, 1, 0, "2/3", "采纳(样本不足)", p.textMuted},
        {3, 2, 10, "60%", "建议采纳率", p.success},
        {1, 7, 0, "13%", "建议采纳率", p.danger},
        {5, 5, 0, "50%", "建议采纳率", p.success},
    };
    auto page = makePage();
    for (const Case& c : cases) {
        sessions.adoption = {c.accepted, c.skipped, c.draftOnly};
        const QVariantMap stat = page->adoptionStatistic();
        EXPECT_EQ(stat.value("value"), QString::fromUtf8(c.value)) << c.value;
        EXPECT_EQ(stat.value("label"), QString::fromUtf8(c.label)) << c.value;
        EXPECT_EQ(stat.value("color").value<QColor>(), c.color) << c.value;
    }
    EXPECT_EQ(sessions.lastAdoptionDays, 14);
}

TEST_F(InsightsPageModelTest, StatisticsAndTheChartOfRecentRecordings)
{
    QList<RecordingSession> list;
    for (int i = 0; i < 8; ++i) {
        const QDateTime start = at(2025, 3, 14 - i, 9 + i, 0);
        list.append(test::session(QString::number(i), start, start.addSecs(60 * (i + 1))));
    }
    list[0].endTime.reset(); // still running: counts up to now (09:00 to 18:00)
    list[4] = test::session("4", at(2025, 3, 10, 10, 0), at(2025, 3, 10, 10, 5)); // 10:00 like 13 March
    sessions.totalTime = QStringLiteral("1h 2m");
    sessions.tasks = 4;
    auto page = makePage();
    QSignalSpy statsChanged(page.get(), &InsightsPageModel::statisticsChanged);
    sessions.setSessions(list);
    EXPECT_EQ(statsChanged.count(), 1);

    const QVariantList stats = page->statistics();
    ASSERT_EQ(stats.size(), 4);
    EXPECT_EQ(stats[0].toMap().value("value"), QStringLiteral("8"));
    EXPECT_EQ(stats[0].toMap().value("label"), QStringLiteral("次录制"));
    EXPECT_EQ(stats[1].toMap().value("value"), QStringLiteral("1h 2m"));
    EXPECT_EQ(stats[2].toMap().value("value"), QStringLiteral("4"));
    EXPECT_EQ(stats[2].toMap().value("color").value<QColor>(), VeskTheme::palette().warning);

    ASSERT_TRUE(page->showsChart());
    const QVariantList bars = page->chartBars();
    QStringList labels;
    for (const QVariant& bar : bars)
        labels.append(bar.toMap().value("label").toString());
    // Seven newest, newest first; the two 10:00 recordings share one stacked bar.
    EXPECT_EQ(labels, (QStringList{"09:00", "10:00", "11:00", "12:00", "14:00", "15:00"}));
    EXPECT_DOUBLE_EQ(bars[0].toMap().value("minutes").toDouble(), 9 * 60);
    EXPECT_EQ(bars[1].toMap().value("segments").toList().size(), 2);
    EXPECT_DOUBLE_EQ(bars[1].toMap().value("minutes").toDouble(), 2 + 5);
    EXPECT_DOUBLE_EQ(page->chartMaxMinutes(), 9 * 60);
}

TEST_F(InsightsPageModelTest, TheReportScreenIsMadeAfreshEachTimeItsSubmoduleOpens)
{
    sessions.setSessions({recorded("a", {"Xcode", "Slack"})});
    auto page = makePage();
    EXPECT_FALSE(page->report());
    QSignalSpy reportChanged(page.get(), &InsightsPageModel::reportChanged);
    page->switchSubmodule(int(NavigationRouter::InsightsSubmodule::report));
    EXPECT_EQ(router.selectedInsightsSubmodule(), NavigationRouter::InsightsSubmodule::report);
    ASSERT_TRUE(page->report());
    EXPECT_TRUE(page->report()->hasReport()); // built as soon as it opens
    page->report()->setTimeRange(ReportTimeRange::week);

    page->switchSubmodule(int(NavigationRouter::InsightsSubmodule::suggestions));
    EXPECT_FALSE(page->report());
    router.navigate(NavigationRouter::Page::report);
    ASSERT_TRUE(page->report());
    EXPECT_EQ(page->report()->timeRange(), ReportTimeRange::today);
    EXPECT_EQ(reportChanged.count(), 3);
    EXPECT_EQ(router.selectedPage(), NavigationRouter::Page::insights);
}

} // namespace
} // namespace vesk
