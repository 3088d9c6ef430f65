#include "core/capture/frames_manifest.h"

#include "core/base/background.h"
#include "core/base/heap.h"
#include "core/base/json.h"
#include "core/base/json_array_file.h"
#include "core/base/log.h"
#include "core/capture/recording_folder.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSet>

#include <atomic>
#include <functional>
#include <mutex>

namespace vesk {

namespace {

const QString kRecordingTag = QStringLiteral("Recording");

// One lock per recording folder, so that a background write and the completing write at stop
// never touch the same file at once.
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

std::optional<QList<CaptureFrame>> decodeArray(const QByteArray& bytes)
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

// Identical texts of decoded frames share one copy: a day's frames repeat the same windows' names,
// roles and titles thousands of times, and the list read back at stop holds them all.
class SharedTexts {
public:
    void share(CaptureFrame& frame)
    {
        AccessibilitySnapshot& snapshot = frame.accessibility;
        share(snapshot.appName);
        share(snapshot.windowTitle);
        share(snapshot.documentPath);
        share(snapshot.bundleIdentifier);
        share(snapshot.focusedElement);
        for (UIElement& element : snapshot.visibleElements) {
            share(element.role);
            share(element.title);
            share(element.value);
        }
        for (InputEvent& event : frame.inputEvents) {
            if (event.modifiers) {
                for (QString& modifier : *event.modifiers)
                    share(modifier);
            }
        }
    }

private:
    void share(QString& text)
    {
        const auto known = texts_.constFind(text);
        if (known == texts_.constEnd())
            texts_.insert(text);
        else
            text = *known;
    }
    void share(std::optional<QString>& text)
    {
        if (text)
            share(*text);
    }

