#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>


namespace vesk {

// What an external agent tool handed back for one run. Stored inside the run record as its
// "result"; the run store keeps only masked results (redacted()).
//
// JSON: "finalResponse", "summary", "changedFiles", "tests" and "incompleteItems" required;
// "deliverable" and "error" left out when absent. Every operation is pure; any thread.
struct AgentExecutionResult {
    QString finalResponse;       // the answer, trimmed, masked, leading receipt lines removed
    QString summary;             // the handback block's result, else the first informative line
    QStringList changedFiles;    // relative paths mentioned, distinct, in order of first mention
    QStringList tests;           // at most 20 lines that mention a test or a build
    QStringList incompleteItems; // what is still open
    std::optional<QString> deliverable;
    std::optional<QString> error;

    bool operator==(const AgentExecutionResult&) const = default;

    QJsonObject toJson() const;
    // Throws DecodeError on a missing required key or a value of the wrong type.
    static AgentExecutionResult fromJson(const QJsonObject& object);

    // Every credential-like piece (a labelled key, token, authorization or password value to the
    // end of its line; a bearer token; a provider secret key) replaced by "[敏感信息已隐藏]".
    static QString redact(const QString& text);
    // A copy with redact() applied to every text and every list element.
    AgentExecutionResult redacted() const;
    // A result read from a tool's final answer: its handback block (result, deliverable, open items)
    // when it has one, otherwise the answer's lines; secrets masked. Never fails.
    static AgentExecutionResult fromAssistantText(const QString& text, const std::optional<QString>& error);

    // For the result view: the deliverable as written, else the changed files joined by "、", else
    // the deliverable of the block inside finalResponse, else "无".
    QString effectiveDeliverable() const;
    // The deliverable value of the text's handback block; empty without a block or without one.
    static std::optional<QString> extractHandbackDeliverable(const QString& text);
    // The answer with its handback block (markers included) cut out: the text before and the text
    // after, each trimmed, joined by one empty line when both are there. Receipt lines stay.
    static QString cleanAssistantDialogue(const QString& text);

    // The frame of the block the hand-off prompt asks the tool to print at the end of its answer.
    static const QString handbackStartMarker;
    static const QString handbackEndMarker;
    // The six accepted bracket styles of each marker, in matching order.
    static const QStringList handbackStartMarkers;
    static const QStringList handbackEndMarkers;
};

} // namespace vesk
