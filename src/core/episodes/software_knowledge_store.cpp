#include "core/episodes/software_knowledge_store.h"

#include "core/base/background.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/base/text_units.h"
#include "core/segmentation/session_analysis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace vesk {

using text::u;

const QStringList SoftwareKnowledgeCatalog::ignoredApps{QStringLiteral("vesk"), QStringLiteral("unknown"), u("未知应用"),
                                                        u("系统")};

namespace {

const QString knowledgeLogTag = QStringLiteral("SoftwareKnowledge");

template <class Visit>
void forEachCodePoint(const QString& text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text.at(i + 1)), i, 2);
            ++i;
        } else {
            visit(char32_t(c.unicode()), i, 1);
        }
    }
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text::trimmed(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool newerFirst(const SoftwareCapabilityObservation& a, const SoftwareCapabilityObservation& b)
{
    return a.observedAt > b.observedAt;
}

// Stable newest-first order, then the first observation of each id.
void deduplicate(QList<SoftwareCapabilityObservation>& observations)
{
    std::stable_sort(observations.begin(), observations.end(), newerFirst);
    QSet<QString> seen;
    seen.reserve(observations.size());
    observations.removeIf([&](const SoftwareCapabilityObservation& o) {
        if (seen.contains(o.id))
            return true;
        seen.insert(o.id);
        return false;
    });
}

QString observationID(const QString& sessionID, qint64 frameIndex)
{
    return sessionID + QLatin1Char(':') + QString::number(frameIndex);
}

// --- The back-fill index beside the catalog ---

QHash<QString, SoftwareKnowledgeStore::FileStamp> readBackfillIndex(const QString& path)
{
    QHash<QString, SoftwareKnowledgeStore::FileStamp> index;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return index;
    const QJsonObject analyses = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("analyses")).toObject();
    for (auto it = analyses.begin(); it != analyses.end(); ++it) {
        const QJsonObject stamp = it.value().toObject();
        const auto size = json::integer(stamp, QStringLiteral("size"));
        const auto modified = json::integer(stamp, QStringLiteral("modifiedMSecs"));
        if (size.ok() && modified.ok())
            index.insert(it.key(), {size.value, modified.value});
    }
    return index;
}

QByteArray encodeBackfillIndex(const QHash<QString, SoftwareKnowledgeStore::FileStamp>& index)
{
    QJsonObject analyses;
    for (auto it = index.begin(); it != index.end(); ++it)
        analyses.insert(it.key(), QJsonObject{{QStringLiteral("size"), it->size}, {QStringLiteral("modifiedMSecs"), it->modifiedMSecs}});
    return json::pretty(QJsonDocument(QJsonObject{{QStringLiteral("analyses"), analyses}}));
}

} // namespace

// --- SoftwareKnowledgeCatalog ---

QString SoftwareKnowledgeCatalog::normalized(const QString& text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    forEachCodePoint(lower, [&](char32_t c, qsizetype at, qsizetype length) {
        if (!QChar::isSpace(c) && !QChar::isPunct(c))
            out.append(lower.constData() + at, length);
    });
    return out;
}

QString SoftwareKnowledgeCatalog::cleanWindowTitle(const QString& title)
{
    QString out;
    out.reserve(title.size());
    for (QChar c : title) {
        if (!text::isLineBreak(c))
            out.append(c);
    }
    return text::graphemePrefix(out, maxWindowTitleCharacters);
}

