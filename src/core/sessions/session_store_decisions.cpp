// The per-day decision log ("analysis/decisions_<day>.json"): recording and saving, the start-up
// load and background preload, retraction and the statistics over recent days.
//
// Every decision lives in the file of the day it was recorded on (a decision loaded at launch in
// the launch day's file), so a process that runs past midnight never copies one day's decisions
// into the next day's file. Files are read record by record: one record that cannot be read costs
// only itself, and the file is kept aside before it is rewritten without it.
#include "core/sessions/session_store.h"

#include "core/base/clock.h"
#include "core/base/json.h"
#include "core/base/json_tree.h"
#include "core/base/log.h"
#include "core/base/ordered_writer.h"
#include "core/config/vesk_date_formatters.h"
#include "core/config/write_failure_text.h"
#include "core/sessions/foreground_reads.h"
#include "core/sessions/session_store_internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>
#include <optional>

namespace vesk {

using namespace sessionstore;

// One day file as read.
struct SessionStore::DecisionFile {
    QString path;
    QString day;
    bool exists = false;
    bool damaged = false; // records, or the whole, could not be read
    QList<SuggestionDecision> decisions;
};

QString SessionStore::dayKey(const QDateTime& time)
{
    return VeskDateFormatters::string(time, QStringLiteral("yyyy-MM-dd"));
}

QString SessionStore::todayDateString() const
{
    return dayKey(clock().now());
}

SessionStore::DecisionFile SessionStore::readDecisionFile(const QString& path)
{
    DecisionFile file;
    file.path = path;
    const QString name = QFileInfo(path).fileName();
    file.day = name.mid(decisionsFilePrefix.size(), name.size() - decisionsFilePrefix.size() - 5);
    JsonFile::BytesResult read = JsonFile::readBytes(path, storeWarnTag);
    switch (read.status) {
    case JsonFile::Status::missing:
    case JsonFile::Status::corrupt:
        return file;
    case JsonFile::Status::unreadable:
        file.exists = true;
        file.damaged = true;
        return file;
    case JsonFile::Status::ok:
        break;
    }
    // Read over the tree: a year of day files is read at every start.
    std::optional<jsontree::Tree> tree;
    try {
        tree.emplace(read.bytes);
    } catch (const DecodeError& error) {
        // Not JSON: kept aside, so that the day's next write cannot destroy it.
        JsonFile::keepAside(path, storeWarnTag, QString::fromUtf8(error.what()));
        return file;
    }
    file.exists = true;
    const jsontree::Value root = tree->root();
    if (!root.isArray()) {
        file.damaged = true;
        logLine(storeWarnTag, QStringLiteral("%1 is not a list of decisions").arg(path));
        return file;
    }
    root.forEachElement([&](const jsontree::Value& value) {
        try {
            if (!value.isObject())
                throw DecodeError("not an object");
            file.decisions.append(SuggestionDecision::fromJson(value, storeDates));
        } catch (const DecodeError& error) {
            file.damaged = true;
            logLine(storeWarnTag, QStringLiteral("skipped an unreadable decision in %1: %2").arg(path, QString::fromUtf8(error.what())));
        }
    });
    return file;
}

QStringList SessionStore::decisionFileNames(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::NoSort)) {
        if (name.startsWith(decisionsFilePrefix) && QFileInfo(name).suffix() == QLatin1String("json"))
            names.append(name);
    }
    return names;
}

QList<SessionStore::DecisionFile> SessionStore::readDecisionFiles(const QString& folder)
{
    QList<DecisionFile> files;
    const QDir dir(folder);
    for (const QString& name : decisionFileNames(folder))
        files.append(readDecisionFile(dir.filePath(name)));
    return files;
}

