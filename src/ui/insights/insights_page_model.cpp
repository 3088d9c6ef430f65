#include "ui/insights/insights_page_model.h"

#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/vesk_date_formatters.h"
#include "core/insights/insight_engine.h"
#include "core/insights/insight_manager.h"
#include "core/theme/vesk_palette.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesk {

namespace {

using Submodule = NavigationRouter::InsightsSubmodule;

bool inTab(InsightsPageModel::InsightTab tab, InsightType type)
{
    switch (tab) {
    case InsightsPageModel::InsightTab::all:
        return true;
    case InsightsPageModel::InsightTab::workMode:
        return type == InsightType::efficiency || type == InsightType::deepWork;
    case InsightsPageModel::InsightTab::focus:
        return type == InsightType::fragmentation || type == InsightType::focus;
    case InsightsPageModel::InsightTab::pattern:
        return type == InsightType::pattern || type == InsightType::trend;
    }
    return false;
}

QVariantMap statistic(const QString& value, const QString& label, const QColor& color)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), L10n::string(label)}, {QStringLiteral("color"), color}};
}

} // namespace

InsightsPageModel::InsightsPageModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    Q_ASSERT(deps_.insights && deps_.navigation && deps_.sessions);
    if (!deps_.report.sessions)
        deps_.report.sessions = deps_.sessions;
    connect(this, &InsightsPageModel::cardsChanged, this, &InsightsPageModel::syncGrid);
    connect(deps_.insights, &InsightManager::insightsChanged, this, &InsightsPageModel::cardsChanged);
    connect(deps_.insights, &InsightManager::saveErrorChanged, this, &InsightsPageModel::saveErrorChanged);
    connect(deps_.sessions, &InsightsSessionSource::sessionsChanged, this, &InsightsPageModel::statisticsChanged);
    connect(deps_.sessions, &InsightsSessionSource::currentTasksChanged, this, &InsightsPageModel::statisticsChanged);
    connect(deps_.navigation, &NavigationRouter::selectedInsightsSubmoduleChanged, this, [this] {
        emit submoduleChanged();
        syncReport();
    });
    syncReport();
    syncGrid();
}

InsightsPageModel::~InsightsPageModel() = default;

void InsightsPageModel::syncGrid()
{
    QList<QVariantMap> cards;
    for (const Insight& insight : secondaryInsights())
        cards.append(cardVariant(insight));
    gridModel_.setCards(cards);
}

int InsightsPageModel::submodule() const
{
    return int(deps_.navigation->selectedInsightsSubmodule());
}

QVariantList InsightsPageModel::submodules() const
{
    return {QVariantMap{{QStringLiteral("value"), int(Submodule::suggestions)},
                        {QStringLiteral("label"), L10n::string(NavigationRouter::toRaw(Submodule::suggestions))},
                        {QStringLiteral("icon"), QStringLiteral("lightbulb.max")}},
            QVariantMap{{QStringLiteral("value"), int(Submodule::report)},
                        {QStringLiteral("label"), L10n::string(NavigationRouter::toRaw(Submodule::report))},
                        {QStringLiteral("icon"), QStringLiteral("chart.pie")}}};
}

void InsightsPageModel::switchSubmodule(int submodule)
{
    if (submodule == int(Submodule::suggestions) || submodule == int(Submodule::report))
        deps_.navigation->switchInsightsSubmodule(Submodule(submodule));
}

void InsightsPageModel::syncReport()
{
    const bool wanted = deps_.navigation->selectedInsightsSubmodule() == Submodule::report;
    if (wanted == bool(report_))
        return;
    if (wanted) {
        // A fresh screen each time: its range starts at today and it builds at once.
        report_ = new NarrativeReportModel(deps_.report, this);
        report_->generateReport();
    } else {
        report_->deleteLater();
        report_ = nullptr;
    }
    emit reportChanged();
}

void InsightsPageModel::setActiveTab(InsightTab tab)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (activeTab_ == tab)
        return;
    activeTab_ = tab;
    emit activeTabChanged();
    emit cardsChanged();
}