std::optional<SoftwareCapabilityObservation> SoftwareKnowledgeCatalog::observation(const FrameAnalysis& frame,
                                                                                    const QString& sessionID)
{
    const VLMAnalysis& answer = frame.analysis;
    QString appName = trimmedNonEmpty(answer.actualAppName).value_or(text::trimmed(frame.appName));
    if (appName.isEmpty())
        return std::nullopt;
    if (ignoredApps.contains(normalized(appName)) || answer.confidence < minimumConfidence
        || answer.stateType == FrameState::systemIdle)
        return std::nullopt;
    const std::optional<AgentInsight>& insight = frame.agentInsight ? frame.agentInsight : answer.agentInsight;

    SoftwareCapabilityObservation o;
    o.id = observationID(sessionID, frame.frameIndex);
    o.sessionID = sessionID;
    o.frameIndex = frame.frameIndex;
    o.appName = std::move(appName);
    o.windowTitle = cleanWindowTitle(frame.windowTitle);
    o.taskName = answer.taskName;
    o.currentStep = answer.currentStep;
    o.topic = trimmedNonEmpty(answer.topic);
    if (insight) {
        o.goal = trimmedNonEmpty(insight->goal);
        o.intent = trimmedNonEmpty(insight->intent);
        o.evidence = insight->evidenceRefs.mid(0, maxEvidence);
    }
    o.predictedNextStep = trimmedNonEmpty(answer.predictedNextStep);
    o.contacts = answer.contacts.value_or(QStringList()).mid(0, maxContacts);
    o.confidence = answer.confidence;
    o.observedAt = frame.timestamp;
    return o;
}

void SoftwareKnowledgeCatalog::reset(QList<SoftwareCapabilityProfile> profiles)
{
    profiles_ = std::move(profiles);
    ordered_ = QList<bool>(profiles_.size(), false);
    index_.clear();
    knownIDs_.clear();
    observationCount_ = 0;
    for (qsizetype i = 0; i < profiles_.size(); ++i) {
        const SoftwareCapabilityProfile& profile = profiles_.at(i);
        if (!index_.contains(profile.id))
            index_.insert(profile.id, i);
        observationCount_ += profile.observations.size();
        bool repeated = false;
        for (const SoftwareCapabilityObservation& o : profile.observations) {
            const qsizetype known = knownIDs_.size();
            knownIDs_.insert(o.id);
            repeated = repeated || knownIDs_.size() == known;
        }
        // A profile the file holds newest first without a repeated id is in order already, so the
        // first frame recorded into it needs no sort of the whole list.
        ordered_[i] = !repeated && std::is_sorted(profile.observations.begin(), profile.observations.end(), newerFirst);
    }
}

bool SoftwareKnowledgeCatalog::record(const FrameAnalysis& frame, const QString& sessionID)
{
    std::optional<SoftwareCapabilityObservation> o = observation(frame, sessionID);
    return o && add(std::move(*o));
}

bool SoftwareKnowledgeCatalog::add(SoftwareCapabilityObservation observation)
{
    std::optional<SoftwareCapabilityObservation> o(std::move(observation));
    if (knownIDs_.contains(o->id))
        return false;
    knownIDs_.insert(o->id);
    const QString key = normalized(o->appName);
    const auto found = index_.constFind(key);
    if (found == index_.constEnd()) {
        SoftwareCapabilityProfile profile;
        profile.id = key;
        profile.displayName = o->appName;
        profile.firstSeenAt = o->observedAt;
        profile.updatedAt = o->observedAt;
        profile.observations.append(std::move(*o));
        index_.insert(key, profiles_.size());
        profiles_.append(std::move(profile));
        ordered_.append(true);
        ++observationCount_;
        return true;
    }
    SoftwareCapabilityProfile& profile = profiles_[*found];
    profile.updatedAt = std::max(profile.updatedAt, o->observedAt);
    QList<SoftwareCapabilityObservation>& list = profile.observations;
    if (batching_) {
        list.append(std::move(*o));
        ++observationCount_;
        batched_.insert(*found);
        return true;
    }
    if (!ordered_.at(*found)) {
        // The first observation since the load: bring the profile into order once.
        const qsizetype before = list.size();
        list.append(std::move(*o));
        deduplicate(list);
        observationCount_ += list.size() - before;
        ordered_[*found] = true;
        return true;
    }
    // Already newest first without repeats (and the id is new): its place after every observation
    // at least as new, as a stable sort of the appended list would put it.
    const auto at = std::upper_bound(list.begin(), list.end(), *o, newerFirst);
    list.insert(at - list.begin(), std::move(*o));
    ++observationCount_;
    return true;
}