QList<SuggestionDecision> SessionStore::recentDecisions(const QString& folder, const QDateTime& now, qint64 days)
{
    QList<SuggestionDecision> decisions;
    const QDateTime local = now.toLocalTime();
    for (qint64 k = 0; k < std::max<qint64>(days, 1); ++k) {
        const QDateTime date = local.addDays(-k);
        if (!date.isValid())
            continue;
        decisions.append(readDecisionFile(QDir(folder).filePath(decisionsFilePrefix + dayKey(date) + QStringLiteral(".json")))
                             .decisions);
    }
    return decisions;
}

QList<SuggestionDecision> SessionStore::loadRecentDecisionFilesFromDisk(qint64 days) const
{
    settleDecisionWrites();
    return recentDecisions(analysisDirectory(), clock().now(), days);
}

QList<SuggestionDecision> SessionStore::loadDecisionFilesFromDisk() const
{
    settleDecisionWrites();
    QList<SuggestionDecision> decisions;
    for (const DecisionFile& file : readDecisionFiles(analysisDirectory()))
        decisions.append(file.decisions);
    return decisions;
}

void SessionStore::setTodayDecisions(const QList<SuggestionDecision>& decisions, const QStringList& days)
{
    todayDecisionDays_ = days;
    assign(this, todayDecisions_, decisions, &SessionStore::todayDecisionsChanged);
}

void SessionStore::loadTodayDecisions()
{
    const QString today = todayDateString();
    const DecisionFile file =
        readDecisionFile(QDir(analysisDirectory()).filePath(decisionsFilePrefix + today + QStringLiteral(".json")));
    if (file.exists)
        ownedDecisionDays_.insert(today);
    if (file.damaged)
        damagedDecisionDays_.insert(today);
    setTodayDecisions(file.decisions, QStringList(file.decisions.size(), today));
}

void SessionStore::preloadDecisionsInBackground()
{
    if (decisionPreloadStarted_)
        return;
    decisionPreloadStarted_ = true;
    // Read a file at a step, giving way to the reads the user waits for (a session being opened).
    struct Progress {
        QString folder;
        std::optional<QStringList> names;
        qsizetype next = 0;
        QList<SuggestionDecision> decisions;
        QPromise<QList<SuggestionDecision>> promise;
    };
    auto progress = std::make_shared<Progress>();
    progress->folder = analysisDirectory();
    progress->promise.start();
    auto* watcher = new QFutureWatcher<QList<SuggestionDecision>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->future().resultCount() == 0 || (decisionFileCache_ && decisionCacheComplete_))
            return;
        decisionFileCache_ = watcher->result();
        decisionCacheComplete_ = true;
        // The decisions of the other days are known now: a suggestion decided on one of them
        // leaves the inbox, and whoever counts the inbox reads it again.
        emit todayDecisionsChanged();
    });
    watcher->setFuture(progress->promise.future());
    foregroundReads_->startInBackground([progress] {
        if (!progress->names)
            progress->names = decisionFileNames(progress->folder);
        else
            progress->decisions.append(readDecisionFile(QDir(progress->folder).filePath(progress->names->at(progress->next++))).decisions);
        if (progress->next < progress->names->size())
            return true;
        // Kept for the life of the process: without the growth's reserve (a year of files appended
        // one by one leaves up to half the list spare).
        progress->decisions.squeeze();
        progress->promise.addResult(std::move(progress->decisions));
        progress->promise.finish();
        return false;
    });
}

QList<SuggestionDecision> SessionStore::allDecisions() const
{
    if (!decisionFileCache_) {
        // Today's decisions still on their way to disk are in todayDecisions_ already.
        decisionFileCache_ = recentDecisions(analysisDirectory(), clock().now(), 14);
        decisionCacheComplete_ = false;
    }
    return *decisionFileCache_ + todayDecisions_;
}

bool SessionStore::hasAcceptedDecision(const QString& actionID) const
{
    const auto ledger = this->ledger();
    const QString primary = ledger->primaryID(actionID);
    for (const SuggestionDecision& decision : allDecisions()) {
        if (decision.decision == DecisionType::accepted && ledger->primaryID(decision.actionId) == primary)
            return true;
    }
    return false;
}