QVariantList InsightsPageModel::tabs() const
{
    const std::tuple<InsightTab, const char*, const char*> table[] = {
        {InsightTab::all, "全部", "square.grid.2x2"},
        {InsightTab::workMode, "工作模式", "briefcase"},
        {InsightTab::focus, "专注度", "target"},
        {InsightTab::pattern, "时间模式", "clock.arrow.circlepath"},
    };
    QVariantList list;
    for (const auto& [tab, label, icon] : table) {
        list.append(QVariantMap{{QStringLiteral("value"), int(tab)},
                                {QStringLiteral("label"), L10n::string(QString::fromUtf8(label))},
                                {QStringLiteral("icon"), QString::fromUtf8(icon)}});
    }
    return list;
}

QList<Insight> InsightsPageModel::filteredInsights() const
{
    QList<Insight> result;
    for (const Insight& insight : deps_.insights->insights()) {
        if (!insight.isDismissed && inTab(activeTab_, insight.type))
            result.append(insight);
    }
    return result;
}

std::optional<Insight> InsightsPageModel::featuredInsight() const
{
    for (const Insight& insight : filteredInsights()) {
        if (!insight.isLocked)
            return insight;
    }
    return std::nullopt;
}

QList<Insight> InsightsPageModel::secondaryInsights() const
{
    const std::optional<Insight> featured = featuredInsight();
    QList<Insight> result = filteredInsights();
    if (featured)
        result.removeIf([&](const Insight& insight) { return insight.id == featured->id; });
    return result;
}

QColor InsightsPageModel::insightThemeColor(const Insight& insight)
{
    const VeskPalette& p = VeskTheme::palette();
    if (insight.isLocked)
        return p.textMuted;
    switch (insight.type) {
    case InsightType::pattern:
        return p.success;
    case InsightType::focus:
        return p.warning;
    case InsightType::trend:
    case InsightType::deepWork:
        return p.accent;
    case InsightType::fragmentation:
        return p.danger;
    case InsightType::efficiency:
        return p.analysis;
    }
    return p.accent;
}

QString InsightsPageModel::symbolName(InsightType type)
{
    switch (type) {
    case InsightType::pattern:
        return QStringLiteral("clock.arrow.circlepath");
    case InsightType::focus:
        return QStringLiteral("target");
    case InsightType::trend:
        return QStringLiteral("chart.line.uptrend.xyaxis");
    case InsightType::deepWork:
        return QStringLiteral("brain.head.profile");
    case InsightType::fragmentation:
        return QStringLiteral("square.grid.3x3.topleft.filled");
    case InsightType::efficiency:
        return QStringLiteral("gauge.with.dots.needle.33percent");
    }
    return {};
}

QVariantMap InsightsPageModel::cardVariant(const Insight& insight) const
{
    return {{QStringLiteral("id"), uuidString(insight.id)},
            {QStringLiteral("type"), toRaw(insight.type)},
            {QStringLiteral("title"), insight.title},
            {QStringLiteral("body"), insight.body},
            {QStringLiteral("metric"), insight.metric},
            {QStringLiteral("metricLabel"), insight.metricLabel},
            {QStringLiteral("isRead"), insight.isRead},
            {QStringLiteral("isLocked"), insight.isLocked},
            {QStringLiteral("unlockHint"), insight.unlockHint.value_or(QString())},
            {QStringLiteral("color"), insightThemeColor(insight)},
            {QStringLiteral("symbol"), symbolName(insight.type)}};
}

QVariantMap InsightsPageModel::featuredCard() const
{
    const std::optional<Insight> featured = featuredInsight();
    return featured ? cardVariant(*featured) : QVariantMap();
}

QVariantList InsightsPageModel::gridCards() const
{
    QVariantList cards;
    for (const Insight& insight : secondaryInsights())
        cards.append(cardVariant(insight));
    return cards;
}

int InsightsPageModel::totalActiveCount() const
{
    const QList<Insight>& all = deps_.insights->insights();
    return int(std::count_if(all.cbegin(), all.cend(), [](const Insight& i) { return !i.isDismissed && !i.isLocked; }));
}

int InsightsPageModel::readCount() const
{
    const QList<Insight>& all = deps_.insights->insights();
    return int(std::count_if(all.cbegin(), all.cend(),
                             [](const Insight& i) { return i.isRead && !i.isDismissed && !i.isLocked; }));
}