void SoftwareKnowledgeCatalog::endBatch()
{
    batching_ = false;
    for (const qsizetype i : std::exchange(batched_, {})) {
        QList<SoftwareCapabilityObservation>& list = profiles_[i].observations;
        const qsizetype before = list.size();
        deduplicate(list);
        observationCount_ -= before - list.size();
        ordered_[i] = true;
    }
}

std::optional<QDateTime> SoftwareKnowledgeCatalog::lastUpdatedAt() const
{
    std::optional<QDateTime> latest;
    for (const SoftwareCapabilityProfile& profile : profiles_) {
        if (!latest || profile.updatedAt > *latest)
            latest = profile.updatedAt;
    }
    return latest;
}

// --- SoftwareKnowledgeStore ---

SoftwareKnowledgeStore::SoftwareKnowledgeStore(QString dataDirectory, Clock& clock, QObject* parent)
    : QObject(parent)
    , folder_(QDir(dataDirectory).filePath(SoftwareKnowledgeCatalogFile::folderName))
    , analysisFolder_(QDir(dataDirectory).filePath(QStringLiteral("analysis")))
    , clock_(clock)
{
    pool_.setMaxThreadCount(1);
    PrivateStorage::makeFolder(folder_);
    // This process appends after every log already there; the launch adds those.
    const QList<qint64> logs = changeLogs(folder_);
    logNumber_ = logs.isEmpty() ? 1 : logs.last() + 1;
    launchWatcher_ = new QFutureWatcher<Launch>(this);
    connect(launchWatcher_, &QFutureWatcherBase::finished, this, [this] {
        // Taken out of the future: a copy left there would share the catalog's storage, keep a
        // second catalog alive once the first is changed, and free it on the main thread at quit.
        if (!loaded_)
            install(launchWatcher_->future().takeResult());
    });
    launchWatcher_->setFuture(
        runInPool(pool_, [folder = folder_, analysis = analysisFolder_, before = logNumber_, stop = stop_] {
            return launch(folder, analysis, before, stop.get());
        }));
}

SoftwareKnowledgeStore::~SoftwareKnowledgeStore()
{
    // What is in the change logs needs nothing more: a catalog write or a launch under way is
    // stopped rather than waited for. Only what a log could not take is written here.
    stop_->store(true);
    if (writeDelay_)
        writeDelay_->request_stop();
    pool_.waitForDone();
    writeUnlogged();
    // Freeing where a year's observations stand (a quarter of a million ids) takes longer than a
    // frame: the last reference goes on a pool thread.
    auto* held = new std::pair<SoftwareKnowledgeShelf, SoftwareKnowledgeCatalog>(std::move(shelf_), std::move(catalog_));
    QThreadPool::globalInstance()->start([held] { delete held; });
}

QString SoftwareKnowledgeStore::changeLogName(qint64 number)
{
    return QStringLiteral("changes-%1.log").arg(number, 6, 10, QLatin1Char('0'));
}