void SessionStore::recordDecision(const SuggestionDecision& decision)
{
    bool inLive = false;
    for (const QList<PendingAction>& list : liveBySession_) {
        inLive = inLive || std::any_of(list.begin(), list.end(), [&](const PendingAction& a) { return a.id == decision.actionId; });
    }
    const QString today = todayDateString();
    ownedDecisionDays_.insert(today);
    dirtyDecisionDays_.insert(today);
    setTodayDecisions(todayDecisions_ + QList<SuggestionDecision>{decision}, todayDecisionDays_ + QStringList{today});
    saveTodayDecisions();
    if (!inLive)
        persistCurrentAnalysis();
    logLine(decisionLogTag, QStringLiteral("recorded: %1 for '%2'").arg(toRaw(decision.decision), decision.actionTitle));
    if (onDecisionRecorded)
        onDecisionRecorded(decision);
}

void SessionStore::saveTodayDecisions()
{
    if (batchWriteDepth_ >= 1)
        pendingTodayDecisions_ = true;
    else
        saveTodayDecisionsNow();
}

void SessionStore::saveTodayDecisionsNow()
{
    const QSet<QString> dirty = std::exchange(dirtyDecisionDays_, {});
    for (const QString& day : dirty) {
        QList<SuggestionDecision> decisions;
        for (qsizetype i = 0; i < todayDecisions_.size(); ++i) {
            if (todayDecisionDays_.at(i) == day)
                decisions.append(todayDecisions_.at(i));
        }
        // Written on the inbox file's writer, in the order asked for: a later state of the day's
        // file is never overtaken by an earlier one, and the main thread does not wait for the disk.
        const QString path = QDir(analysisDirectory()).filePath(decisionsFilePrefix + day + QStringLiteral(".json"));
        auto failure = std::make_shared<std::optional<QString>>();
        // A write still waiting is replaced by this one and never reports: the newest reports for both.
        const quint64 serial = ++decisionWriteSerial_;
        decisionWritesInFlight_.insert(day, serial);
        inboxPersistence_->writer().post(
            QStringLiteral("decisions:") + path,
            [path, decisions, damaged = damagedDecisionDays_.contains(day), failure] {
                *failure = writeDecisionFileNow(path, decisions, damaged);
            },
            [this, day, serial, failure] {
                if (decisionWritesInFlight_.value(day) == serial)
                    decisionWritesInFlight_.remove(day);
                if (!*failure) {
                    damagedDecisionDays_.remove(day);
                    return;
                }
                writeFailure_ = *failure;
                dirtyDecisionDays_.insert(day); // written again, whole, with the next save
                setBackfillNotice(writeFailureText(QStringLiteral("决策记录保存失败：%@"), **failure));
            });
    }
}

void SessionStore::settleDecisionWrites() const
{
    // The files read from disk include every decision already recorded.
    if (!decisionWritesInFlight_.isEmpty())
        inboxPersistence_->writer().flush();
}

std::optional<QString> SessionStore::writeDecisionFileNow(const QString& path, const QList<SuggestionDecision>& decisions,
                                                          bool damaged)
{
    // What could not be read stays readable beside the new file.
    // What it returns is the cause the user reads; the file is named in the log.
    if (damaged && QFileInfo::exists(path) && JsonFile::keepAside(path, storeWarnTag, QStringLiteral("unreadable decisions")).isEmpty()) {
        logLine(storeWarnTag, QStringLiteral("%1 holds unreadable decisions and could not be kept aside; not rewritten").arg(path));
        return QStringLiteral("无法读取的旧文件没能移到一旁，没有覆盖它");
    }
    QJsonArray array;
    for (const SuggestionDecision& decision : decisions)
        array.append(decision.toJson(storeDates));
    QString error;
    if (!JsonFile::writeBytes(path, QJsonDocument(array).toJson(QJsonDocument::Compact), &error,
                              JsonFile::Folders::mustExist)) {
        logLine(storeWarnTag, QStringLiteral("could not write %1: %2").arg(path, error));
        return error;
    }
    return std::nullopt;
}

