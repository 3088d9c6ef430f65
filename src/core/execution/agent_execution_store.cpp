#include "core/execution/agent_execution_store.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/base/uuid.h"
#include "core/execution/run_json_reader.h"
#include "core/identity/task_merge_ledger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>

namespace vesk {

namespace {

const QString executionStoreLogTag = QStringLiteral("AgentExecutionStore");

QByteArray encode(const QJsonDocument& document)
{
    // QJsonObject keeps its keys sorted, so every object is written with sorted keys.
    return document.toJson(QJsonDocument::Indented);
}

void assertMainThread(const QObject* owner)
{
    Q_ASSERT_X(QThread::currentThread() == owner->thread(), "AgentExecutionStore", "used off its thread");
    Q_UNUSED(owner);
}

QString reviewDefaultNote(AgentExecutionReviewOutcome outcome)
{
    switch (outcome) {
    case AgentExecutionReviewOutcome::accepted: return QStringLiteral("用户确认结果正确");
    case AgentExecutionReviewOutcome::rejected: return QStringLiteral("用户确认结果不正确");
    case AgentExecutionReviewOutcome::partial: return QStringLiteral("用户确认部分完成");
    case AgentExecutionReviewOutcome::continueWork: return QStringLiteral("用户选择继续处理");
    case AgentExecutionReviewOutcome::manualTakeover: return QStringLiteral("用户选择人工接管");
    }
    return {};
}

const QString completedNote = QStringLiteral("用户确认已完成");

} // namespace

AgentExecutionStore::AgentExecutionStore(QString directory, Clock& clock, std::shared_ptr<TaskMergeLedger> ledger,
                                         QObject* parent)
    : QObject(parent)
    , directory_(std::move(directory))
    , clock_(clock)
    , ledger_(std::move(ledger))
{
    // Missing parents are created private too: the run folder lies in the data folder, which may
    // not exist yet on a first start.
    QString error;
    if (!PrivateStorage::makeFolder(directory_, &error))
        logLine(executionStoreLogTag, QStringLiteral("cannot create the run folder %1: %2").arg(directory_, error));
    else if (!QFile::setPermissions(directory_, PrivateStorage::folderMode))
        logLine(executionStoreLogTag, QStringLiteral("cannot make the run folder %1 private").arg(directory_));
    load();
}

AgentExecutionStore::~AgentExecutionStore()
{
    evidenceWriter_.flush();
}

void AgentExecutionStore::waitForWrites()
{
    evidenceWriter_.flush();
}

bool AgentExecutionStore::isValidRunID(const QString& id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

QString AgentExecutionStore::filePath(const QString& id) const
{
    Q_ASSERT(isValidRunID(id));
    return directory_ + QLatin1Char('/') + id + QStringLiteral(".json");
}

namespace {

struct LoadedFile {
    std::optional<AgentExecutionRun> run;
    QString problem;  // why the file was skipped
};

LoadedFile readRunFile(const QString& path, runjson::Reader& reader)
{
    // Not mapped: mapping costs more to undo than it saves while several threads load.
    QString error;
    const std::optional<QByteArray> bytes = JsonFile::readFile(path, &error);
    if (!bytes)
        return {std::nullopt, error};
    try {
        AgentExecutionRun run = reader.run(*bytes);
        // The id names the file the run is written to; a run whose id could name another place
        // is never written.
        if (!AgentExecutionStore::isValidRunID(run.id()))
            return {std::nullopt, QStringLiteral("run id is not a canonical UUID")};
        // A copy under another name would load as a second run with that id, and come back after
        // the run's own file is removed.
        if (run.id() + QStringLiteral(".json") != QFileInfo(path).fileName())
            return {std::nullopt, QStringLiteral("run id %1 does not match the file name").arg(run.id())};
        return {std::move(run), {}};
    } catch (const DecodeError& error) {
        return {std::nullopt, QString::fromUtf8(error.what())};
    }
}

} // namespace

void AgentExecutionStore::load()
{
    // The run files, by name (the order in which runs of the same time stay). Listed with
    // readdir: QDir builds a file information record for each of ten thousand entries. The names
    // go into one buffer and are sorted as views of it; each path is built by the thread that
    // reads its file.
    struct Entry {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool isFile = false; // surely a file; otherwise a link or an entry of unknown type
    };
    std::string buffer;
    std::vector<Entry> entries;
    {
        DIR* dir = ::opendir(QFile::encodeName(directory_).constData());
        if (!dir) {
            logLine(executionStoreLogTag, QStringLiteral("cannot list the run folder %1").arg(directory_));
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
                continue;
            const std::string_view name(entry->d_name);
            if (name.size() > 5 && name.substr(name.size() - 5) == ".json") {
                entries.push_back({buffer.size(), name.size(), entry->d_type == DT_REG});
                buffer.append(name);
            }
        }
        ::closedir(dir);
    }
    const auto nameOf = [&](const Entry& entry) { return std::string_view(buffer).substr(entry.offset, entry.length); };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return nameOf(a) < nameOf(b); });
    const QString prefix = directory_ + QLatin1Char('/');
    const auto pathOf = [&](const Entry& entry) {
        const std::string_view name = nameOf(entry);
        return prefix + QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
    };