QList<qint64> SoftwareKnowledgeStore::changeLogs(const QString& folder)
{
    QList<qint64> numbers;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("changes-*.log")}, QDir::Files)) {
        bool ok = false;
        const qint64 number = QStringView(name).mid(8, name.size() - 12).toLongLong(&ok);
        if (ok && number > 0)
            numbers.append(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool SoftwareKnowledgeStore::appendChange(const SoftwareCapabilityObservation& observation)
{
    QByteArray line = QJsonDocument(SoftwareKnowledgeCatalogFile::toJson(observation)).toJson(QJsonDocument::Compact);
    line.append('\n');
    QString error;
    // A failed append is cut back to the log's last whole line by appendBytes.
    if (JsonFile::appendBytes(QDir(folder_).filePath(changeLogName(logNumber_)), line, &error)) {
        logFailed_ = false;
        return true;
    }
    unlogged_.append(observation);
    if (!std::exchange(logFailed_, true)) {
        // Said once a run of failures; what follows goes to a new log, in case the cut failed too
        // and the old one ends in a torn line.
        logLine(knowledgeLogTag, QStringLiteral("change log not written, kept for the catalog: ") + error);
        ++logNumber_;
    }
    return false;
}

QString SoftwareKnowledgeStore::filePath() const
{
    return QDir(folder_).filePath(SoftwareKnowledgeCatalogFile::fileName);
}

QList<SoftwareCapabilityProfile> SoftwareKnowledgeStore::profiles(qsizetype newestEach) const
{
    QList<SoftwareCapabilityProfile> profiles;
    const QList<SoftwareCapabilityProfile>& learned = catalog_.profiles();
    QHash<QString, qsizetype> learnedAt;
    for (qsizetype i = 0; i < learned.size(); ++i)
        learnedAt.insert(learned.at(i).id, i);
    const auto newerFirst = [](const SoftwareCapabilityObservation& a, const SoftwareCapabilityObservation& b) {
        return a.observedAt > b.observedAt;
    };
    const QList<SoftwareKnowledgeShelf::Profile>& kept = shelf_.profiles();
    for (qsizetype i = 0; i < kept.size(); ++i) {
        SoftwareCapabilityProfile profile = kept.at(i).own;
        const auto it = learnedAt.constFind(profile.id);
        // A profile the file holds out of order is put in order by the first observation added.
        const bool reorder = it != learnedAt.constEnd() && !kept.at(i).ordered;
        profile.observations = newestEach == 0 && !reorder ? QList<SoftwareCapabilityObservation>()
                                                           : shelf_.read(i, reorder ? -1 : newestEach);
        if (reorder) {
            std::stable_sort(profile.observations.begin(), profile.observations.end(), newerFirst);
            QSet<QString> seen;
            profile.observations.removeIf([&](const SoftwareCapabilityObservation& o) {
                const bool repeated = seen.contains(o.id);
                seen.insert(o.id);
                return repeated;
            });
        }
        if (it != learnedAt.constEnd()) {
            // What was learned since goes where the next write puts it: after every kept one at
            // least as new.
            const SoftwareCapabilityProfile& more = learned.at(*it);
            profile.updatedAt = std::max(profile.updatedAt, more.updatedAt);
            QList<SoftwareCapabilityObservation> merged;
            std::merge(profile.observations.begin(), profile.observations.end(), more.observations.begin(),
                       more.observations.end(), std::back_inserter(merged),
                       [&](const auto& a, const auto& b) { return newerFirst(a, b); });
            profile.observations = newestEach < 0 ? merged : merged.mid(0, newestEach);
            learnedAt.erase(it);
        }
        profiles.append(std::move(profile));
    }
    for (const SoftwareCapabilityProfile& more : learned) {
        if (!learnedAt.contains(more.id))
            continue;
        SoftwareCapabilityProfile profile = more;
        if (newestEach >= 0)
            profile.observations = profile.observations.mid(0, newestEach);
        profiles.append(std::move(profile));
    }
    return profiles;
}

QList<SoftwareCapabilityObservation> SoftwareKnowledgeStore::allObservations() const
{
    QList<SoftwareCapabilityObservation> all;
    all.reserve(observationCount_);
    for (const SoftwareCapabilityProfile& profile : profiles())
        all.append(profile.observations);
    return all;
}

QStringList SoftwareKnowledgeStore::observationIDs() const
{
    QStringList ids = shelf_.ids();
    for (const SoftwareCapabilityProfile& profile : catalog_.profiles())
        for (const SoftwareCapabilityObservation& o : profile.observations)
            ids.append(o.id);
    return ids;
}

QList<SoftwareCapabilityObservation> SoftwareKnowledgeStore::observations(const QSet<QString>& ids) const
{
    QList<SoftwareCapabilityObservation> found;
    if (ids.isEmpty())
        return found;
    const auto wanted = [&ids](const QList<SoftwareCapabilityObservation>& list) {
        QList<SoftwareCapabilityObservation> kept;
        for (const SoftwareCapabilityObservation& o : list) {
            if (ids.contains(o.id))
                kept.append(o);
        }
        return kept;
    };
    const auto newerFirst = [](const SoftwareCapabilityObservation& a, const SoftwareCapabilityObservation& b) {
        return a.observedAt > b.observedAt;
    };
    const QList<SoftwareCapabilityProfile>& learned = catalog_.profiles();
    QHash<QString, qsizetype> learnedAt;
    for (qsizetype i = 0; i < learned.size(); ++i)
        learnedAt.insert(learned.at(i).id, i);
    // The shelf's places name their ids by position.
    QSet<qint32> keptIDs;
    for (const QString& id : ids) {
        if (const qint32 at = shelf_.position(id); at >= 0)
            keptIDs.insert(at);
    }
    // In the order profiles() gives them; of each profile only as far as the last one asked for is read.
    const QList<SoftwareKnowledgeShelf::Profile>& kept = shelf_.profiles();
    for (qsizetype i = 0; i < kept.size(); ++i) {
        qsizetype last = -1;
        for (qsizetype k = 0; !keptIDs.isEmpty() && k < kept.at(i).places.size(); ++k) {
            if (keptIDs.contains(kept.at(i).places.at(k).id))
                last = k;
        }
        QList<SoftwareCapabilityObservation> own = last < 0 ? QList<SoftwareCapabilityObservation>() : wanted(shelf_.read(i, last + 1));
        QList<SoftwareCapabilityObservation> more;
        if (const auto it = learnedAt.constFind(kept.at(i).own.id); it != learnedAt.constEnd()) {
            more = wanted(learned.at(*it).observations);
            learnedAt.erase(it);
        }
        std::merge(own.begin(), own.end(), more.begin(), more.end(), std::back_inserter(found),
                   [&](const auto& a, const auto& b) { return newerFirst(a, b); });
    }
    for (const SoftwareCapabilityProfile& profile : learned) {
        if (learnedAt.contains(profile.id))
            found.append(wanted(profile.observations));
    }
    return found;
}

SoftwareKnowledgeStore::Recorded SoftwareKnowledgeStore::record(const FrameAnalysis& frame, const QString& sessionID,
                                                                 bool persistAfter)
{
    std::optional<SoftwareCapabilityObservation> o = SoftwareKnowledgeCatalog::observation(frame, sessionID);
    if (!o)
        return Recorded::ignored;
    if (!loaded_) {
        // Logged now (a repeat of a stored one is dropped when the logs are added).
        const bool logged = appendChange(*o);
        waiting_.append({std::move(*o), persistAfter});
        return logged ? Recorded::logged : Recorded::unlogged;
    }
    if (knows(o->id))
        return Recorded::ignored;
    const bool logged = appendChange(*o);
    catalog_.add(std::move(*o));
    catalogUnwritten_ = true;
    updateStatistics();
    emit profilesChanged();
    // Not logged: a catalog write is the only other place it can go.
    if (persistAfter || !logged) {
        writeWanted_ = true;
        requestWrite();
    }
    return logged ? Recorded::logged : Recorded::unlogged;
}

namespace {

// What the back-fill learns is moved to the spool every so many observations, so that a first
// launch over a year of analyses holds a few thousand of them rather than every one.
constexpr qsizetype learnedKeptInMemory = 8000;

// Moves what `learned` holds to `shelf` (their order kept); what could not be moved stays.
void moveToShelf(SoftwareKnowledgeShelf& shelf, SoftwareKnowledgeCatalog& learned)
{
    if (learned.observationCount() == 0)
        return;
    QString error;
    if (shelf.absorb(learned.profiles(), &error))
        learned = SoftwareKnowledgeCatalog();
    else
        logLine(knowledgeLogTag, QStringLiteral("spool not written, kept in memory: ") + error);
}

struct AnalysisFile {
    QString name;
    QString path;
    SoftwareKnowledgeStore::FileStamp stamp;
};

// The stored analyses ("session_*.json", regular files or links to them), newest first. Read with
// readdir and one stat a file: QDir's listing builds a file information record and a local time
// for each of a year's 730 entries, a tenth of a launch with nothing new.
QList<AnalysisFile> analysisFiles(const QString& folder)
{
    QList<AnalysisFile> files;
    const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(QLatin1String("session_")) || !name.endsWith(QLatin1String(".json")))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        files.append({name, prefix + name, {qint64(info.st_size), modified}});
    }
    ::closedir(dir);
    std::stable_sort(files.begin(), files.end(),
                     [](const AnalysisFile& a, const AnalysisFile& b) { return a.stamp.modifiedMSecs > b.stamp.modifiedMSecs; });
    return files;
}

} // namespace

