// The live analyses' file as the next start or the end of a recording finds it on disk: whatever
// it holds, its reader (which takes a file cut short inside an append back to its whole analyses)
// never crashes, and an append after what it read is read back with it. An append that trusts the
// file's length (in place, unread) must not crash on any file either.
#include "core/analysis/frame_analyses_sidecar.h"
#include "core/config/vesk_config.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace vesk;

namespace {

const QString kSession = QStringLiteral("2026-03-10_09-00-00");

// The session's file, under a data folder of its own made once.
QString sidecarPath()
{
    static QTemporaryDir home;
    static const QString path = [] {
        ProcessFacts facts;
        facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
        facts.applicationSupportFolder = home.path();
        facts.preferencesFolder = home.path();
        VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
        QDir().mkpath(QDir(VeskConfig::capturesDirectory()).filePath(kSession));
        return FrameAnalysesSidecar::path(kSession);
    }();
    return path;
}

void writeInput(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    const QString path = sidecarPath();
    writeInput(path, data, size);
    const std::optional<QList<FrameAnalysis>> read = FrameAnalysesSidecar::loadFile(path);
    if (!read)
        return 0;

    FrameAnalysis added;
    added.frameIndex = 1 << 30;
    added.timestamp = QDateTime::fromSecsSinceEpoch(1773133200, Qt::UTC);
    const int count = static_cast<int>(read->size());
    if (FrameAnalysesSidecar::append({added}, kSession, count)) {
        const std::optional<QList<FrameAnalysis>> again = FrameAnalysesSidecar::loadFile(path);
        fuzz::require(again && again->size() == count + 1 && again->last().frameIndex == added.frameIndex,
                      "an append reads back after the analyses before it");
    }
    writeInput(path, data, size);
    (void)FrameAnalysesSidecar::append({added}, kSession, count, QFileInfo(path).size());
    return 0;
}