    // Reading and decoding ten thousand files is shared by a few threads, each taking the next
    // file when done with its last; each result goes to the file's own slot, so the listing order
    // is kept without locking.
    const qsizetype count = qsizetype(entries.size());
    std::vector<LoadedFile> loaded(entries.size());
    std::vector<char> notAFile(entries.size(), 0); // an entry that leads to no file is no run file
    const qsizetype workers = count < 256 ? 1 : std::clamp<qsizetype>(QThread::idealThreadCount(), 1, 8);
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        runjson::Reader reader;
        for (qsizetype i = next++; i < count; i = next++) {
            const Entry& entry = entries[size_t(i)];
            LoadedFile& slot = loaded[size_t(i)];
            try {
                const QString path = pathOf(entry);
                // A link or an entry of unknown type counts only when it leads to a file.
                if (!entry.isFile && !QFileInfo(path).isFile()) {
                    notAFile[size_t(i)] = 1;
                    continue;
                }
                slot = readRunFile(path, reader);
            } catch (const std::exception& error) {
                slot = {std::nullopt, QString::fromUtf8(error.what())};
            }
        }
    };
    std::vector<std::thread> threads;
    for (qsizetype worker = 1; worker < workers; ++worker)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();

    // Newest update first; runs of the same time in listing order. The runs are placed once, by
    // an order of their places, not moved about while sorting.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(loaded.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].run)
            order.emplace_back(loaded[i].run->updatedAt.toMSecsSinceEpoch(), qsizetype(i));
        else if (!notAFile[i])
            logLine(executionStoreLogTag, QStringLiteral("skipped run file %1: %2").arg(pathOf(entries[i]), loaded[i].problem));
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<AgentExecutionRun> runs;
    runs.reserve(qsizetype(order.size()));
    for (const auto& [updated, index] : order)
        runs.append(std::move(*loaded[size_t(index)].run));
    runs_ = std::move(runs);
}

bool AgentExecutionStore::write(const AgentExecutionRun& run, QString* error) const
{
    // A background write still waiting holds an older state of some run: it goes first.
    if (!evidenceWriter_.idle())
        evidenceWriter_.flush();
    if (!isValidRunID(run.id())) {
        *error = QStringLiteral("run id is not a canonical UUID");
        return false;
    }
    // Through the one writer that checks every write: a full disk must fail here, not leave an
    // empty file in place of the run.
    if (!JsonFile::writeBytes(filePath(run.id()), encode(QJsonDocument(run.toJson())), error)) {
        logLine(executionStoreLogTag, QStringLiteral("run %1 was not written: %2").arg(run.id(), *error));
        writeFailure_ = *error;
        return false;
    }
    writeFailure_.reset();
    return true;
}

void AgentExecutionStore::writeOrThrow(const AgentExecutionRun& run) const
{
    QString error;
    if (!write(run, &error))
        throw AgentExecutionStoreError(AgentExecutionStoreError::Kind::writeFailed, error);
}

void AgentExecutionStore::persist(const AgentExecutionRun& run) const
{
    QString error;
    write(run, &error);  // logged there; the list keeps the change
}

void AgentExecutionStore::persistInBackground(const AgentExecutionRun& run)
{
    if (!isValidRunID(run.id()))
        return;
    struct Outcome {
        bool written = false;
        QString error;
    };
    auto outcome = std::make_shared<Outcome>();
    // The copy shares the list's data; encoding it on the writer's thread only reads it.
    evidenceWriter_.post(
        run.id(),
        [outcome, run, path = filePath(run.id())] {
            outcome->written = JsonFile::writeBytes(path, encode(QJsonDocument(run.toJson())), &outcome->error);
        },
        [this, outcome, id = run.id()] {
            if (outcome->written) {
                writeFailure_.reset();
                return;
            }
            logLine(executionStoreLogTag, QStringLiteral("run %1 was not written: %2").arg(id, outcome->error));
            writeFailure_ = outcome->error;
        });
}