void SoftwareKnowledgeStore::writeUnlogged()
{
    unlogged_ = unloggedInWrite_ + unlogged_; // a write under way was stopped, or its end not seen
    unloggedInWrite_.clear();
    if (unlogged_.isEmpty())
        return;
    if (loaded_) {
        moveToShelf(shelf_, catalog_);
        if (catalog_.observationCount() == 0) {
            WriteJob job;
            job.folder = folder_;
            job.catalog = shelf_.snapshot();
            job.logsThrough = logNumber_;
            if (indexUnwritten_)
                job.backfilled = backfilled_;
            job.stop = std::make_shared<std::atomic<bool>>(false);
            if (runWrite(job).ok) {
                unlogged_.clear();
                return;
            }
        }
    }
    QByteArray lines;
    for (const SoftwareCapabilityObservation& observation : std::as_const(unlogged_))
        lines += QJsonDocument(SoftwareKnowledgeCatalogFile::toJson(observation)).toJson(QJsonDocument::Compact) + '\n';
    QString error;
    if (!JsonFile::appendBytes(QDir(folder_).filePath(changeLogName(logNumber_ + 1)), lines, &error))
        logLine(knowledgeLogTag, QStringLiteral("%1 observations lost at quit: ").arg(unlogged_.size()) + error);
    unlogged_.clear();
}