bool SessionStore::writeDecisionFile(const QString& path, const QList<SuggestionDecision>& decisions, bool damaged)
{
    return !writeDecisionFileNow(path, decisions, damaged);
}

void SessionStore::retractDecisions(const QString& actionID, DecisionType kind)
{
    retractMatching([&](const SuggestionDecision& d) { return d.actionId == actionID && d.decision == kind; });
}

void SessionStore::retractDecisionIDs(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    retractMatching([&](const SuggestionDecision& d) { return ids.contains(d.id); });
}

void SessionStore::retractMatching(const std::function<bool(const SuggestionDecision&)>& matches)
{
    QList<SuggestionDecision> kept;
    QStringList keptDays;
    for (qsizetype i = 0; i < todayDecisions_.size(); ++i) {
        if (matches(todayDecisions_.at(i))) {
            dirtyDecisionDays_.insert(todayDecisionDays_.at(i));
            continue;
        }
        kept.append(todayDecisions_.at(i));
        keptDays.append(todayDecisionDays_.at(i));
    }
    if (kept.size() != todayDecisions_.size()) {
        setTodayDecisions(kept, keptDays);
        saveTodayDecisions();
    }

    // Every file that holds a match is rewritten, whatever day its decisions carry, so a retracted
    // decision never comes back at the next launch. The days this process owns are written from
    // memory (above, or at the close of the open batch scope).
    settleDecisionWrites();
    const QList<DecisionFile> files = readDecisionFiles(analysisDirectory());
    if (!decisionCacheComplete_) {
        QList<SuggestionDecision> all;
        for (const DecisionFile& file : files)
            all.append(file.decisions);
        decisionFileCache_ = all;
        decisionCacheComplete_ = true;
    }
    decisionFileCache_->removeIf(matches);
    ++partitionInputs_;
    for (const DecisionFile& file : files) {
        if (ownedDecisionDays_.contains(file.day))
            continue;
        QList<SuggestionDecision> remaining = file.decisions;
        if (remaining.removeIf(matches) > 0)
            writeDecisionFile(file.path, remaining, file.damaged);
    }
}

QList<SuggestionFeedbackRecord> SessionStore::feedbackRecords(qint64 days) const
{
    QList<SuggestionFeedbackRecord> records;
    for (const SuggestionDecision& decision : loadRecentDecisionFilesFromDisk(days)) {
        SuggestionFeedbackRecord::Kind kind = SuggestionFeedbackRecord::Kind::accepted;
        switch (decision.decision) {
        case DecisionType::accepted:
            kind = SuggestionFeedbackRecord::Kind::accepted;
            break;
        case DecisionType::skipped:
            kind = SuggestionFeedbackRecord::Kind::skipped;
            break;
        case DecisionType::draftOnly:
            kind = SuggestionFeedbackRecord::Kind::draftOnly;
            break;
        case DecisionType::completed:
            kind = SuggestionFeedbackRecord::Kind::completed;
            break;
        }
        records.append({decision.actionId, decision.actionTitle, kind, decision.timestamp});
    }
    return records;
}

SessionStore::AdoptionStats SessionStore::adoptionStats(qint64 days) const
{
    AdoptionStats stats;
    for (const SuggestionDecision& decision : loadRecentDecisionFilesFromDisk(days)) {
        switch (decision.decision) {
        case DecisionType::accepted:
            ++stats.accepted;
            break;
        case DecisionType::skipped:
            ++stats.skipped;
            break;
        case DecisionType::draftOnly:
            ++stats.draftOnly;
            break;
        case DecisionType::completed:
            break;
        }
    }
    return stats;
}

} // namespace vesk