int InsightsPageModel::sessionCount() const
{
    return int(deps_.sessions->sessions().size());
}

QVariantMap InsightsPageModel::adoptionStatistic() const
{
    const VeskPalette& p = VeskTheme::palette();
    const AdoptionStats stats = deps_.sessions->adoptionStats(14);
    const qint64 total = stats.acceptedCount + stats.skippedCount;
    if (total >= 5) {
        const double ratio = double(stats.acceptedCount) / double(total);
        return statistic(QString::number(qint64(std::round(ratio * 100))) + QLatin1Char('%'), QStringLiteral("建议采纳率"),
                         ratio >= 0.5 ? p.success : p.danger);
    }
    if (total >= 1) {
        return statistic(QStringLiteral("%1/%2").arg(stats.acceptedCount).arg(total), QStringLiteral("采纳(样本不足)"),
                         p.textMuted);
    }
    return statistic(QStringLiteral("\u2014"), QStringLiteral("建议采纳率"), p.textMuted);
}

QVariantList InsightsPageModel::statistics() const
{
    const VeskPalette& p = VeskTheme::palette();
    return {statistic(QString::number(sessionCount()), QStringLiteral("次录制"), p.accent),
            statistic(deps_.sessions->formattedTotalTime(), QStringLiteral("总时长"), p.success),
            statistic(QString::number(deps_.sessions->currentTaskCount()), QStringLiteral("个任务"), p.warning),
            adoptionStatistic()};
}

QVariantList InsightsPageModel::chartBars() const
{
    const Clock& clock = deps_.report.clock ? *deps_.report.clock : systemClock();
    const QDateTime now = clock.now();
    const QList<RecordingSession> sessions = deps_.sessions->sessions().mid(0, 7);
    QStringList labels;
    QList<QList<double>> segments;
    for (const RecordingSession& session : sessions) {
        const QString label = VeskDateFormatters::string(session.startTime, QStringLiteral("HH:mm"), std::nullopt,
                                                         deps_.timeZone);
        qsizetype at = labels.indexOf(label);
        if (at < 0) {
            at = labels.size();
            labels.append(label);
            segments.append(QList<double>());
        }
        segments[at].append(InsightEngine::sessionLengthSeconds(session, now) / 60.0);
    }
    QVariantList bars;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QVariantList parts;
        double sum = 0;
        for (double minutes : segments[i]) {
            parts.append(minutes);
            sum += minutes;
        }
        bars.append(QVariantMap{{QStringLiteral("label"), labels[i]},
                                {QStringLiteral("minutes"), sum},
                                {QStringLiteral("segments"), parts}});
    }
    return bars;
}

double InsightsPageModel::chartMaxMinutes() const
{
    double most = 0;
    for (const QVariant& bar : chartBars())
        most = std::max(most, bar.toMap().value(QStringLiteral("minutes")).toDouble());
    return most;
}

void InsightsPageModel::markRead(const QString& id)
{
    if (const auto uuid = uuidFromString(id))
        deps_.insights->markInsightAsRead(*uuid);
}

void InsightsPageModel::dismiss(const QString& id)
{
    if (const auto uuid = uuidFromString(id))
        deps_.insights->dismissInsight(*uuid);
}

void InsightsPageModel::cellShown(const QString& id, bool wasRead, bool isLocked)
{
    if (!wasRead && !isLocked)
        markRead(id);
}

void InsightsPageModel::cellsShown(const QVariantList& cells)
{
    QList<QUuid> unread;
    for (const QVariant& cell : cells) {
        const QVariantMap fields = cell.toMap();
        if (fields.value(QStringLiteral("wasRead")).toBool() || fields.value(QStringLiteral("isLocked")).toBool())
            continue;
        if (const auto uuid = uuidFromString(fields.value(QStringLiteral("id")).toString()))
            unread.append(*uuid);
    }
    if (!unread.isEmpty())
        deps_.insights->markInsightsAsRead(unread);
}

QString InsightsPageModel::saveError() const
{
    return deps_.insights->saveError();
}

} // namespace vesk