qsizetype AgentExecutionStore::indexOf(const QString& id) const
{
    for (qsizetype i = 0; i < runs_.size(); ++i) {
        if (runs_.at(i).id() == id)
            return i;
    }
    return -1;
}

std::optional<AgentExecutionRun> AgentExecutionStore::run(const QString& id) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return runs_.at(index);
}

void AgentExecutionStore::replace(qsizetype index, const AgentExecutionRun& run)
{
    runs_[index] = run;
    emit runsChanged();
}

QString AgentExecutionStore::resolveTask(const QString& taskID) const
{
    if (taskID.isEmpty())
        return taskID;
    const std::shared_ptr<TaskMergeLedger> ledger = ledger_ ? ledger_ : TaskMergeLedger::shared();
    return ledger->primaryID(taskID);
}

AgentExecutionRun AgentExecutionStore::create(const QString& taskID, const std::optional<QString>& runID,
                                              AgentTarget target, const std::optional<QString>& sessionID,
                                              const std::optional<QString>& veskSessionID,
                                              const AgentExecutionPackage& package, const QDateTime& now,
                                              const std::optional<QStringList>& acknowledgements)
{
    assertMainThread(this);
    const QString id = runID ? *runID : newUUIDString();
    if (!isValidRunID(id))
        throw AgentExecutionStoreError(AgentExecutionStoreError::Kind::invalidRunID,
                                       QStringLiteral("run id \"%1\" is not a canonical UUID").arg(id));
    // A given id is meant to be fresh; one already in use (also by a file that did not load) would
    // overwrite a stored run.
    if (indexOf(id) >= 0 || QFileInfo::exists(filePath(id)))
        throw AgentExecutionStoreError(AgentExecutionStoreError::Kind::duplicateRunID,
                                       QStringLiteral("run id %1 is already in use").arg(id));
    AgentExecutionRun run(id, taskID, target, sessionID, veskSessionID, package, now);
    run.transition(AgentExecutionStatus::awaitingConfirmation, AgentExecutionEvidenceSource::userAction, std::nullopt,
                   std::nullopt, std::nullopt, now);
    if (acknowledgements) {
        QStringList sorted = *acknowledgements;
        sorted.sort();
        sorted.removeDuplicates();
        run.acknowledgedHighRiskActions = sorted;
    }
    writeOrThrow(run);
    runs_.prepend(run);
    emit runsChanged();
    return run;
}

void AgentExecutionStore::transition(const QString& id, AgentExecutionStatus to, AgentExecutionEvidenceSource source,
                                     const std::optional<QString>& note, const std::optional<AgentDispatchStage>& stage,
                                     const std::optional<QString>& code, const QDateTime& at)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const std::optional<QString> masked = note ? std::optional(AgentExecutionResult::redact(*note)) : std::nullopt;
    AgentExecutionRun copy = runs_.at(index);
    copy.transition(to, source, masked, stage, code, at);
    writeOrThrow(copy);
    replace(index, copy);
    if (isTerminal(copy.status()) && onRunSettled)
        onRunSettled(copy, source);
    if (onStatusChanged)
        onStatusChanged(copy, source);
}

void AgentExecutionStore::recordFailure(const QString& id, AgentDispatchStage stage, const QString& code,
                                        const QDateTime& at)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    runs_[index].recordFailure(stage, code, at);
    emit runsChanged();
    persist(runs_.at(index));
}

void AgentExecutionStore::markSubmitPhase(const QString& id, AgentSubmitPhase phase)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    runs_[index].setSubmitPhase(phase, clock_.now());
    emit runsChanged();
    persist(runs_.at(index));
}

void AgentExecutionStore::recordAcknowledgements(const QString& id, const QStringList& acknowledgements)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    AgentExecutionRun copy = runs_.at(index);
    QStringList sorted = acknowledgements;
    sorted.sort();
    sorted.removeDuplicates();
    copy.acknowledgedHighRiskActions = sorted;
    writeOrThrow(copy);
    replace(index, copy);
}

void AgentExecutionStore::setExternalSessionID(const QString& id, const QString& sessionID)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    runs_[index].externalSessionID = sessionID;
    emit runsChanged();
    persist(runs_.at(index));
}

void AgentExecutionStore::recordEvidence(const QString& id, AgentExecutionEvidenceSource source, const QString& note,
                                         const std::optional<AgentDispatchStage>& stage,
                                         const std::optional<QString>& code, const QDateTime& at)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    runs_[index].appendEvidence(source, AgentExecutionResult::redact(note), stage, code, at);
    emit runsChanged();
    // The list may have changed in the slots above: the run is looked up again.
    if (const qsizetype again = indexOf(id); again >= 0)
        persistInBackground(runs_.at(again));
}

