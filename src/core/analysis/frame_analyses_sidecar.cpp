#include "core/analysis/frame_analyses_sidecar.h"

#include "core/base/json.h"
#include "core/base/json_array_file.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/capture/recording_folder.h"
#include "core/capture/recording_session.h"
#include "core/config/vesk_config.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

// How the pretty-printed array ends after its last analysis's closing brace.
constexpr QByteArrayView kArrayEnd = "\n]\n";

QByteArray encodeAnalyses(const QList<FrameAnalysis>& frames)
{
    QJsonArray array;
    for (const FrameAnalysis& frame : frames)
        array.append(frame.toJson(DateEncoding::iso8601));
    return json::pretty(QJsonDocument(array));
}

using DecodedAnalyses = JsonArrayFile::Read<FrameAnalysis>;

std::optional<QList<FrameAnalysis>> analysesOfRun(const QByteArray& run)
{
    try {
        const jsontree::Tree tree(run);
        return jsontree::listOf<FrameAnalysis>(tree.root(), "frames", [](const jsontree::Value& frame) {
            return FrameAnalysis::fromJson(frame, DateEncoding::iso8601);
        });
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// The file ends as an append leaves it: the last analysis's brace, then the array's end.
bool endsAsAppendsLeaveIt(QFile& file)
{
    const qint64 length = kArrayEnd.size() + 1;
    return file.size() > length && file.seek(file.size() - length) && file.read(length) == "}" + kArrayEnd.toByteArray();
}

} // namespace

const QString FrameAnalysesSidecar::fileName = QStringLiteral("frameAnalyses.incremental.json");
const QString FrameAnalysesSidecar::logTag = QStringLiteral("Vesk][LIVE");

QString FrameAnalysesSidecar::path(const QString& sessionID)
{
    if (!RecordingSession::isRecordingName(sessionID))
        return {};
    return QDir(VeskConfig::capturesDirectory()).filePath(sessionID + QLatin1Char('/') + fileName);
}

FrameAnalysesSidecar::Appended FrameAnalysesSidecar::append(const QList<FrameAnalysis>& slice, const QString& sessionID,
                                                            int expectedTrimmedCount, qint64 expectedBytes)
{
    if (slice.isEmpty())
        return {true, expectedBytes};
    const QString file = path(sessionID);
    if (file.isEmpty())
        return {};

    // Open for writing too, so that an append in place and its check need no other handle.
    QFile old(file);
    bool linked = false;
    const bool opened = RecordingFolder::open(old, QIODevice::ReadWrite | QIODevice::Unbuffered, &linked)
                        || (!linked && RecordingFolder::open(old, QIODevice::ReadOnly));
    if (linked) {
        // The replace would write where the link leads.
        logLine(logTag, QStringLiteral("逐帧 sidecar 是符号链接，不读不写，跳过本轮裁剪"));
        return {};
    }
    qsizetype onDisk = 0;     // analyses the old file holds
    qint64 keptLength = 0;    // bytes of the old file kept: everything up to its last analysis
    bool inPlace = false;
    if (!opened) {
        if (expectedTrimmedCount != 0) {
            logLine(logTag, QStringLiteral("逐帧 sidecar 缺失但已裁 %1 帧，跳过本轮裁剪").arg(expectedTrimmedCount));
            return {};
        }
    } else if (expectedTrimmedCount > 0 && expectedBytes > 0 && old.isWritable() && old.size() == expectedBytes
               && endsAsAppendsLeaveIt(old)) {
        // As the last append left it: its analyses are not read again.
        onDisk = expectedTrimmedCount;
        keptLength = expectedBytes - kArrayEnd.size();
        inPlace = true;
    } else {
        // Not written by this run yet, or changed behind its back: read it all.
        old.seek(0);
        const std::optional<DecodedAnalyses> existing = JsonArrayFile::read<FrameAnalysis>(old, analysesOfRun);
        if (!existing) {
            logLine(logTag, QStringLiteral("逐帧 sidecar 解码失败，跳过本轮裁剪"));
            return {};
        }
        onDisk = existing->elements.size();
        if (onDisk != expectedTrimmedCount) {
            logLine(logTag, QStringLiteral("逐帧 sidecar 前缀不一致（盘上 %1 vs 已裁 %2），跳过本轮裁剪").arg(onDisk).arg(expectedTrimmedCount));
            return {};
        }
        keptLength = onDisk > 0 ? existing->contentEnd : 0;
    }

    // After the analyses on disk, the slice joins them with a comma; the text stays the array as a
    // whole pretty-printed write would give it.
    const QByteArray encoded = encodeAnalyses(slice);
    const QByteArray tail = onDisk == 0 ? encoded : ",\n" + encoded.mid(2);
    const qint64 length = keptLength + tail.size();
    QString writeError;
    bool wrote = false;
    if (inPlace) {
        // A refused write puts the old end back; a kill inside it leaves an array cut after whole
        // analyses, which load reads back.
        const JsonArrayFile::Appended appended = JsonArrayFile::appendInPlace(old, keptLength, kArrayEnd, tail);
        if (!appended.endRestored)
            logLine(logTag, QStringLiteral("逐帧 sidecar 原位追加失败后未能复原结尾：%1").arg(appended.error));
        wrote = appended.ok;
        writeError = appended.error;
    } else {
        // Replaced atomically: a crash or a full disk leaves the previous, complete prefix in place.
        // The folder is never made again: a recording deleted meanwhile stays deleted.
        wrote = JsonArrayFile::replace(file, &old, keptLength, tail, &writeError);
    }
    if (!wrote) {
        logLine(logTag, QStringLiteral("逐帧 sidecar 写失败：%1").arg(writeError));
        return {};
    }

    // The check: the file has the length written, and the slice reads back from its own bytes.
    QFile replaced(file);
    QFile& written = inPlace ? old : replaced;
    if (!inPlace)
        replaced.open(QIODevice::ReadOnly);
    QByteArray back;
    if (written.isOpen() && written.size() == length && written.seek(keptLength))
        back = written.read(tail.size());
    if (onDisk > 0 && !back.isEmpty())
        back[0] = '[';
    const std::optional<DecodedAnalyses> readBack = JsonArrayFile::read<FrameAnalysis>(back, analysesOfRun);
    if (!readBack || readBack->elements.size() != slice.size()) {
        logLine(logTag, QStringLiteral("逐帧 sidecar 回读计数不一致，跳过本轮裁剪"));
        return {};
    }
    for (qsizetype i = 0; i < slice.size(); ++i) {
        if (readBack->elements[i].frameIndex != slice[i].frameIndex) {
            logLine(logTag, QStringLiteral("逐帧 sidecar 回读帧号不一致，跳过本轮裁剪"));
            return {};
        }
    }
    return {true, length};
}

std::optional<QList<FrameAnalysis>> FrameAnalysesSidecar::load(const QString& sessionID)
{
    const QString file = path(sessionID);
    return file.isEmpty() ? std::nullopt : loadFile(file);
}

std::optional<QList<FrameAnalysis>> FrameAnalysesSidecar::loadFile(const QString& filePath)
{
    QFile file(filePath);
    if (!RecordingFolder::open(file, QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<DecodedAnalyses> decoded = JsonArrayFile::read<FrameAnalysis>(file, analysesOfRun, true);
    // The first write replaces the file whole: one cut before its first analysis is damaged.
    if (!decoded || (decoded->cut && decoded->elements.isEmpty()))
        return std::nullopt;
    if (decoded->cut)
        logLine(logTag, QStringLiteral("逐帧 sidecar 结尾不完整（追加时进程中断），读到最后一条完整的分析：%1 条").arg(decoded->elements.size()));
    return std::move(decoded->elements);
}

void FrameAnalysesSidecar::remove(const QString& sessionID)
{
    const QString file = path(sessionID);
    if (!file.isEmpty())
        QFile::remove(file);
}

} // namespace vesk
