#pragma once

#include "core/insights/insight_manager.h"
#include "insights/insights_fixtures.h"
#include "support/fake_platform.h"
#include "support/settings_fixture.h"
#include "ui/insights/insights_page_model.h"
#include "ui/insights/insights_session_source.h"
#include "ui/insights/narrative_report_model.h"
#include "ui/kit/navigation_router.h"

#include <memory>

#include <QImage>
#include <QPainter>

namespace vesk::test {

// A grab of a report page: the page colour with some drawing near its bottom, as the footer is.
inline QImage drawnPage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xf7, 0xf5, 0xf2));
    QPainter painter(&image);
    painter.fillRect(QRect(width / 4, height - 120, width / 2, 24), QColor(0x1c, 0x19, 0x17));
    return image;
}

// The session store as the insights screens see it, held in memory.
class FakeSessionSource final : public InsightsSessionSource {
public:
    QList<RecordingSession> sessions() const override { return list; }
    std::optional<RecordingSession> selectedSession() const override { return selected; }
    qsizetype currentTaskCount() const override { return tasks; }
    QString formattedTotalTime() const override { return totalTime; }
    AdoptionStats adoptionStats(int days) const override
    {
        lastAdoptionDays = days;
        return adoption;
    }

    void setSessions(QList<RecordingSession> sessions)
    {
        list = std::move(sessions);
        emit sessionsChanged();
    }

    QList<RecordingSession> list;
    std::optional<RecordingSession> selected;
    qsizetype tasks = 0;
    QString totalTime = QStringLiteral("0m");
    AdoptionStats adoption;
    mutable int lastAdoptionDays = 0;
};

// Stores, router and fakes of one insights page on a manual clock at Friday 14 March 2025, 18:00
// in a zone eight hours ahead; images go to a temporary Desktop.
class InsightsScreenFixture : public SettingsFixture {
protected:
    void SetUp() override
    {
        clock.setNow(at(2025, 3, 14, 18, 0));
        settings = makeStore();
        settings->setCaptureInterval(2);
        InsightManager::Dependencies d;
        d.appDataDirectory = home.path();
        d.analyses = &reader;
        d.settings = settings.get();
        d.clock = &clock;
        d.timeZone = kZone;
        insights = std::make_unique<InsightManager>(d);
    }

    NarrativeReportModel::Dependencies reportDependencies()
    {
        NarrativeReportModel::Dependencies d;
        d.sessions = &sessions;
        d.analyses = &reader;
        d.settings = settings.get();
        d.workspace = &workspace;
        d.clock = &clock;
        d.timeZone = kZone;
        d.firstDayOfWeek = Qt::Monday;
        d.locale = QLocale(QLocale::Chinese, QLocale::China);
        d.exportFolder = desktop.path();
        return d;
    }

    std::unique_ptr<InsightsPageModel> makePage()
    {
        InsightsPageModel::Dependencies d;
        d.insights = insights.get();
        d.navigation = &router;
        d.sessions = &sessions;
        d.report = reportDependencies();
        d.timeZone = kZone;
        return std::make_unique<InsightsPageModel>(d);
    }

    // An analysed recording of today: `apps` one frame each, two seconds apart from `start`.
    RecordingSession recorded(const QString& id, const QStringList& apps, const QDateTime& start = at(2025, 3, 14, 9, 0))
    {
        QMap<QString, qint64> usage;
        for (const QString& app : apps)
            ++usage[app];
        reader.put(analysisOf(id, framesOf(apps, start), usage, {task(QStringLiteral("写代码"))}));
        return session(id, start, start.addSecs(600));
    }

    FakeAnalysisReader reader;
    FakeSessionSource sessions;
    FakeWorkspace workspace;
    NavigationRouter router;
    TempDir desktop;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<InsightManager> insights;
};

} // namespace vesk::test
