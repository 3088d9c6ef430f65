// The live analyses' file of a long recording: one frame analysis every 5 s for 8 hours (5,760),
// each written to the recording's frame analyses' file as it arrives by the file's own writer
// (FrameAnalysesSidecar::append, the write a kill must not outrun), given the count and the length
// that the last write left, as the live run's buffer gives them. The floor appends each analysis
// once: its text encoded and added to the end of a file. The live run's hop to its writing thread
// is left out of both: it costs the same whatever the file holds.
//
// Prints one line: the writer's CPU over the whole recording and its floor, the megabytes it
// handed to the file system and the floor's, both ratios, and the CPU of the first and of the last
// hour (a write whose cost grows with the file makes the last hour the dearest). Optional argument:
// the hours (8).

#include "core/analysis/frame_analyses_sidecar.h"
#include "core/base/json.h"
#include "core/config/vesk_config.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vesk;
using vesk::bench::processCpuSeconds;

namespace {

constexpr int kPerHour = 3600 / 5;
constexpr int kPerMinute = 60 / 5;

// A frame analysis as the model gives them: window, task, step, reasoning and topic, varied.
FrameAnalysis analysisAt(int index, const QDateTime& start)
{
    static const QStringList apps{QStringLiteral("Visual Studio Code"), QStringLiteral("Google Chrome"),
                                  QStringLiteral("企业微信"), QStringLiteral("Terminal")};
    FrameAnalysis frame;
    frame.frameIndex = index;
    frame.screenshotPath = QStringLiteral("/home/user/.local/share/Vesk/captures/2026-03-10_09-00-00/screenshots/frame_%1.jpg")
                               .arg(index, 6, 10, QLatin1Char('0'));
    frame.appName = apps.at(index / 40 % apps.size());
    frame.windowTitle = QStringLiteral("季度计划 %1 — 第 %2 节 · 修订稿").arg(frame.appName).arg(index / 25);
    frame.timestamp = start.addSecs(qint64(index) * 5);
    frame.inputEventCount = index % 37;
    frame.frameState = index % 9 == 0 ? FrameState::communication : FrameState::activeWork;
    VLMAnalysis& answer = frame.analysis;
    answer.taskName = QStringLiteral("整理第 %1 季度的项目计划").arg(index / 720 + 1);
    answer.currentStep = QStringLiteral("在第 %1 节补充里程碑和负责人，核对上周会议纪要里的时间").arg(index / 25);
    answer.predictedNextStep = QStringLiteral("把修订稿发给团队确认");
    answer.reasoning = QStringLiteral("窗口标题和可见文本都是计划文档，光标停在里程碑表格里，输入持续，说明用户正在编辑这一节。");
    answer.confidence = 70 + index % 25;
    answer.stateType = frame.frameState;
    answer.isTaskSwitch = index % 40 == 0;
    answer.topic = QStringLiteral("季度计划");
    return frame;
}

struct Figures {
    double cpuSeconds = 0;
    qint64 bytes = 0;
    std::vector<double> hourCpuSeconds;

    // Adds what `work` cost: its CPU to the hour `hour` and the bytes it handed to write calls.
    template <class Work>
    void measure(int hour, Work work)
    {
        const qint64 bytesBefore = bench::writtenBytes().handed;
        const double cpuBefore = processCpuSeconds();
        work();
        const double cpu = processCpuSeconds() - cpuBefore;
        bytes += bench::writtenBytes().handed - bytesBefore;
        cpuSeconds += cpu;
        hourCpuSeconds.resize(std::max<size_t>(hourCpuSeconds.size(), size_t(hour) + 1));
        hourCpuSeconds[size_t(hour)] += cpu;
    }
};

// The floor's step: the analysis encoded as the file holds it (after the comma that joins it to
// the one before) and added to the end of `path`.
void appendOnce(const FrameAnalysis& frame, const QString& path)
{
    QJsonArray one;
    one.append(frame.toJson(DateEncoding::iso8601));
    const QByteArray encoded = json::pretty(QJsonDocument(one));
    const QByteArray text = ",\n" + encoded.mid(2, encoded.size() - 5);
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Unbuffered) || file.write(text) != text.size()) {
        std::fprintf(stderr, "the floor could not append to %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int hours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    QTemporaryDir home;
    bench::useDataFolder(home.path());
    const QString sessionID = QStringLiteral("2026-03-10_09-00-00");
    const QString folder = QDir(VeskConfig::capturesDirectory()).filePath(sessionID);
    QDir().mkpath(folder);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1773133200, Qt::UTC);

    // The writer as the live run drives it, each analysis after those already written, and the
    // floor's step for the same analysis just before it (so that both see the same machine).
    Figures figures;
    Figures floorFigures;
    const QString floorPath = QDir(home.path()).filePath(QStringLiteral("floor.json"));
    int written = 0;
    qint64 bytes = 0;
    for (int i = 0; i < hours * kPerHour; ++i) {
        const QList<FrameAnalysis> slice{analysisAt(i, start)};
        floorFigures.measure(i / kPerHour, [&] { appendOnce(slice.first(), floorPath); });
        FrameAnalysesSidecar::Appended appended;
        figures.measure(i / kPerHour, [&] { appended = FrameAnalysesSidecar::append(slice, sessionID, written, bytes); });
        if (!appended) {
            std::fprintf(stderr, "the writer refused analysis %d\n", i);
            return 1;
        }
        written += 1;
        bytes = appended.bytes;
    }
    if (FrameAnalysesSidecar::load(sessionID).value_or(QList<FrameAnalysis>()).size() != written) {
        std::fprintf(stderr, "the file does not read back whole\n");
        return 1;
    }

    const double megabytes = figures.bytes / 1e6;
    const double floorMegabytes = floorFigures.bytes / 1e6;
    std::printf("live analyses hours=%d cpu_s=%.2f floor_cpu_s=%.2f cpu_ratio=%.2f mb=%.1f floor_mb=%.1f bytes_ratio=%.2f "
                "last_hour_cpu_s=%.3f first_hour_cpu_s=%.3f\n",
                hours, figures.cpuSeconds, floorFigures.cpuSeconds, figures.cpuSeconds / std::max(1e-9, floorFigures.cpuSeconds),
                megabytes, floorMegabytes, megabytes / std::max(1e-9, floorMegabytes), figures.hourCpuSeconds.back(),
                figures.hourCpuSeconds.front());
    VeskConfig::replaceContextForTesting(nullptr);
    return 0;
}
