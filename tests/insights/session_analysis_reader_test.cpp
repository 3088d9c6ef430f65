#include "core/insights/session_analysis_reader.h"

#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

void writeAnalysis(const QString& path, const QString& sessionId)
{
    SessionAnalysis analysis;
    analysis.sessionId = sessionId;
    analysis.analyzedAt = QDateTime::fromSecsSinceEpoch(1741942800, Qt::UTC);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QJsonDocument(analysis.toJson()).toJson());
}

// Only a recording name reads a file: an id with a trailing line break, or one that climbs out of
// the analysis folder, reads as missing even where a file answers to it.
TEST(SessionAnalysisFilesTest, ReadsOnlyFilesNamedByARecordingName)
{
    test::TempDir data;
    const QString folder = data.filePath(QStringLiteral("analysis"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/session_x")));
    const QString good = QStringLiteral("2025-03-04_09-00-00");
    writeAnalysis(folder + QStringLiteral("/session_") + good + QStringLiteral(".json"), good);
    writeAnalysis(folder + QStringLiteral("/session_") + good + QStringLiteral("\n.json"), good);
    writeAnalysis(data.filePath(QStringLiteral("outside.json")), good);

    const SessionAnalysisFiles files(folder);
    ASSERT_TRUE(files.readAnalysis(good));
    EXPECT_EQ(files.readAnalysis(good)->sessionId, good);
    for (const QString& bad : {good + QStringLiteral("\n"), QStringLiteral("x/../../outside")}) {
        EXPECT_FALSE(files.readAnalysis(bad)) << bad.toStdString();
        EXPECT_FALSE(SessionAnalysisFiles::fileName(bad)) << bad.toStdString();
    }
    EXPECT_EQ(SessionAnalysisFiles::fileName(good), QStringLiteral("session_") + good + QStringLiteral(".json"));
}

} // namespace
} // namespace vesk