void AgentExecutionStore::setResult(const QString& id, const AgentExecutionResult& result, const QDateTime& at)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    runs_[index].setResult(result.redacted(), at);
    emit runsChanged();
    persist(runs_.at(index));
}

void AgentExecutionStore::bindSubmission(const QString& id, const QString& sessionID,
                                         const std::optional<QString>& messageID)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        throw AgentExecutionFeedbackError(AgentExecutionFeedbackError::Kind::runNotFound);
    const AgentExecutionRun& current = runs_.at(index);
    if (current.externalSessionID == sessionID && current.externalSubmittedMessageID == messageID)
        return;
    AgentExecutionRun copy = current;
    copy.externalSessionID = sessionID;
    copy.externalSubmittedMessageID = messageID;
    writeOrThrow(copy);
    replace(index, copy);
}

bool AgentExecutionStore::review(const QString& id, AgentExecutionReviewOutcome outcome,
                                 const std::optional<QString>& note, const QDateTime& at)
{
    using S = AgentExecutionStatus;
    using O = AgentExecutionReviewOutcome;
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    const std::optional<QString> masked = note ? std::optional(AgentExecutionResult::redact(*note)) : std::nullopt;
    AgentExecutionRun copy = runs_.at(index);
    const S current = copy.status();
    copy.setReview({outcome, at, masked});

    std::optional<S> target;
    QString text = masked.value_or(reviewDefaultNote(outcome));
    if (outcome == O::accepted && (current == S::completed || current == S::partiallyCompleted)) {
        target = S::verified;
    } else if (outcome == O::accepted && (current == S::resultUnknown || current == S::failed || current == S::cancelled)) {
        target = S::completed;
        if (!masked)
            text = completedNote;
    } else if (outcome == O::partial && current == S::completed) {
        target = S::partiallyCompleted;
    }
    const auto source = AgentExecutionEvidenceSource::userVerification;
    if (target)
        copy.transition(*target, source, text, std::nullopt, std::nullopt, at);  // throws: nothing changed
    else
        copy.appendEvidence(source, text, std::nullopt, std::nullopt, at);
    replace(index, copy);
    QString error;
    return write(copy, &error);  // logged there; the list keeps the review
}

bool AgentExecutionStore::markCompleted(const QString& id, const std::optional<QString>& note, const QDateTime& at)
{
    using S = AgentExecutionStatus;
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    const QString text = note.value_or(completedNote);
    const S current = runs_.at(index).status();
    const S target = (current == S::completed || current == S::partiallyCompleted) ? S::verified : S::completed;
    bool moved = false;
    try {
        transition(id, target, AgentExecutionEvidenceSource::userVerification, text, std::nullopt, std::nullopt, at);
        moved = true;
    } catch (const AgentExecutionTransitionError&) {
        // The run's status does not allow the move (for example it is still awaiting confirmation):
        // it keeps its status and the review below is recorded all the same.
    } catch (const AgentExecutionStoreError& error) {
        logLine(executionStoreLogTag, QStringLiteral("run %1 not marked completed: %2").arg(id, QString::fromUtf8(error.what())));
    }
    const qsizetype again = indexOf(id);
    if (again < 0)
        return moved;
    runs_[again].setReview({AgentExecutionReviewOutcome::accepted, at, AgentExecutionResult::redact(text)});
    emit runsChanged();
    const AgentExecutionRun run = runs_.at(again);
    persist(run);
    if (onStatusChanged)
        onStatusChanged(run, AgentExecutionEvidenceSource::userVerification);
    return moved;
}

