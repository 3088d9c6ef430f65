#include "core/capture/frames_manifest.h"

#include "core/base/background.h"
#include "core/base/json.h"
#include "core/base/log.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>

#include <atomic>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vesk {

namespace {

const QString kTag = QStringLiteral("Recording");

// One lock per recording folder, so that a background write and the forced write at stop never
// touch the same file at once.
std::shared_ptr<std::mutex> folderLock(const QString& sessionDir)
{
    static std::mutex registryLock;
    static QHash<QString, std::weak_ptr<std::mutex>> registry;
    const QString key = QDir(sessionDir).absolutePath();
    std::lock_guard lock(registryLock);
    if (auto existing = registry.value(key).lock())
        return existing;
    auto created = std::make_shared<std::mutex>();
    registry.insert(key, created);
    return created;
}

QString manifestPath(const QString& sessionDir) { return QDir(sessionDir).filePath(FramesManifest::fileName()); }

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QList<CaptureFrame>> decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    try {
        return framesFromJson(document.array(), DateEncoding::iso8601);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

QByteArray encode(const QList<CaptureFrame>& frames)
{
    return QJsonDocument(framesToJson(frames, DateEncoding::iso8601)).toJson(QJsonDocument::Compact);
}

QList<CaptureFrame> tailFrom(const QList<CaptureFrame>& frames, qint64 offset)
{
    return offset == 0 ? frames : frames.mid(offset);
}

} // namespace

struct FramesManifest::State {
    QList<CaptureFrame> frames;
    qint64 framesBase = 0;
    qint64 framesPersistedCount = 0;
    bool framesFlushInFlight = false;
    // Also read by the background write, on its thread, to learn that its recording has ended.
    std::atomic<quint64> framesFlushGeneration = 0;
    QString flushFolder;  // where the background write in flight goes
};

FramesManifest::FramesManifest()
    : state_(std::make_shared<State>())
{
}

FramesManifest::~FramesManifest() = default;

const QList<CaptureFrame>& FramesManifest::frames() const { return state_->frames; }
qint64 FramesManifest::framesBase() const { return state_->framesBase; }
qint64 FramesManifest::framesPersistedCount() const { return state_->framesPersistedCount; }
bool FramesManifest::framesFlushInFlight() const { return state_->framesFlushInFlight; }
quint64 FramesManifest::framesFlushGeneration() const { return state_->framesFlushGeneration; }

void FramesManifest::reset()
{
    // A background write still running belongs to the recording that ends here. Moving the
    // generation on under its folder's lock means it has either finished already or will write
    // nothing at all.
    std::unique_lock<std::mutex> writing;
    const auto lock = state_->framesFlushInFlight ? folderLock(state_->flushFolder) : nullptr;
    if (lock)
        writing = std::unique_lock(*lock);
    state_->frames.clear();
    state_->framesBase = 0;
    state_->framesPersistedCount = 0;
    state_->framesFlushInFlight = false;
    ++state_->framesFlushGeneration;
}

void FramesManifest::clear()
{
    state_->frames.clear();
    state_->framesBase = 0;
    state_->framesPersistedCount = 0;
}

void FramesManifest::append(CaptureFrame frame) { state_->frames.append(std::move(frame)); }

void FramesManifest::flushIfNeeded(const QString& sessionDir)
{
    if (total() - state_->framesPersistedCount >= framesManifestFlushThreshold)
        enqueueFlush(sessionDir);
}

void FramesManifest::enqueueFlush(const QString& sessionDir)
{
    State& s = *state_;
    if (s.framesFlushInFlight)
        return;
    const qint64 totalNow = total();
    const qint64 offset = s.framesPersistedCount - s.framesBase;
    if (totalNow - s.framesPersistedCount < framesManifestFlushThreshold || offset < 0 || offset > s.frames.size())
        return;
    const QList<CaptureFrame> newFrames = tailFrom(s.frames, offset);
    const qint64 expected = s.framesPersistedCount;
    const quint64 generation = s.framesFlushGeneration;
    s.framesFlushInFlight = true;
    s.flushFolder = sessionDir;

    auto run = [](std::weak_ptr<State> weak, QString dir, qint64 expected, quint64 generation, qint64 totalNow,
                  QList<CaptureFrame> newFrames) -> QCoro::Task<void> {
        // Named, not a temporary inside the co_await expression (g++ 12 destroys such temporaries twice).
        auto write = [dir, expected, newFrames, weak, generation] {
            return backgroundWrite(dir, expected, newFrames, [&weak, generation] {
                const auto state = weak.lock();
                return state && state->framesFlushGeneration == generation;
            });
        };
        QFuture<bool> written = runInPool(*QThreadPool::globalInstance(), std::move(write));
        const bool ok = co_await written;
        const auto state = weak.lock();
        if (!state)
            co_return;
        if (ok && state->framesFlushGeneration == generation && state->framesPersistedCount == expected) {
            state->framesPersistedCount = totalNow;
            // Only frames that the read-back proved to be on disk leave memory.
            const qint64 drop = state->framesPersistedCount - state->framesBase;
            if (drop >= 1 && state->frames.size() >= drop) {
                state->frames.remove(0, drop);
                state->framesBase += drop;
            }
        }
        // After a reset or a forced flush the flag belongs to whatever came since.
        if (state->framesFlushGeneration == generation)
            state->framesFlushInFlight = false;
    };
    startDetached(run(state_, sessionDir, expected, generation, totalNow, newFrames), kTag);
}

namespace {

// Each flush decodes and re-encodes the whole manifest on a pool thread; glibc keeps that peak in
// the thread's arena, so a long recording's resident memory would climb with every flush. Give the
// freed pages back once the flush is done.
struct ReleaseFreedHeap {
    ~ReleaseFreedHeap()
    {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
};

// The one write of the manifest, for the background flush and the forced flush at stop: the file
// must hold exactly `expectedCount` frames, and `newFrames` are appended to them. The background
// write refuses a file that does not decode and reads the result back; the forced write replaces
// a file that does not decode (kept aside) when nothing was persisted yet, and reads nothing back.
// Writes nothing when `stillWanted` (asked under the folder's lock) says the recording has ended.
bool writeManifest(const QString& sessionDir, qint64 expectedCount, const QList<CaptureFrame>& newFrames, bool forced,
                   const std::function<bool()>& stillWanted = {})
{
    const ReleaseFreedHeap releaseAfterwards;
    const auto lock = folderLock(sessionDir);
    std::lock_guard guard(*lock);
    if (stillWanted && !stillWanted())
        return false;
    const QString path = manifestPath(sessionDir);
    QList<CaptureFrame> list;
    if (const auto bytes = readFile(path)) {
        const auto decoded = decode(*bytes);
        if (!decoded && !forced)
            return false;
        if (decoded)
            list = *decoded;
        if (list.size() != expectedCount) {
            logLine(kTag, QStringLiteral("帧清单前缀不一致（盘上 %1 vs 已记 %2），本轮跳过增量写").arg(list.size()).arg(expectedCount));
            return false;
        }
        // An unreadable file is about to be replaced: keep it aside rather than lose it.
        if (!decoded)
            JsonFile::keepAside(path, kTag, QStringLiteral("frames manifest does not decode"));
    } else if (expectedCount != 0) {
        logLine(kTag, QStringLiteral("帧清单文件缺失但已记 %1 帧已落盘，本轮跳过增量写").arg(expectedCount));
        return false;
    }
    list.append(newFrames);
    QString error;
    // Never brings back a recording folder that was deleted meanwhile.
    if (!JsonFile::writeBytes(path, encode(list), &error, JsonFile::Folders::mustExist)) {
        logLine(kTag, QStringLiteral("帧清单增量写失败：") + error);
        return false;
    }
    if (forced)
        return true;
    const auto written = readFile(path);
    if (!written)
        return false;
    const auto check = decode(*written);
    if (!check || check->size() != list.size()) {
        logLine(kTag, QStringLiteral("帧清单增量回读计数不一致，保留内存不推进"));
        return false;
    }
    return true;
}

} // namespace

bool FramesManifest::backgroundWrite(const QString& sessionDir, qint64 expectedCount, const QList<CaptureFrame>& newFrames,
                                     const std::function<bool()>& stillWanted)
{
    return writeManifest(sessionDir, expectedCount, newFrames, false, stillWanted);
}

void FramesManifest::flush(const QString& sessionDir, bool force)
{
    if (!force) {
        enqueueFlush(sessionDir);
        return;
    }
    State& s = *state_;
    ++s.framesFlushGeneration;
    s.framesFlushInFlight = false;
    const qint64 totalNow = total();
    const qint64 offset = s.framesPersistedCount - s.framesBase;
    if (s.framesPersistedCount < s.framesBase || offset > s.frames.size())
        return;
    if (writeManifest(sessionDir, s.framesPersistedCount, tailFrom(s.frames, offset), true))
        s.framesPersistedCount = totalNow;
}

QList<CaptureFrame> FramesManifest::readBackPersistedFrames(const QString& sessionDir, const QList<CaptureFrame>& fallback,
                                                            qint64 expectedTotal) const
{
    std::optional<QList<CaptureFrame>> decoded;
    {
        const auto lock = folderLock(sessionDir);
        std::lock_guard guard(*lock);
        if (const auto bytes = readFile(manifestPath(sessionDir)))
            decoded = decode(*bytes);
    }
    if (!decoded) {
        logLine(kTag, QStringLiteral("停录回读失败，返回内存尾 %1 帧（期望 %2）").arg(fallback.size()).arg(expectedTotal));
        return fallback;
    }
    if (decoded->size() == expectedTotal)
        return *decoded;
    logLine(kTag, QStringLiteral("停录回读帧数 %1 与期望 %2 不一致，按前缀+内存尾拼合返回").arg(decoded->size()).arg(expectedTotal));
    const qint64 start = std::max<qint64>(0, decoded->size() - state_->framesBase);
    if (start >= fallback.size())
        return *decoded;
    QList<CaptureFrame> joined = *decoded;
    joined.append(fallback.mid(start));
    return joined;
}

} // namespace vesk