SoftwareKnowledgeStore::Launch SoftwareKnowledgeStore::launch(const QString& folder, const QString& analysisFolder,
                                                              qint64 logsBefore, const std::atomic<bool>* stop)
{
    using Status = SoftwareKnowledgeCatalogFile::ReadResult::Status;
    Launch result;
    const QString catalogPath = QDir(folder).filePath(SoftwareKnowledgeCatalogFile::fileName);
    const SoftwareKnowledgeShelf::Opened read = result.shelf.open(folder);
    if (read.status == Status::damaged || read.status == Status::partial) {
        const QString reason = read.status == Status::damaged
                                   ? QStringLiteral("catalog unreadable: ") + read.problem
                                   : QStringLiteral("%1 profiles unreadable: ").arg(read.skippedProfiles) + read.problem;
        // The profiles that did read keep reading from the file set aside.
        JsonFile::keepAside(catalogPath, knowledgeLogTag, reason);
        // What did read is written back under the old name.
        result.catalogChanged = read.status == Status::partial;
    }
    // A catalog read without its index gets one with the next write.
    result.catalogIndexChanged = read.status == Status::ok && !read.fromIndex;
    const auto knows = [&result](const QString& id) { return result.shelf.knows(id) || result.learned.knows(id); };

    // What was recorded after the last catalog write. A line that does not decode (the last one,
    // cut short by a kill) is skipped. Logs found always ask for a write, which removes them.
    result.learned.beginBatch();
    for (const qint64 number : changeLogs(folder)) {
        if (number >= logsBefore)
            break;
        QFile log(QDir(folder).filePath(changeLogName(number)));
        if (!log.open(QIODevice::ReadOnly))
            continue;
        result.catalogChanged = true;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            try {
                SoftwareCapabilityObservation o = SoftwareKnowledgeCatalogFile::observationFromText(line);
                if (!knows(o.id))
                    result.learned.add(std::move(o));
            } catch (const DecodeError&) {
            }
        }
    }
    result.learned.endBatch();

    // Files read by an earlier back-fill whose observations the catalog holds are skipped while
    // they stay as they were; without a whole catalog every file is read again.
    const QHash<QString, FileStamp> earlier =
        read.status == Status::ok ? readBackfillIndex(QDir(folder).filePath(backfillIndexName)) : QHash<QString, FileStamp>();

    const QList<AnalysisFile> entries = analysisFiles(analysisFolder);

    // One batch, moved to the shelf a part at a time: the order is the one a single batch gives.
    result.learned.beginBatch();
    for (const AnalysisFile& entry : entries) {
        if (stop && stop->load(std::memory_order_relaxed))
            break;
        if (earlier.value(entry.name) == entry.stamp) {
            result.backfilled.insert(entry.name, entry.stamp);
            continue;
        }
        const std::optional<QByteArray> bytes = JsonFile::readFile(entry.path);
        if (!bytes)
            continue;
        // A file that does not decode is remembered too: it gives nothing until it changes.
        result.backfilled.insert(entry.name, entry.stamp);
        SessionAnalysis session;
        try {
            session = SessionAnalysis::decode(*bytes, DateEncoding::iso8601);
        } catch (const DecodeError&) {
            continue;
        }
        for (const FrameAnalysis& frame : session.frameAnalyses) {
            if (!knows(observationID(session.sessionId, frame.frameIndex)) && result.learned.record(frame, session.sessionId))
                result.catalogChanged = true;
        }
        if (result.learned.observationCount() >= learnedKeptInMemory) {
            result.learned.endBatch();
            moveToShelf(result.shelf, result.learned);
            result.learned.beginBatch();
        }
    }
    result.learned.endBatch();
    moveToShelf(result.shelf, result.learned);
    result.indexChanged = result.backfilled != earlier;
    return result;
}

