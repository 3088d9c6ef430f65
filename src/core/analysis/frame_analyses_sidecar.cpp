#include "core/analysis/frame_analyses_sidecar.h"

#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/capture/recording_session.h"
#include "core/config/vesk_config.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

std::optional<QList<FrameAnalysis>> decodeAll(const QByteArray& bytes)
{
    try {
        const jsontree::Tree tree(bytes);
        if (!tree.root().isArray())
            return std::nullopt;
        return jsontree::listOf<FrameAnalysis>(tree.root(), "frames", [](const jsontree::Value& frame) {
            return FrameAnalysis::fromJson(frame, DateEncoding::iso8601);
        });
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return JsonFile::readOpenFile(file);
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

bool FrameAnalysesSidecar::append(const QList<FrameAnalysis>& slice, const QString& sessionID, int expectedTrimmedCount)
{
    if (slice.isEmpty())
        return true;
    const QString file = path(sessionID);
    if (file.isEmpty())
        return false;

    QList<FrameAnalysis> content;
    if (const std::optional<QByteArray> bytes = readAll(file)) {
        const std::optional<QList<FrameAnalysis>> existing = decodeAll(*bytes);
        if (!existing) {
            logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 解码失败，跳过本轮裁剪"));
            return false;
        }
        if (existing->size() != expectedTrimmedCount) {
            logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 前缀不一致（盘上 %1 vs 已裁 %2），跳过本轮裁剪")
                              .arg(existing->size())
                              .arg(expectedTrimmedCount));
            return false;
        }
        content = *existing;
    } else if (expectedTrimmedCount != 0) {
        logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 缺失但已裁 %1 帧，跳过本轮裁剪").arg(expectedTrimmedCount));
        return false;
    }
    content.append(slice);

    QJsonArray array;
    for (const FrameAnalysis& frame : content)
        array.append(frame.toJson(DateEncoding::iso8601));
    // Replaced atomically: a crash or a full disk leaves the previous, complete prefix in place
    // instead of a half-written file that would lose every frame already moved out of memory.
    QString writeError;
    if (!JsonFile::writeBytes(file, json::pretty(QJsonDocument(array)), &writeError, JsonFile::Folders::mustExist)) {
        logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 写失败：%1").arg(writeError));
        return false;
    }

    const std::optional<QByteArray> written = readAll(file);
    const std::optional<QList<FrameAnalysis>> readBack = written ? decodeAll(*written) : std::nullopt;
    if (!readBack || readBack->size() != content.size()) {
        logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 回读计数不一致，跳过本轮裁剪"));
        return false;
    }
    const qsizetype offset = readBack->size() - slice.size();
    for (qsizetype i = 0; i < slice.size(); ++i) {
        if ((*readBack)[offset + i].frameIndex != slice[i].frameIndex) {
            logLine(FrameAnalysesSidecar::logTag, QStringLiteral("逐帧 sidecar 回读帧号不一致，跳过本轮裁剪"));
            return false;
        }
    }
    return true;
}

std::optional<QList<FrameAnalysis>> FrameAnalysesSidecar::load(const QString& sessionID)
{
    const QString file = path(sessionID);
    return file.isEmpty() ? std::nullopt : loadFile(file);
}

std::optional<QList<FrameAnalysis>> FrameAnalysesSidecar::loadFile(const QString& filePath)
{
    const std::optional<QByteArray> bytes = readAll(filePath);
    return bytes ? decodeAll(*bytes) : std::nullopt;
}

void FrameAnalysesSidecar::remove(const QString& sessionID)
{
    const QString file = path(sessionID);
    if (!file.isEmpty())
        QFile::remove(file);
}

} // namespace vesk
