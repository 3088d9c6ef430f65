#include "insights_ui/insights_ui_fixtures.h"

#include "core/config/vesk_language.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::at;

class NarrativeReportModelTest : public test::InsightsScreenFixture {
protected:
    std::unique_ptr<NarrativeReportModel> makeReport()
    {
        auto report = std::make_unique<NarrativeReportModel>(reportDependencies());
        report->generateReport();
        return report;
    }

    // Walks the running export through a page that measures `height` and grabs an image.
    void completeExport(NarrativeReportModel& report, double height = 2400)
    {
        ReportImageExport* job = report.activeExport();
        ASSERT_TRUE(job);
        job->loadFinished(true);
        job->heightMeasured(height);
        job->finalStateChecked(true);
        job->imageGrabbed(test::drawnPage(job->pageWidth(), job->pageHeight()));
    }

    std::optional<bool> storedAnswer(const QString& key) const
    {
        return preferences.boolValue(QStringLiteral("vesk.report.accuracy.") + key);
    }
};

TEST_F(NarrativeReportModelTest, TodayFallsBackToTheLastAnalysedDayButKeepsTodaysScope)
{
    sessions.setSessions({test::session("today", at(2025, 3, 14, 8, 0), at(2025, 3, 14, 8, 30), false),
                          recorded("yesterday", {"Xcode", "Slack", "Xcode"}, at(2025, 3, 13, 9, 0)),
                          test::session("yesterday-raw", at(2025, 3, 13, 8, 0), at(2025, 3, 13, 8, 10), false)});
    auto report = makeReport();
    ASSERT_TRUE(report->hasReport());
    EXPECT_TRUE(report->reportHTML().contains(QStringLiteral("2025.03.13 / 星期四")));
    EXPECT_TRUE(report->reportHTML().contains(QStringLiteral("Vesk 记录了你的 2 段工作片段"))); // both of that day
    EXPECT_FALSE(report->reportHTML().contains(QStringLiteral("section { min-height: auto !important")));
    EXPECT_EQ(report->currentScopeKey(), QStringLiteral("today.2025-03-14"));
    EXPECT_EQ(report->rangeSubtitle(), QStringLiteral("2025年3月14日"));
    EXPECT_EQ(report->accuracyState(), 0);
}

TEST_F(NarrativeReportModelTest, RangesBuildTheirOwnReportAndAnswer)
{
    sessions.setSessions({recorded("today", {"Xcode", "Slack"}), recorded("monday", {"Figma"}, at(2025, 3, 10, 9, 0))});
    auto report = makeReport();
    report->saveAccuracy(true);
    EXPECT_EQ(storedAnswer(QStringLiteral("today.2025-03-14")), true);

    QSignalSpy reportChanged(report.get(), &NarrativeReportModel::reportChanged);
    QSignalSpy rangeChanged(report.get(), &NarrativeReportModel::timeRangeChanged);
    report->setTimeRangeIndex(1);
    EXPECT_EQ(rangeChanged.count(), 1);
    EXPECT_EQ(reportChanged.count(), 1);
    EXPECT_TRUE(report->reportHTML().contains(QStringLiteral("你的一周<br>被见证了")));
    EXPECT_TRUE(report->reportHTML().contains(QStringLiteral("2025.03.10 \u2013 03.14 / 本周")));
    EXPECT_EQ(report->currentScopeKey(), QStringLiteral("week.2025-11"));
    EXPECT_EQ(report->rangeSubtitle(), QStringLiteral("本周汇总 3/10–3/16"));
    EXPECT_EQ(report->accuracyState(), 0);
    report->saveAccuracy(false);

    report->setTimeRange(ReportTimeRange::today);
    EXPECT_EQ(report->accuracyState(), 1); // each scope keeps its own answer
    report->clearAccuracy();
    EXPECT_EQ(report->accuracyState(), 0);
    EXPECT_FALSE(storedAnswer(QStringLiteral("today.2025-03-14")));
    EXPECT_EQ(storedAnswer(QStringLiteral("week.2025-11")), false);

    // The session range without a selection: the empty state, and an answer only changes the screen.
    report->setTimeRange(ReportTimeRange::session);
    EXPECT_FALSE(report->hasReport());
    EXPECT_FALSE(report->currentScopeKey());
    EXPECT_EQ(report->emptyStateText(), QStringLiteral("在「历史」里选中一段已分析的录制，再回到这里看单次报告。"));
    EXPECT_EQ(report->rangeSubtitle(), QStringLiteral("选择一段录制"));
    EXPECT_TRUE(report->canGenerate());
    const QStringList keysBefore = preferences.keys();
    report->saveAccuracy(true);
    EXPECT_EQ(report->accuracyState(), 1);
    EXPECT_EQ(preferences.keys(), keysBefore);

    sessions.selected = sessions.list[1];
    report->generateReport();
    EXPECT_TRUE(report->hasReport());
    EXPECT_EQ(report->currentScopeKey(), QStringLiteral("session.monday"));
}