    QSet<QString> texts_;
};

using DecodedFrames = JsonArrayFile::Read<CaptureFrame>;

// The frames of one run of a file's array, their texts shared through `shared`.
auto framesOfRun(SharedTexts& shared)
{
    return [&shared](const QByteArray& run) {
        std::optional<QList<CaptureFrame>> decoded = decodeArray(run);
        if (decoded) {
            for (CaptureFrame& frame : *decoded)
                shared.share(frame);
        }
        return decoded;
    };
}

// Decodes a JSON array of frames from `source` run by run (JsonArrayFile::read): what decoding
// the whole array at once gives, without the whole file or a document of it in memory. With
// `acceptCutEnd`, a source that ends inside the array (an append the process did not live to
// finish) gives the frames it holds whole.
std::optional<DecodedFrames> decode(QIODevice& source, bool acceptCutEnd = false)
{
    SharedTexts shared;
    return JsonArrayFile::read<CaptureFrame>(source, framesOfRun(shared), acceptCutEnd);
}

std::optional<DecodedFrames> decode(const QByteArray& bytes)
{
    SharedTexts shared;
    return JsonArrayFile::read<CaptureFrame>(bytes, framesOfRun(shared));
}

QByteArray encode(const QList<CaptureFrame>& frames)
{
    return QJsonDocument(framesToJson(frames, DateEncoding::iso8601)).toJson(QJsonDocument::Compact);
}

QList<CaptureFrame> tailFrom(const QList<CaptureFrame>& frames, qint64 offset)
{
    return offset == 0 ? frames : frames.mid(offset);
}

// Appends `tail` (",frames]") over the closing bracket at `prefixLength` of the file itself. A
// write that falls short (a full disk) puts the bracket back; only a process killed inside the
// write leaves the file cut short.
bool writeInPlace(const QString& path, qint64 prefixLength, const QByteArray& tail, QString* error)
{
    QFile out(path);
    if (!RecordingFolder::open(out, QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *error = out.errorString();
        return false;
    }
    const JsonArrayFile::Appended appended = JsonArrayFile::appendInPlace(out, prefixLength, "]", tail);
    if (!appended.endRestored)
        logLine(kRecordingTag, QStringLiteral("帧清单原位追加失败后未能复原结尾：") + appended.error);
    *error = appended.error;
    return appended.ok;
}

// The one write of the manifest, for the background flush and the completing write at stop: the
// file must hold exactly `expectedCount` frames, and `newFrames` are appended to them.
//
// When the file still has the length of the last write (`expectedBytes`), its frames are not
// decoded: the new ones are spliced in before its closing bracket. Otherwise it is read in full and
// its count checked. The background write refuses a file that does not decode and checks what it
// wrote (the length, and the frames just added decode); the completing write replaces a file that
// does not decode (kept aside) when nothing was persisted yet, and checks nothing.
FramesManifest::WriteResult writeManifest(const QString& sessionDir, qint64 expectedCount, qint64 expectedBytes,
                                          const QList<CaptureFrame>& newFrames, bool forced,
                                          const std::function<bool()>& stillWanted = {}, bool inPlace = false)
{
    const auto lock = folderLock(sessionDir);
    std::lock_guard guard(*lock);
    if (stillWanted && !stillWanted())
        return {};
    const QString path = manifestPath(sessionDir);
    QFile old(path);
    qint64 oldCount = 0;      // frames the old file holds
    qint64 prefixLength = 0;  // bytes of the old file kept: everything before its closing bracket
    const auto endsWithBracket = [&] {
        char last = 0;
        return old.seek(old.size() - 1) && old.getChar(&last) && last == ']';
    };
    if (!RecordingFolder::open(old, QIODevice::ReadOnly)) {
        if (expectedCount != 0) {
            logLine(kRecordingTag, QStringLiteral("帧清单文件缺失但已记 %1 帧已落盘，本轮跳过增量写").arg(expectedCount));
            return {};
        }
    } else if (expectedCount > 0 && expectedBytes > 0 && old.size() == expectedBytes && endsWithBracket()) {
        oldCount = expectedCount;
        prefixLength = expectedBytes - 1;
    } else {
        inPlace = false;
        // Never written by us, or changed behind our back: read it all.
        const ReleaseFreedHeap releaseAfterwards;
        old.seek(0);
        const auto decoded = decode(old);
        if (!decoded && !forced)
            return {};
        oldCount = decoded ? decoded->elements.size() : 0;
        if (oldCount != expectedCount) {
            logLine(kRecordingTag, QStringLiteral("帧清单前缀不一致（盘上 %1 vs 已记 %2），本轮跳过增量写").arg(oldCount).arg(expectedCount));
            return {};
        }
        if (!decoded) {
            // An unreadable file is about to be replaced: keep it aside rather than lose it.
            old.close();
            JsonFile::keepAside(path, kRecordingTag, QStringLiteral("frames manifest does not decode"));
        } else if (oldCount > 0) {
            prefixLength = decoded->contentEnd;
        }
    }
    if (oldCount > 0 && newFrames.isEmpty())
        return {true, old.size(), {}};

    const QByteArray tail = oldCount == 0 ? encode(newFrames) : ',' + encode(newFrames).mid(1);
    const qint64 length = prefixLength + tail.size();
    QString error;
    // Never brings back a recording folder that was deleted meanwhile.
    if (!QFileInfo(sessionDir).isDir()) {
        logLine(kRecordingTag, QStringLiteral("帧清单写入跳过：录制文件夹已不存在"));
        return {};
    }
    const bool wrote = inPlace && oldCount > 0 ? writeInPlace(path, prefixLength, tail, &error)
                                               : JsonArrayFile::replace(path, &old, prefixLength, tail, &error);
    if (!wrote) {
        logLine(kRecordingTag, QStringLiteral("帧清单增量写失败：") + error);
        return {false, 0, error};
    }
    if (forced)
        return {true, length, {}};

    // The check: the file has the length written, and the frames just added read back.
    QFile written(path);
    if (!RecordingFolder::open(written, QIODevice::ReadOnly))
        return {};
    QByteArray back;
    if (written.size() == length && written.seek(prefixLength))
        back = written.read(tail.size());
    if (oldCount > 0 && !back.isEmpty())
        back[0] = '[';
    const auto check = decode(back);
    if (!check || check->elements.size() != newFrames.size()) {
        logLine(kRecordingTag, QStringLiteral("帧清单增量回读计数不一致，保留内存不推进"));
        return {};
    }
    return {true, length, {}};
}

// The read-back at stop (any thread): `framesBase` is the absolute position of fallback's first
// frame.
QList<CaptureFrame> readBack(const QString& sessionDir, const QList<CaptureFrame>& fallback, qint64 expectedTotal,
                             qint64 framesBase)
{
    const ReleaseFreedHeap releaseAfterwards;
    std::optional<QList<CaptureFrame>> decoded;
    {
        const auto lock = folderLock(sessionDir);
        std::lock_guard guard(*lock);
        QFile file(manifestPath(sessionDir));
        if (RecordingFolder::open(file, QIODevice::ReadOnly)) {
            if (auto read = decode(file))
                decoded = std::move(read->elements);
        }
    }
    if (!decoded) {
        logLine(kRecordingTag, QStringLiteral("停录回读失败，返回内存尾 %1 帧（期望 %2）").arg(fallback.size()).arg(expectedTotal));
        return fallback;
    }
    if (decoded->size() == expectedTotal)
        return std::move(*decoded);
    logLine(kRecordingTag, QStringLiteral("停录回读帧数 %1 与期望 %2 不一致，按前缀+内存尾拼合返回").arg(decoded->size()).arg(expectedTotal));
    const qint64 start = std::max<qint64>(0, decoded->size() - framesBase);
    if (start >= fallback.size())
        return std::move(*decoded);
    QList<CaptureFrame> joined = std::move(*decoded);
    joined.append(fallback.mid(start));
    return joined;
}

} // namespace

struct FramesManifest::State {
    QList<CaptureFrame> frames;
    qint64 framesBase = 0;
    qint64 framesPersistedCount = 0;
    qint64 persistedBytes = 0;
    bool framesFlushInFlight = false;
    // Also read by the background write, on its thread, to learn that its recording has ended.
    std::atomic<quint64> framesFlushGeneration = 0;
    QString flushFolder;  // where the background write in flight goes
    // The background write in flight and the total it completes, for a stop that must wait for it.
    QFuture<WriteResult> inFlightWrite;
    qint64 inFlightExpected = 0;
    qint64 inFlightTotal = 0;
    std::optional<QString> writeFailure;  // of the last background write that landed
};

FramesManifest::FramesManifest()
    : state_(std::make_shared<State>())
{
}

FramesManifest::~FramesManifest() = default;

const QList<CaptureFrame>& FramesManifest::frames() const { return state_->frames; }
qint64 FramesManifest::framesBase() const { return state_->framesBase; }
qint64 FramesManifest::framesPersistedCount() const { return state_->framesPersistedCount; }
qint64 FramesManifest::persistedBytes() const { return state_->persistedBytes; }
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
    clear();
    state_->framesFlushInFlight = false;
    state_->inFlightWrite = {};
    state_->writeFailure.reset();
    ++state_->framesFlushGeneration;
}

void FramesManifest::clear()
{
    state_->frames.clear();
    state_->framesBase = 0;
    state_->framesPersistedCount = 0;
    state_->persistedBytes = 0;
}

void FramesManifest::append(CaptureFrame frame) { state_->frames.append(std::move(frame)); }

std::optional<QString> FramesManifest::takeWriteFailure() { return std::exchange(state_->writeFailure, std::nullopt); }

void FramesManifest::flushIfNeeded(const QString& sessionDir, const std::optional<QDateTime>& now)
{
    const State& s = *state_;
    const qint64 pending = total() - s.framesPersistedCount;
    if (pending >= framesManifestFlushThreshold) {
        enqueueFlush(sessionDir, false);
        return;
    }
    const qint64 offset = s.framesPersistedCount - s.framesBase;
    if (!now || pending < 1 || offset < 0 || offset >= s.frames.size())
        return;
    const QDateTime& oldest = s.frames.at(offset).timestamp;
    if (oldest.isValid() && oldest.secsTo(*now) >= framesManifestFlushIntervalSeconds)
        enqueueFlush(sessionDir, true);
}

void FramesManifest::enqueueFlush(const QString& sessionDir, bool dueByTime)
{
    State& s = *state_;
    if (s.framesFlushInFlight)
        return;
    const qint64 totalNow = total();
    const qint64 offset = s.framesPersistedCount - s.framesBase;
    const qint64 pending = totalNow - s.framesPersistedCount;
    if (pending < (dueByTime ? 1 : framesManifestFlushThreshold) || offset < 0 || offset > s.frames.size())
        return;
    // Many frames at once replace the file; the few a time bound sends are appended to it.
    const bool inPlace = pending < framesManifestFlushThreshold;
    const QList<CaptureFrame> newFrames = tailFrom(s.frames, offset);
    const qint64 expected = s.framesPersistedCount;
    const qint64 expectedBytes = s.persistedBytes;
    const quint64 generation = s.framesFlushGeneration;
    s.framesFlushInFlight = true;
    s.flushFolder = sessionDir;
    auto write = [sessionDir, expected, expectedBytes, newFrames, weak = std::weak_ptr<State>(state_), generation,
                  inPlace] {
        return backgroundWrite(sessionDir, expected, expectedBytes, newFrames, [&weak, generation] {
            const auto state = weak.lock();
            return state && state->framesFlushGeneration == generation;
        }, inPlace);
    };
    s.inFlightWrite = runInPool(*QThreadPool::globalInstance(), std::move(write));
    s.inFlightExpected = expected;
    s.inFlightTotal = totalNow;

    auto land = [](std::weak_ptr<State> weak, QFuture<WriteResult> written, qint64 expected, quint64 generation,
                   qint64 totalNow) -> QCoro::Task<void> {
        const WriteResult result = co_await written;
        const auto state = weak.lock();
        if (!state || state->framesFlushGeneration != generation)
            co_return;  // a stop or a new recording came first; its flag is its own
        if (!result.ok && !result.error.isEmpty())
            state->writeFailure = result.error;
        if (result.ok && state->framesPersistedCount == expected) {
            state->framesPersistedCount = totalNow;
            state->persistedBytes = result.bytes;
            // Only frames that the check proved to be on disk leave memory.
            const qint64 drop = state->framesPersistedCount - state->framesBase;
            if (drop >= 1 && state->frames.size() >= drop) {
                state->frames.remove(0, drop);
                state->framesBase += drop;
            }
        }
        state->framesFlushInFlight = false;
        state->inFlightWrite = {};
    };
    startDetached(land(state_, s.inFlightWrite, expected, generation, totalNow), kRecordingTag);
}

FramesManifest::WriteResult FramesManifest::backgroundWrite(const QString& sessionDir, qint64 expectedCount,
                                                            qint64 expectedBytes, const QList<CaptureFrame>& newFrames,
                                                            const std::function<bool()>& stillWanted, bool inPlace)
{
    return writeManifest(sessionDir, expectedCount, expectedBytes, newFrames, false, stillWanted, inPlace);
}

void FramesManifest::flush(const QString& sessionDir, bool force)
{
    if (!force) {
        enqueueFlush(sessionDir, false);
        return;
    }
    State& s = *state_;
    ++s.framesFlushGeneration;
    s.framesFlushInFlight = false;
    s.inFlightWrite = {};
    const qint64 totalNow = total();
    const qint64 offset = s.framesPersistedCount - s.framesBase;
    if (s.framesPersistedCount < s.framesBase || offset > s.frames.size())
        return;
    const WriteResult result =
        writeManifest(sessionDir, s.framesPersistedCount, s.persistedBytes, tailFrom(s.frames, offset), true);
    if (result.ok) {
        s.framesPersistedCount = totalNow;
        s.persistedBytes = result.bytes;
    }
}

QList<CaptureFrame> FramesManifest::readBackPersistedFrames(const QString& sessionDir, const QList<CaptureFrame>& fallback,
                                                            qint64 expectedTotal) const
{
    return readBack(sessionDir, fallback, expectedTotal, state_->framesBase);
}

std::optional<QList<CaptureFrame>> FramesManifest::readFile(const QString& sessionDir)
{
    const auto lock = folderLock(sessionDir);
    std::lock_guard guard(*lock);
    QFile file(manifestPath(sessionDir));
    if (!RecordingFolder::open(file, QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<DecodedFrames> decoded = decode(file);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->elements);
}

std::optional<QList<CaptureFrame>> FramesManifest::readFileRepairingEnd(const QString& sessionDir)
{
    const auto lock = folderLock(sessionDir);
    std::lock_guard guard(*lock);
    const QString path = manifestPath(sessionDir);
    // A link leads out of the recording: what it names is not ours to read or to cut.
    QFile file(path);
    if (!RecordingFolder::open(file, QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<DecodedFrames> decoded = decode(file, true);
    // An append follows a whole frame: a file cut before its first one is damaged otherwise.
    if (!decoded || (decoded->cut && decoded->elements.isEmpty()))
        return std::nullopt;
    if (decoded->cut) {
        QString error;
        file.seek(0);
        if (!JsonArrayFile::replace(path, &file, decoded->contentEnd, "]", &error)) {
            logLine(kRecordingTag, QStringLiteral("帧清单结尾修复失败：") + error);
            return std::nullopt;
        }
        logLine(kRecordingTag, QStringLiteral("帧清单结尾不完整，已截回最后一个完整帧（%1 帧）").arg(decoded->elements.size()));
    }
    return std::move(decoded->elements);
}

QCoro::Task<QList<CaptureFrame>> FramesManifest::finishRecording(QString sessionDir)
{
    // Everything the stop needs is copied now; the state is idle from here on.
    State& s = *state_;
    const QList<CaptureFrame> frames = s.frames;
    const qint64 expectedTotal = total();
    const qint64 base = s.framesBase;
    qint64 persisted = s.framesPersistedCount;
    qint64 persistedBytes = s.persistedBytes;
    const bool waitForFlush = s.framesFlushInFlight && !s.inFlightWrite.isCanceled();
    const QFuture<WriteResult> inFlight = s.inFlightWrite;
    const qint64 inFlightExpected = s.inFlightExpected;
    const qint64 inFlightTotal = s.inFlightTotal;
    reset();

    // A background flush still running is let finish and counted, so that the completing write
    // finds the file as that flush left it.
    if (waitForFlush) {
        const WriteResult landed = co_await inFlight;
        if (landed.ok && persisted == inFlightExpected) {
            persisted = inFlightTotal;
            persistedBytes = landed.bytes;
        }
    }
    auto complete = [sessionDir, frames, expectedTotal, base, persisted, persistedBytes] {
        const qint64 offset = persisted - base;
        if (persisted >= base && offset <= frames.size())
            writeManifest(sessionDir, persisted, persistedBytes, tailFrom(frames, offset), true);
        return readBack(sessionDir, frames, expectedTotal, base);
    };
    QFuture<QList<CaptureFrame>> finished = runInPool(*QThreadPool::globalInstance(), std::move(complete));
    co_return co_await finished;
}

} // namespace vesk
