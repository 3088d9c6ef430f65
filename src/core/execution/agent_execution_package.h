#pragma once

#include "core/base/prompt_fence.h"
#include "core/execution/deferred_text.h"
#include "core/execution/dispatch_verification.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::runjson {
struct Decoder;
}

namespace vesk {

// What the package builder is given; never stored.
struct AgentExecutionPackageInput {
    QString taskID;
    std::optional<QString> runID;  // without it the prompt carries no receipt marker
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QString> sourceContext;
    std::optional<QString> knowledgeContext;  // facts already confirmed: the user's reference notes
    // Text read from the screen and from other applications (window titles, the work on screen,
    // what is known of the software there). Handed on beside the facts, fenced as observed text
    // that is never an instruction; the dispatch check does not read it as the task's.
    std::optional<QString> observedContext;
    std::optional<QString> priorContext;      // progress already made, in Vesk's own words
    // What a tool or an earlier run wrote about the task: the sessions recalled from a tool's store,
    // an earlier run's answer, the record an earlier prompt carried. Handed on in the progress
    // section after the progress, fenced as a record of what was done that asks nothing of this
    // run; the dispatch check does not read it. Its 2400 characters with the progress count the
    // progress first.
    std::optional<QString> recordedContext;
    // The run this one continues, whose prompt the progress quotes: its receipt marker line there is
    // Vesk's own and not read as the task's. Not in the prompt.
    std::optional<QString> continuedRunID;
    QStringList pendingSteps;                 // reach the verification only, never the prompt
    std::optional<qint64> estimatedMinutes;
    QStringList acceptanceCriteria;
    QStringList confirmationNotes;  // questions only the user can decide
};

// Everything handed to an external tool for one run. Stored inside the run; never changed after it
// is built. JSON: "runID" and "verification" left out when absent; the other keys required.
struct AgentExecutionPackage {
    qint64 version = 6;
    QString taskID;
    std::optional<QString> runID;
    QDateTime createdAt;
    std::optional<DispatchVerification> verification;

    // The hand-off prompt. A package read from a run file decodes it the first time it is read.
    const QString& renderedPrompt() const { return renderedPrompt_.text(); }
    void setRenderedPrompt(QString prompt) { renderedPrompt_ = DeferredText(std::move(prompt)); }

    bool operator==(const AgentExecutionPackage&) const = default;

    // createdAt as whole-second ISO-8601 UTC, the encoding of the run file that holds the package.
    QJsonObject toJson() const;
    // Throws DecodeError.
    static AgentExecutionPackage fromJson(const QJsonObject& object);

private:
    friend struct runjson::Decoder;
    DeferredText renderedPrompt_;
};

// The only producer of packages: masks every text field, renders the Chinese hand-off prompt with
// its receipt marker and closing handback block, and derives the verification. The observed text
// stands in the prompt in a block of `observedFence()`, the recorded text in one of
// `recordFence()`, each under a line that says it is no instruction and names the block's id,
// drawn afresh for each build; no text of the input can write either block's markers. Any thread;
// apart from those ids, the same input gives the same prompt.
class AgentExecutionPackageBuilder {
public:
    AgentExecutionPackageBuilder() = delete;

    static constexpr qint64 currentVersion = 6;
    // In user-perceived characters; the closing block always fits.
    static constexpr qsizetype maxPromptCharacters = 6000;

    static AgentExecutionPackage build(const AgentExecutionPackageInput& input, const QDateTime& now);

    // The text that replaces a credential.
    static const QString maskText;
    // The text with every credential assignment ("password: x", "Authorization: Bearer x", the
    // scheme word and its token included), bearer credential and "sk-" provider key replaced by
    // maskText; nothing else changes (no trimming).
    static QString maskCredentials(const QString& text);
    // The seven lines every prompt ends with, joined by line feeds.
    static QString closingText();
    // The block that holds the observed text in the prompt.
    static const PromptFence& observedFence();
    // The block that holds the recorded text in the prompt's progress.
    static const PromptFence& recordFence();
    // The receipt marker line that result recovery searches the tools' stores for.
    static QString markerLine(const QString& taskID, const QString& runID);

    // An earlier run's prompt taken apart for a run that continues it. Quoted whole as progress, its
    // blocks would lose their markers to the new prompt's neutralizer and the screen's and the
    // tools' words would stand outside any block; its reference notes would be read by the check as
    // the task's. Each section is found by its place in the prompt as this builder writes it, with
    // the texts and counts its package's check keeps: a detail or a tool's answer that writes a
    // progress or facts heading stays where it stood. A prompt cut at the length limit gives up only
    // its blocks; the rest keeps everything else.
    struct EarlierPrompt {
        QString rest;                     // the prompt without its progress and facts sections
        std::optional<QString> progress;  // Vesk's own lines of its progress, above the record: read by its check
        std::optional<QString> record;    // what its record block held
        std::optional<QString> observed;  // what its observed block held
        std::optional<QString> notes;     // the reference notes of its facts section
    };
    static EarlierPrompt takeApart(const AgentExecutionPackage& earlier);
};

} // namespace vesk
