#pragma once

#include "core/insights/insight.h"
#include "ui/insights/insight_card_list_model.h"
#include "ui/insights/insights_session_source.h"
#include "ui/insights/narrative_report_model.h"
#include "ui/kit/navigation_router.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vesk {

class InsightManager;

// The insights page: the bar of its two sub-modules, today's insight cards by topic tab with the
// featured card, the header counters, the statistics of recent recordings, and the narrative
// report screen while its sub-module is selected. Created each time the page comes up, so the
// tab starts at "全部"; the sub-module lives in the router. Main thread.
class InsightsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard creates the insights page")
    Q_PROPERTY(int submodule READ submodule NOTIFY submoduleChanged)
    Q_PROPERTY(QVariantList submodules READ submodules CONSTANT)
    Q_PROPERTY(InsightTab activeTab READ activeTab WRITE setActiveTab NOTIFY activeTabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QVariantMap featuredCard READ featuredCard NOTIFY cardsChanged)
    Q_PROPERTY(bool hasFeaturedCard READ hasFeaturedCard NOTIFY cardsChanged)
    Q_PROPERTY(QVariantList gridCards READ gridCards NOTIFY cardsChanged)
    // The same cards as a list model that changes row by row, for the grid's cells.
    Q_PROPERTY(vesk::InsightCardListModel* gridModel READ gridModel CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY cardsChanged)
    Q_PROPERTY(int totalActiveCount READ totalActiveCount NOTIFY cardsChanged)
    Q_PROPERTY(int readCount READ readCount NOTIFY cardsChanged)
    Q_PROPERTY(int sessionCount READ sessionCount NOTIFY statisticsChanged)
    Q_PROPERTY(bool showsStatistics READ showsStatistics NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantList statistics READ statistics NOTIFY statisticsChanged)
    Q_PROPERTY(bool showsChart READ showsChart NOTIFY statisticsChanged)
    Q_PROPERTY(QVariantList chartBars READ chartBars NOTIFY statisticsChanged)
    Q_PROPERTY(double chartMaxMinutes READ chartMaxMinutes NOTIFY statisticsChanged)
    Q_PROPERTY(vesk::NarrativeReportModel* report READ report NOTIFY reportChanged)
    // Why the cards' read and dismissed marks could not be saved; empty while they are.
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    enum class InsightTab { all, workMode, focus, pattern };
    Q_ENUM(InsightTab)

    struct Dependencies {
        InsightManager* insights = nullptr;            // required
        NavigationRouter* navigation = nullptr;        // required
        InsightsSessionSource* sessions = nullptr;     // required
        // How the report screen is made when its sub-module is selected.
        NarrativeReportModel::Dependencies report;
        QTimeZone timeZone = QTimeZone::systemTimeZone(); // of the chart's "HH:mm"
    };

    explicit InsightsPageModel(Dependencies dependencies, QObject* parent = nullptr);
    ~InsightsPageModel() override;

    int submodule() const;
    QVariantList submodules() const;
    InsightTab activeTab() const { return activeTab_; }
    void setActiveTab(InsightTab tab);
    QVariantList tabs() const;

    // Today's cards that are not dismissed, of the active tab's types, in the store's order.
    QList<Insight> filteredInsights() const;
    // The first unlocked card of the tab, read or not.
    std::optional<Insight> featuredInsight() const;
    // The tab's cards without the featured one; locked cards always land here.
    QList<Insight> secondaryInsights() const;

    QVariantMap featuredCard() const;
    bool hasFeaturedCard() const { return featuredInsight().has_value(); }
    QVariantList gridCards() const;
    InsightCardListModel* gridModel() { return &gridModel_; }
    bool isEmpty() const { return filteredInsights().isEmpty(); }
    // Over every card of the store, whatever the tab: not dismissed and not locked (and read).
    int totalActiveCount() const;
    int readCount() const;
    int sessionCount() const;
    bool showsStatistics() const { return sessionCount() > 0; }
    // The four statistics: [{"value", "label", "color"}].
    QVariantList statistics() const;
    bool showsChart() const { return sessionCount() >= 2; }
    // The seven newest recordings by start "HH:mm": [{"label", "minutes", "segments": [minutes...]}];
    // recordings that share a label stack in one bar.
    QVariantList chartBars() const;
    double chartMaxMinutes() const;
    NarrativeReportModel* report() const { return report_; }
    QString saveError() const;

    // The adoption statistic: {"value", "label", "color"} from the last 14 days of decisions.
    QVariantMap adoptionStatistic() const;
    // The colour of a card: its type's colour, the muted colour while it is locked.
    static QColor insightThemeColor(const Insight& insight);
    static QString symbolName(InsightType type);

    Q_INVOKABLE void selectTab(vesk::InsightsPageModel::InsightTab tab) { setActiveTab(tab); }
    Q_INVOKABLE void switchSubmodule(int submodule);
    Q_INVOKABLE void markRead(const QString& id);
    Q_INVOKABLE void dismiss(const QString& id);
    // A grid cell came on screen: an unlocked card that was unread when the cell was built becomes read.
    Q_INVOKABLE void cellShown(const QString& id, bool wasRead, bool isLocked);
    // Several cells came on screen at once, each {id, wasRead, isLocked}: as `cellShown` for each,
    // with one write of the cards and the cards told changed once (a page's first frame shows
    // every cell together).
    Q_INVOKABLE void cellsShown(const QVariantList& cells);

signals:
    void submoduleChanged();
    void activeTabChanged();
    void cardsChanged();
    void statisticsChanged();
    void reportChanged();
    void saveErrorChanged();

private:
    void syncReport();
    void syncGrid();
    QVariantMap cardVariant(const Insight& insight) const;

    Dependencies deps_;
    InsightTab activeTab_ = InsightTab::all;
    QPointer<NarrativeReportModel> report_;
    InsightCardListModel gridModel_;
};

} // namespace vesk
