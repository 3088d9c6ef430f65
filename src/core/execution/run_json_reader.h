#pragma once

#include "core/execution/agent_execution_run.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace vesk {

// The one reader of the run files ("<run id>.json" in the run folder) and of the records they
// hold. Ten thousand of them are read at every start, so each is read in one pass straight into
// its records (simdjson's on-demand reader over the file's bytes), never through a document tree.
//
// The rules are the runs' strict ones: a required key must be present, not null and of its type;
// an optional key reads missing and null alike as absent, but a present value of the wrong type
// fails the record; an enumeration is its exact raw value text, and any other text fails the
// record; a date is ISO-8601 text; unknown keys are ignored. Every failure, text that is not JSON
// included (trailing content too), is a DecodeError naming the key. Bytes that are not valid UTF-8
// read as Qt reads them, each bad sequence as U+FFFD. A package's hand-off prompt is kept as its
// stored JSON string until it is first read (DeferredText), after the same checks.
//
// Stateless functions, any thread.
namespace runjson {

// Reads whole run files with one parser kept from file to file (its buffers grow to the largest
// file). One thread at a time.
class Reader {
public:
    Reader();
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    AgentExecutionRun run(const QByteArray& text);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

// Each a JSON object's text.
AgentExecutionRun run(const QByteArray& text);
AgentExecutionEvent event(const QByteArray& text);
AgentExecutionReview review(const QByteArray& text);
AgentExecutionPackage package(const QByteArray& text);
AgentExecutionResult result(const QByteArray& text);
DispatchVerification verification(const QByteArray& text);
HighRiskAction highRiskAction(const QByteArray& text);
DispatchAttachedContext attachedContext(const QByteArray& text);

} // namespace runjson

} // namespace vesk