TEST_F(NarrativeReportModelTest, RefreshLoadsEvenAnUnchangedDocumentAgain)
{
    sessions.setSessions({recorded("today", {"Xcode", "Slack"})});
    auto report = makeReport();
    const int revision = report->reportRevision();
    const QString html = report->reportHTML();
    report->generateReport();
    EXPECT_EQ(report->reportHTML(), html);
    EXPECT_EQ(report->reportRevision(), revision + 1);

    // The file went away: the empty state.
    reader.analyses.clear();
    report->generateReport();
    EXPECT_FALSE(report->hasReport());
}

TEST_F(NarrativeReportModelTest, SaveWritesTheCurrentRangeAndRevealsIt)
{
    sessions.setSessions({recorded("today", {"Xcode", "Slack"})});
    auto report = makeReport();
    // A recording finished its analysis after the report was built: the image shows it.
    reader.put(test::analysisOf("today", test::framesOf({"Xcode", "Slack", "Figma"}, at(2025, 3, 14, 9, 0)),
                                {{"Figma", 1}}));

    QSignalSpy exporting(report.get(), &NarrativeReportModel::isExportingChanged);
    report->exportAsImage();
    EXPECT_TRUE(report->isExporting());
    ASSERT_TRUE(report->activeExport());
    EXPECT_TRUE(report->activeExport()->html().contains(QStringLiteral("body { overflow: visible !important; }")));
    EXPECT_TRUE(report->activeExport()->html().contains(QStringLiteral("Figma")));
    report->exportAsImage(); // busy: ignored
    completeExport(*report, 500);

    EXPECT_FALSE(report->isExporting());
    EXPECT_EQ(exporting.count(), 2);
    EXPECT_EQ(report->exportedImagePath(), desktop.filePath(QStringLiteral("Vesk_Report_2025-03-14_18-00.png")));
    EXPECT_EQ(QImage(report->exportedImagePath()).height(), 800);
    EXPECT_EQ(workspace.revealed, QStringList{report->exportedImagePath()});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(report->activeExport());

    // A second save in the same minute keeps the first image.
    report->exportAsImage();
    completeExport(*report);
    EXPECT_EQ(report->exportedImagePath(), desktop.filePath(QStringLiteral("Vesk_Report_2025-03-14_18-00-2.png")));
    EXPECT_TRUE(QFile::exists(desktop.filePath(QStringLiteral("Vesk_Report_2025-03-14_18-00.png"))));
}

TEST_F(NarrativeReportModelTest, ShareReusesTheImageWhileItExists)
{
    sessions.setSessions({recorded("today", {"Xcode", "Slack"})});
    auto report = makeReport();
    QStringList shared;
    report->share = [&](const QString& path) {
        shared.append(path);
        return true;
    };

    report->shareReport();
    completeExport(*report);
    ASSERT_EQ(shared.size(), 1);
    EXPECT_TRUE(workspace.revealed.isEmpty()); // sharing is not saving

    report->setTimeRange(ReportTimeRange::week); // the image of today is shared while it exists
    report->shareReport();
    EXPECT_FALSE(report->activeExport());
    EXPECT_EQ(shared, (QStringList{shared.first(), shared.first()}));

    QFile::remove(shared.first());
    report->shareReport();
    ASSERT_TRUE(report->activeExport());
    EXPECT_TRUE(report->activeExport()->html().contains(QStringLiteral("你的一周")));
}

TEST_F(NarrativeReportModelTest, FailedOrImpossibleExportsEndTheBusyState)
{
    sessions.setSessions({recorded("today", {"Xcode", "Slack"})});
    auto report = makeReport();
    report->exportAsImage();
    report->activeExport()->loadFinished(false);
    EXPECT_FALSE(report->isExporting());
    EXPECT_TRUE(report->exportedImagePath().isEmpty());
    EXPECT_TRUE(workspace.revealed.isEmpty());

    // The range lost its data since the report was built: nothing is written.
    reader.analyses.clear();
    QSignalSpy exporting(report.get(), &NarrativeReportModel::isExportingChanged);
    report->exportAsImage();
    EXPECT_FALSE(report->isExporting());
    EXPECT_EQ(exporting.count(), 2);
    EXPECT_FALSE(report->activeExport());

    // Without a report neither action starts.
    report->generateReport();
    report->exportAsImage();
    report->shareReport();
    EXPECT_FALSE(report->activeExport());
}