void AgentExecutionStore::applyRecoveredResult(const QString& id, const AgentExecutionResult& result,
                                               AgentExecutionStatus status, const std::optional<QString>& sessionID,
                                               AgentExecutionEvidenceSource source,
                                               const std::optional<QString>& submittedMessageID,
                                               const std::optional<QString>& resultMessageID, const QString& note)
{
    assertMainThread(this);
    const qsizetype index = indexOf(id);
    if (index < 0)
        throw AgentExecutionFeedbackError(AgentExecutionFeedbackError::Kind::runNotFound);
    if (status == AgentExecutionStatus::completed && result.finalResponse.trimmed().isEmpty())
        throw AgentExecutionFeedbackError(AgentExecutionFeedbackError::Kind::emptyResult);
    const AgentExecutionResult masked = result.redacted();
    const QString maskedNote = AgentExecutionResult::redact(note);
    const AgentExecutionRun& current = runs_.at(index);
    const AgentExecutionStatus before = current.status();
    const auto absentOrEqual = [](const std::optional<QString>& given, const std::optional<QString>& stored) {
        return !given || given == stored;
    };
    const bool lastNoteSame = !current.events().isEmpty() && current.events().back().note == maskedNote;
    if (before == status && current.result() == masked && absentOrEqual(sessionID, current.externalSessionID)
        && absentOrEqual(submittedMessageID, current.externalSubmittedMessageID)
        && absentOrEqual(resultMessageID, current.externalResultMessageID) && lastNoteSame)
        return;

    const QDateTime now = clock_.now();
    AgentExecutionRun copy = current;
    if (before != status)
        copy.transition(status, source, maskedNote, std::nullopt, std::nullopt, now);
    else if (!lastNoteSame)
        copy.appendEvidence(source, maskedNote, std::nullopt, std::nullopt, now);
    copy.setResult(masked, now);
    if (sessionID)
        copy.externalSessionID = sessionID;
    if (submittedMessageID)
        copy.externalSubmittedMessageID = submittedMessageID;
    if (resultMessageID)
        copy.externalResultMessageID = resultMessageID;
    writeOrThrow(copy);
    replace(index, copy);
    if (isTerminal(copy.status()) && onRunSettled)
        onRunSettled(copy, source);
    if (copy.status() != before && onStatusChanged)
        onStatusChanged(copy, source);
}

std::optional<QString> AgentExecutionStore::remove(const QString& id)
{
    assertMainThread(this);
    // A write still waiting would bring the file back.
    evidenceWriter_.flush();
    if (isValidRunID(id)) {
        const QString path = filePath(id);
        QFile file(path);
        if (file.exists() && !file.remove()) {
            logLine(executionStoreLogTag, QStringLiteral("run file %1 not removed: %2").arg(path, file.errorString()));
            return file.errorString();
        }
    } else {
        logLine(executionStoreLogTag, QStringLiteral("no run file removed for an id that is not a canonical UUID"));
    }
    if (runs_.removeIf([&](const AgentExecutionRun& run) { return run.id() == id; }) > 0)
        emit runsChanged();
    return std::nullopt;
}

void AgentExecutionStore::remove(const std::optional<AgentTarget>& target, const std::optional<QDateTime>& before)
{
    QStringList ids;
    for (const AgentExecutionRun& run : std::as_const(runs_)) {
        if ((!target || run.target() == *target) && (!before || run.createdAt() < *before))
            ids.append(run.id());
    }
    for (const QString& id : ids)
        remove(id);
}

QList<AgentExecutionRun> AgentExecutionStore::filtered(const std::optional<QString>& taskID,
                                                       const std::optional<AgentTarget>& target,
                                                       const std::optional<AgentExecutionStatus>& status,
                                                       const std::optional<QDateTime>& since) const
{
    QList<AgentExecutionRun> out;
    for (const AgentExecutionRun& run : runs_) {
        if ((!taskID || run.taskID() == *taskID) && (!target || run.target() == *target)
            && (!status || run.status() == *status) && (!since || run.createdAt() >= *since))
            out.append(run);
    }
    return out;
}

void AgentExecutionStore::exportRuns(const QList<AgentExecutionRun>& runs, const QString& path)
{
    QJsonArray array;
    for (const AgentExecutionRun& run : runs) {
        if (!run.result()) {
            array.append(run.toJson());
            continue;
        }
        AgentExecutionRun copy = run;
        copy.setResult(AgentExecutionResult::fromAssistantText(run.result()->finalResponse, run.result()->error),
                       run.updatedAt);
        array.append(copy.toJson());
    }
    QString error;
    if (!JsonFile::writeBytes(path, encode(QJsonDocument(array)), &error, JsonFile::Folders::usersOwn))
        throw AgentExecutionStoreError(AgentExecutionStoreError::Kind::writeFailed, error);
}

QList<AgentExecutionRun> AgentExecutionStore::runs(const QString& taskID) const
{
    const QString wanted = resolveTask(taskID);
    QList<AgentExecutionRun> out;
    for (const AgentExecutionRun& run : runs_) {
        if (resolveTask(run.taskID()) == wanted)
            out.append(run);
    }
    std::stable_sort(out.begin(), out.end(), [](const AgentExecutionRun& a, const AgentExecutionRun& b) {
        if (a.createdAt() != b.createdAt())
            return a.createdAt() > b.createdAt();
        return a.id() > b.id();
    });
    return out;
}

} // namespace vesk
