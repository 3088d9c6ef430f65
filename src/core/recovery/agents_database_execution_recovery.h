#pragma once

#include "core/execution/agent_execution_result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// What the agents database of QoderWork or Qwen Work says about one run.
struct AgentsDatabaseRecoverySnapshot {
    enum class State { awaitingSubmission, running, awaitingUser, completed, failed, cancelled, unknown };

    State state = State::unknown;
    std::optional<QString> chatID;          // the chat of the submitted message, once it is found
    std::optional<AgentExecutionResult> result;  // completed and failed only
    QString note;                           // a sentence for the run's evidence, or the result's summary

    bool operator==(const AgentsDatabaseRecoverySnapshot&) const = default;
};

// Reads, strictly read-only, what became of a task handed to QoderWork or Qwen Work: the user
// message that carries the receipt token "run=<run>" (or, for runs without a run id, the task id),
// the newest assistant reply of that turn and the status the tool recorded for it. Opens the file
// afresh on every call and never throws; every trouble is a snapshot with a note. Any thread.
class AgentsDatabaseExecutionRecovery {
public:
    AgentsDatabaseExecutionRecovery() = delete;

    static AgentsDatabaseRecoverySnapshot snapshot(const QString& taskID, const std::optional<QString>& runID,
                                                   const QDateTime& since, const QString& databasePath);
    // The answer text of a reply: the part the metadata's "finalTextId" names, else the text parts,
    // else the searchable text.
    static QString extractAssistantText(const QString& partsRaw, const QString& searchableRaw, const QString& metadataRaw);
    // A stored text's answer text: its text parts when it is a parts document, else itself trimmed.
    static QString plainText(const QString& text);
    // The text parts of a parts document; nothing when the text is not one.
    static std::optional<QString> textFromPartsJSON(const QString& text, const std::optional<QString>& finalTextID);
};

} // namespace vesk