void SoftwareKnowledgeStore::install(Launch launch)
{
    shelf_ = std::move(launch.shelf);
    catalog_ = std::move(launch.learned);
    backfilled_ = std::move(launch.backfilled);
    loaded_ = true;
    catalogUnwritten_ = launch.catalogChanged;
    indexUnwritten_ = launch.indexChanged;
    catalogIndexUnwritten_ = launch.catalogIndexChanged;
    writeWanted_ = catalogUnwritten_ || indexUnwritten_ || catalogIndexUnwritten_;
    const QList<Waiting> waiting = std::exchange(waiting_, {});
    for (const Waiting& w : waiting) {
        if (!knows(w.observation.id) && catalog_.add(w.observation)) {
            catalogUnwritten_ = true;
            writeWanted_ = writeWanted_ || w.persistAfter;
        }
    }
    updateStatistics();
    emit profilesChanged();
    emit loaded();
    if (writeWanted_)
        requestWrite();
}

void SoftwareKnowledgeStore::updateStatistics()
{
    const qsizetype count = shelf_.observationCount() + catalog_.observationCount();
    if (observationCount_ != count) {
        observationCount_ = count;
        emit observationCountChanged();
    }
    std::optional<QDateTime> latest = catalog_.lastUpdatedAt();
    for (const SoftwareKnowledgeShelf::Profile& profile : shelf_.profiles()) {
        if (!latest || profile.own.updatedAt > *latest)
            latest = profile.own.updatedAt;
    }
    if (latest != lastUpdatedAt_) {
        lastUpdatedAt_ = latest;
        emit lastUpdatedAtChanged();
    }
}

void SoftwareKnowledgeStore::requestWrite()
{
    if (!loaded_ || writeInFlight_ || writeDelay_)
        return;
    const MonotonicTime now = clock_.monotonicNow();
    if (now >= nextWriteAt_) {
        startWrite();
        return;
    }
    writeDelay_.emplace();
    startDetached(writeAfter(std::chrono::ceil<std::chrono::milliseconds>(nextWriteAt_ - now), writeDelay_->get_token()),
                  knowledgeLogTag);
}