// Every save and share says what it did in the window's language: where the image went and
// whether the file manager showed it, or why no image was written (no Desktop folder, a page that
// did not render). A desktop without a file manager is said as such, not passed over in silence.
TEST_F(NarrativeReportModelTest, SaveAndShareSayWhatTheyDid)
{
    sessions.setSessions({recorded("today", {"Xcode", "Slack"})});
    const QString image = QDir::toNativeSeparators(desktop.filePath(QStringLiteral("Vesk_Report_2025-03-14_18-00.png")));
    struct Case {
        const char* name;
        bool share;
        bool fileManager;
        QString notice;
        bool isError;
    };
    const QList<Case> cases = {
        {"saved and shown", false, true, QStringLiteral("报告图片已保存到 %1，并已在文件管理器中显示").arg(image), false},
        {"saved, no file manager", false, false, QStringLiteral("报告图片已保存到 %1，但没有文件管理器可以打开它").arg(image), true},
        {"shared", true, true, QStringLiteral("报告图片已在文件管理器中显示，可从那里发送：%1").arg(image), false},
        {"share, no file manager", true, false, QStringLiteral("没有文件管理器可以打开报告图片来分享，图片在 %1").arg(image), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(desktop.filePath(QStringLiteral("Vesk_Report_2025-03-14_18-00.png")));
        workspace.revealSucceeds = c.fileManager;
        auto report = makeReport();
        QSignalSpy told(report.get(), &NarrativeReportModel::exportNoticeChanged);
        c.share ? report->shareReport() : report->exportAsImage();
        EXPECT_TRUE(report->exportNotice().isEmpty()) << "said before it happened";
        completeExport(*report);
        EXPECT_EQ(report->exportNotice(), c.notice);
        EXPECT_EQ(report->exportNoticeIsError(), c.isError);
        EXPECT_EQ(told.count(), 1);
        report->dismissExportNotice();
        EXPECT_TRUE(report->exportNotice().isEmpty());
    }

    // No export folder of its own: the image goes to the desktop folder the user's folder list
    // names, made when it does not exist yet; where it cannot be made, nothing is rendered and the
    // notice says where the image could not go.
    workspace.revealSucceeds = true;
    std::unique_ptr<NarrativeReportModel> report;
    {
        test::TempDir home;
        const test::ScopedEnvironmentVariable homeVariable("HOME", home.path().toUtf8());
        const test::ScopedEnvironmentVariable configVariable("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config"))));
        QFile dirs(home.filePath(QStringLiteral("config/user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/\xe6\xa1\x8c\xe9\x9d\xa2\"\n");
        dirs.close();
        const QString named = home.filePath(QStringLiteral("桌面"));
        auto d = reportDependencies();
        d.exportFolder.clear();
        for (const bool share : {false, true}) {
            report = std::make_unique<NarrativeReportModel>(d);
            report->generateReport();
            share ? report->shareReport() : report->exportAsImage();
            completeExport(*report);
            EXPECT_EQ(QFileInfo(report->exportedImagePath()).absolutePath(), named) << share;
            EXPECT_TRUE(QFileInfo::exists(report->exportedImagePath())) << share;
            EXPECT_FALSE(report->exportNoticeIsError()) << report->exportNotice().toStdString();
            ASSERT_TRUE(QDir(named).removeRecursively());
        }

        QFile blocking(named); // a file where the folder would be
        ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
        blocking.close();
        report = std::make_unique<NarrativeReportModel>(d);
        report->generateReport();
        report->exportAsImage();
        EXPECT_FALSE(report->activeExport());
        EXPECT_FALSE(report->isExporting());
        EXPECT_EQ(report->exportNotice(), QStringLiteral("无法创建桌面文件夹 %1，报告图片没有保存").arg(QDir::toNativeSeparators(named)));
        EXPECT_TRUE(report->exportNoticeIsError());
    }

    // A page that did not render, in English.
    VeskLanguage::setCurrent(VeskLanguage::en);
    report = makeReport();
    report->exportAsImage();
    report->activeExport()->loadFinished(false);
    EXPECT_EQ(report->exportNotice(), QStringLiteral("The report image was not saved: the report page could not be drawn as an image"));
    EXPECT_TRUE(report->exportNoticeIsError());
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

TEST_F(NarrativeReportModelTest, SourceSheetOpensAndCloses)
{
    auto report = makeReport();
    PendingAction action;
    action.id = QStringLiteral("a1");
    action.title = QStringLiteral("回复产品");
    action.confidence = 0.875;
    QSignalSpy changed(report.get(), &NarrativeReportModel::sourceSheetChanged);
    report->showSource(action);
    EXPECT_EQ(report->sourceSheet().value("title"), QStringLiteral("回复产品"));
    report->closeSource();
    report->closeSource();
    EXPECT_TRUE(report->sourceSheet().isEmpty());
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
} // namespace vesk
