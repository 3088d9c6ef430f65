#pragma once

#include "core/automation/agent_loop_models.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// One finished run of the automation loop as the user is shown it afterwards: what it was started
// for, when, its steps and how it ended.
struct AgentLoopRunEntry {
    QString id;
    std::optional<QString> origin;  // the plan item it was started for
    QDateTime startedAt;
    QDateTime endedAt;
    AgentLoopRunSummary summary;

    // Strict: DecodeError on a missing key or an unknown stop reason.
    static AgentLoopRunEntry fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
};

// The runs of the automation loop that ended (or were stopped), newest last, kept across launches
// in one file ("agent-loop-runs.json" in the data folder), the last `capacity` of them. The file is
// written whole through the atomic writer after each run; a file that cannot be read is kept
// aside and the log starts empty; a run that cannot be decoded is left out. Main thread.
class AgentLoopRunLog final : public QObject {
    Q_OBJECT
public:
    static inline const QString fileName = QStringLiteral("agent-loop-runs.json");
    static constexpr qsizetype capacity = 50;

    explicit AgentLoopRunLog(QString path, QObject* parent = nullptr);

    const QList<AgentLoopRunEntry>& entries() const { return entries_; }
    // The newest run started for `origin`.
    std::optional<AgentLoopRunEntry> latest(const QString& origin) const;
    // Adds the run (dropping the oldest beyond the capacity) and writes the file; a failed write
    // keeps the run in memory and says why in writeFailure().
    void append(AgentLoopRunEntry entry);
    const std::optional<QString>& writeFailure() const { return writeFailure_; }

signals:
    void changed();

private:
    QString path_;
    QList<AgentLoopRunEntry> entries_;
    std::optional<QString> writeFailure_;
};

} // namespace vesk