QCoro::Task<void> SoftwareKnowledgeStore::writeAfter(std::chrono::milliseconds delay, std::stop_token stop)
{
    const QPointer<SoftwareKnowledgeStore> self(this);
    Clock& clock = clock_;
    try {
        co_await clock.sleep(delay, stop);
    } catch (const CancellationError&) {
        co_return;
    }
    if (!self || stop.stop_requested())
        co_return;
    writeDelay_.reset();
    if (writeWanted_)
        startWrite();
}

SoftwareKnowledgeStore::WriteJob SoftwareKnowledgeStore::takeWriteJob()
{
    WriteJob job;
    job.folder = folder_;
    job.stop = stop_;
    if (catalogUnwritten_) {
        // What was learned goes to the spool, from which the write takes it with the rest.
        moveToShelf(shelf_, catalog_);
        job.catalog = shelf_.snapshot();
        // The catalog holds what the logs so far hold, unless some of it could not be spooled;
        // what comes next goes to a new log.
        if (catalog_.observationCount() == 0) {
            job.logsThrough = logNumber_;
            unloggedInWrite_ = std::exchange(unlogged_, {});
        }
        ++logNumber_;
    } else if (catalogIndexUnwritten_) {
        job.catalogIndex = shelf_.snapshot();
    }
    if (job.catalog || indexUnwritten_)
        job.backfilled = backfilled_;
    catalogUnwritten_ = catalog_.observationCount() > 0;
    indexUnwritten_ = false;
    catalogIndexUnwritten_ = false;
    writeWanted_ = false;
    return job;
}

void SoftwareKnowledgeStore::startWrite()
{
    writeInFlight_ = true;
    WriteJob job = takeWriteJob();
    const bool withCatalog = job.catalog.has_value();
    runInPoolThen(this, pool_, [job = std::move(job)] { return runWrite(job); }, [this, withCatalog](Written outcome) {
        writeInFlight_ = false;
        nextWriteAt_ = clock_.monotonicNow() + writeSpacing;
        if (outcome.places)
            shelf_.wrote(std::move(*outcome.places));
        if (outcome.ok)
            unloggedInWrite_.clear();
        else
            unlogged_ = std::exchange(unloggedInWrite_, {}) + unlogged_;
        if (!outcome.ok) {
            // Not tried again by itself: the next write asked for carries it.
            catalogUnwritten_ = catalogUnwritten_ || withCatalog;
            indexUnwritten_ = true;
        }
        emit written(outcome.ok);
        if (writeWanted_)
            requestWrite();
    });
}

SoftwareKnowledgeStore::Written SoftwareKnowledgeStore::runWrite(const WriteJob& job)
{
    Written result;
    QString error;
    if (job.catalog) {
        result.places = SoftwareKnowledgeShelf::write(*job.catalog, job.stop.get(), &error);
        if (!result.places) {
            // Stopped by the store going, or failed: the old catalog and the logs stay.
            if (!job.stop->load())
                logLine(knowledgeLogTag, QStringLiteral("catalog not written: ") + error);
            return result;
        }
        for (const qint64 number : changeLogs(job.folder)) {
            if (number <= job.logsThrough)
                QFile::remove(QDir(job.folder).filePath(changeLogName(number)));
        }
    } else if (job.catalogIndex) {
        SoftwareKnowledgeShelf::writeIndex(*job.catalogIndex);
    }
    // Only after the catalog that holds what these files gave.
    if (job.backfilled
        && !JsonFile::writeBytes(QDir(job.folder).filePath(backfillIndexName), encodeBackfillIndex(*job.backfilled), &error))
        logLine(knowledgeLogTag, QStringLiteral("back-fill index not written: ") + error);
    result.ok = true;
    return result;
}

} // namespace vesk
