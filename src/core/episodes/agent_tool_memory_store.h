#pragma once

#include "core/episodes/agent_tool_memory.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <stdexcept>

namespace vesk {

// The lesson export could not be written; what() says why.
class AgentToolMemoryExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lessons learned from the user's verdicts on runs of the outside agent tools: one lesson per
// run, each in its own file "<id>.json" of the folder (written whole and atomically, sorted keys,
// whole-second ISO-8601 UTC dates). Loaded once at construction, newest `createdAt` first; a new
// lesson goes to the front. Expired lessons stay until removed; only relevant() leaves them out.
//
// Main thread; the files are small and read and written synchronously. A lesson file that cannot
// be read or decoded is skipped; a failed write or deletion is logged and leaves the list in its
// new state (the disk shows at the next start). Only exportMemories reports a failure.
class AgentToolMemoryStore final : public QObject {
    Q_OBJECT

public:
    static inline const QString folderName = QStringLiteral("tool-memory");
    static constexpr int lifetimeDays = 180;
    static constexpr qsizetype maxPathNotes = 8;
    static constexpr qsizetype maxEvidence = 20;

    // Creates the folder (a failure is ignored) and loads it. Expiry is counted in calendar days
    // of `timeZone`.
    explicit AgentToolMemoryStore(QString directory, QTimeZone timeZone = QTimeZone::systemTimeZone(),
                                  QObject* parent = nullptr);

    const QList<AgentToolMemory>& memories() const { return memories_; }
    const QString& storageDirectory() const { return directory_; }

    // The lesson of a reviewed run, replacing the run's earlier one; nothing when the run has no
    // review or its summary is empty after masking. The summary is the result's summary (even an
    // empty one), else the review's note, else the outcome's name; the path the last eight event
    // notes joined by " → "; the evidence the result's tests and changed files (at most 20).
    std::optional<AgentToolMemory> learn(const AgentExecutionRun& run, const std::optional<QString>& projectKey,
                                         const QDateTime& now);
    // The lessons not expired at `at`, of the project when one is given (lessons without a project
    // are then left out), that share a term with the task text: trusted successes first, each group
    // newest first; at most `limit`.
    QList<AgentToolMemory> relevant(const QString& taskText, const std::optional<QString>& projectKey,
                                    const QDateTime& at, qsizetype limit) const;
    // The lessons of the tool (every tool when absent) created at or after `since` (any time when
    // absent), expired ones included, in list order.
    QList<AgentToolMemory> filtered(const std::optional<AgentTarget>& target, const std::optional<QDateTime>& since) const;
    // Removes every lesson with the id and deletes its file (a missing file is fine).
    void remove(const QString& id);
    // Removes the lessons of the tool (any when absent) created strictly before `before` (any when
    // absent), one by one.
    void remove(const std::optional<AgentTarget>& target, const std::optional<QDateTime>& before);
    // Writes the lessons as one JSON array in the lesson-file form; throws AgentToolMemoryExportError.
    static void exportMemories(const QList<AgentToolMemory>& memories, const QString& path);

    // Credential assignments ("Authorization: Bearer …" with its token), bearer credentials and
    // provider keys become "[敏感信息已隐藏]", then every other secret the shared table knows its
    // mask. Nothing is trimmed.
    static QString mask(const QString& text);
    // The words (runs of letters, digits and marks of at least two characters) and every run of two
    // and of three characters of the text without white space, lower-cased.
    static QSet<QString> terms(const QString& text);

signals:
    void memoriesChanged();

private:
    void load();
    void setMemories(QList<AgentToolMemory> memories);
    QString filePath(const QString& id) const;
    void persist(const AgentToolMemory& memory) const;

    QString directory_;
    QTimeZone timeZone_;
    QList<AgentToolMemory> memories_;
};

} // namespace vesk
