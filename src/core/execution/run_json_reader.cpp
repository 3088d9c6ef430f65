#include "core/execution/run_json_reader.h"

#include "core/base/json_reader.h"
#include "core/base/json_tree.h"

#include <QJsonValue>

#include <string>
#include <string_view>

namespace vesk::runjson {

using jsonreader::enumeration;
using jsonreader::forEachField;
using jsonreader::forEachObject;
using jsonreader::integer;
using jsonreader::isNull;
using jsonreader::missing;
using jsonreader::objectOf;
using jsonreader::readObject;
using jsonreader::take;
using jsonreader::text;
using jsonreader::textList;
using jsonreader::Type;
using jsonreader::typeOf;
using jsonreader::wrongType;
namespace od = jsonreader::od;

namespace {

// A date of the run files: ISO-8601 text only (a number is no date here). The records' own
// whole-second UTC form is read directly, since ten thousand runs hold a hundred thousand of them.
QDateTime isoDate(od::value& value, const char* key)
{
    if (typeOf(value) != Type::string)
        wrongType(key);
    const std::string_view view = take(value.get_string());
    if (auto fast = jsontree::wholeSecondUtc(QByteArrayView(view.data(), qsizetype(view.size()))))
        return *fast;
    if (auto parsed = dates::fromJson(QJsonValue(QString::fromUtf8(view.data(), qsizetype(view.size()))),
                                      DateEncoding::iso8601))
        return *parsed;
    throw DecodeError(std::string("no ISO-8601 date for key \"") + key + "\"");
}

// Whether every escape of a JSON string token is one of the two-character ones. The token's
// bounds were found by the parser's first stage, which does not look at what follows a backslash.
bool hasOnlyShortEscapes(std::string_view token)
{
    for (std::size_t at = token.find('\\'); at != std::string_view::npos; at = token.find('\\', at + 2)) {
        if (at + 1 >= token.size())
            return false;
        switch (token[at + 1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        default: return false;
        }
    }
    return true;
}

// The required keys of a record, in the order they are listed, so that a missing one is named the
// same way always.
struct Required {
    unsigned seen = 0;
    void mark(unsigned bit) { seen |= 1u << bit; }
    template <std::size_t N>
    void check(const char* const (&keys)[N]) const
    {
        for (std::size_t bit = 0; bit < N; ++bit) {
            if (!(seen & (1u << bit)))
                missing(keys[bit]);
        }
    }
};

} // namespace

// The records' decoders; a friend of the records whose fields are set only at construction.
struct Decoder {
    static HighRiskAction highRiskAction(od::object& object)
    {
        HighRiskAction action;
        Required required;
        forEachField(object, [&](std::string_view key, od::value& value) {
            if (key == "kind") {
                action.kind = enumeration<HighRiskAction::Kind>(value, "kind", &highRiskActionKindFromRaw);
                required.mark(0);
            } else if (key == "evidence") {
                action.evidence = text(value, "evidence");
                required.mark(1);
            }
        });
        required.check({"kind", "evidence"});
        return action;
    }

    static DispatchAttachedContext attachedContext(od::object& object)
    {
        DispatchAttachedContext context;
        forEachField(object, [&](std::string_view key, od::value& value) {
            if (key == "sourceCharacters")
                context.sourceCharacters = integer(value, "sourceCharacters");
            else if (key == "confirmedFactsCharacters")
                context.confirmedFactsCharacters = integer(value, "confirmedFactsCharacters");
            else if (key == "priorProgressCharacters")
                context.priorProgressCharacters = integer(value, "priorProgressCharacters");
        });
        return context;
    }

    static DispatchVerification verification(od::object& object)
    {
        DispatchVerification v;
        Required required;
        forEachField(object, [&](std::string_view key, od::value& value) {
            if (key == "taskID") {
                v.taskID = text(value, "taskID");
                required.mark(0);
            } else if (key == "headline") {
                v.headline = text(value, "headline");
                required.mark(1);
            } else if (key == "steps") {
                v.steps = textList(value, "steps");
                required.mark(2);
            } else if (key == "deliverable") {
                v.deliverable = text(value, "deliverable");
                required.mark(3);
            } else if (key == "acceptanceCriteria") {
                v.acceptanceCriteria = textList(value, "acceptanceCriteria");
                required.mark(4);
            } else if (key == "riskLevel") {
                v.riskLevel = enumeration<DispatchRiskLevel>(value, "riskLevel", &dispatchRiskLevelFromRaw);
                required.mark(5);
            } else if (key == "riskLine") {
                v.riskLine = text(value, "riskLine");
                required.mark(6);
            } else if (key == "highRiskActions") {
                QList<HighRiskAction> actions;
                forEachObject(value, "highRiskActions", [&](od::object& action) { actions.append(highRiskAction(action)); });
                v.highRiskActions = std::move(actions);
                required.mark(7);
            } else if (key == "openQuestions") {
                v.openQuestions = textList(value, "openQuestions");
                required.mark(8);
            } else if (key == "runID") {
                v.runID = text(value, "runID");
            } else if (key == "estimatedMinutes") {
                v.estimatedMinutes = integer(value, "estimatedMinutes");
            } else if (key == "attachedContext") {
                od::object context = objectOf(value, "attachedContext");
                v.attachedContext = attachedContext(context);
            }
        });
        required.check({"taskID", "headline", "steps", "deliverable", "acceptanceCriteria", "riskLevel", "riskLine",
                        "highRiskActions", "openQuestions"});
        return v;
    }

    // The prompt is most of a run file's bytes and is seldom read: it is kept as its JSON string.
    // An escape the first stage did not check is checked here; a string with "\u" escapes (which
    // Qt's writer uses only for control characters) is decoded at once, which checks it whole.
    static DeferredText prompt(od::value& value)
    {
        if (typeOf(value) != Type::string)
            wrongType("renderedPrompt");
        std::string_view token = value.raw_json_token();
        while (!token.empty() && token.back() != '"')
            token.remove_suffix(1);
        if (token.size() >= 2 && hasOnlyShortEscapes(token.substr(1, token.size() - 2)))
            return DeferredText::fromJsonString(QByteArrayView(token.data(), qsizetype(token.size())));
        return DeferredText(text(value, "renderedPrompt"));
    }

    static AgentExecutionPackage package(od::object& object)
    {
        AgentExecutionPackage package;
        Required required;
        forEachField(object, [&](std::string_view key, od::value& value) {
            if (key == "version") {
                package.version = integer(value, "version");
                required.mark(0);
            } else if (key == "taskID") {
                package.taskID = text(value, "taskID");
                required.mark(1);
            } else if (key == "createdAt") {
                package.createdAt = isoDate(value, "createdAt");
                required.mark(2);
            } else if (key == "renderedPrompt") {
                package.renderedPrompt_ = prompt(value);
                required.mark(3);
            } else if (key == "runID") {
                package.runID = text(value, "runID");
            } else if (key == "verification") {
                od::object verificationObject = objectOf(value, "verification");
                package.verification = verification(verificationObject);
            }
        });
        required.check({"version", "taskID", "createdAt", "renderedPrompt"});
        return package;
    }

    static AgentExecutionResult result(od::object& object)
    {
        AgentExecutionResult result;
        Required required;
        forEachField(object, [&](std::string_view key, od::value& value) {
            if (key == "finalResponse") {
                result.finalResponse = text(value, "finalResponse");
                required.mark(0);
            } else if (key == "summary") {
                result.summary = text(value, "summary");
                required.mark(1);
            } else if (key == "changedFiles") {
                result.changedFiles = textList(value, "changedFiles");
                required.mark(2);
            } else if (key == "tests") {
                result.tests = textList(value, "tests");
                required.mark(3);
            } else if (key == "incompleteItems") {
                result.incompleteItems = textList(value, "incompleteItems");
                required.mark(4);
            } else if (key == "deliverable") {
                result.deliverable = text(value, "deliverable");
            } else if (key == "error") {
                result.error = text(value, "error");
            }
        });
        required.check({"finalResponse", "summary", "changedFiles", "tests", "incompleteItems"});
        return result;
    }

    static AgentExecutionEvent event(od::object& object)
    {
        AgentExecutionEvent event;
        Required required;
        forEachField(object, [&](std::string_view key, od::value& value) {
            if (key == "status") {
                event.status = enumeration<AgentExecutionStatus>(value, "status", &agentExecutionStatusFromRaw);
                required.mark(0);
            } else if (key == "at") {
                event.at = isoDate(value, "at");
                required.mark(1);
            } else if (key == "source") {
                event.source =
                    enumeration<AgentExecutionEvidenceSource>(value, "source", &agentExecutionEvidenceSourceFromRaw);
                required.mark(2);
            } else if (key == "note") {
                event.note = text(value, "note");
            } else if (key == "stage") {
                event.stage = enumeration<AgentDispatchStage>(value, "stage", &agentDispatchStageFromRaw);
            } else if (key == "code") {
                event.code = text(value, "code");
            }
        });
        required.check({"status", "at", "source"});
        return event;
    }

    static AgentExecutionReview review(od::object& object)
    {
        AgentExecutionReview review;
        Required required;
        forEachField(object, [&](std::string_view key, od::value& value) {
            if (key == "outcome") {
                review.outcome =
                    enumeration<AgentExecutionReviewOutcome>(value, "outcome", &agentExecutionReviewOutcomeFromRaw);
                required.mark(0);
            } else if (key == "at") {
                review.at = isoDate(value, "at");
                required.mark(1);
            } else if (key == "note") {
                review.note = text(value, "note");
            }
        });
        required.check({"outcome", "at"});
        return review;
    }

    static AgentExecutionRun run(od::object& object)
    {
        AgentExecutionRun run;
        Required required;
        forEachField(object, [&](std::string_view key, od::value& value) {
            // The keys every run has first, in the writer's (sorted) order.
            if (key == "createdAt") {
                run.createdAt_ = isoDate(value, "createdAt");
                required.mark(5);
            } else if (key == "events") {
                QList<AgentExecutionEvent> events;
                forEachObject(value, "events", [&](od::object& each) { events.append(event(each)); }, &events);
                run.events_ = std::move(events);
                required.mark(7);
            } else if (key == "executionPackage") {
                od::object packageObject = objectOf(value, "executionPackage");
                run.executionPackage_ = package(packageObject);
                required.mark(4);
            } else if (key == "id") {
                run.id_ = text(value, "id");
                required.mark(0);
            } else if (key == "schemaVersion") {
                run.schemaVersion_ = integer(value, "schemaVersion");
                required.mark(1);
            } else if (key == "target") {
                run.target_ = enumeration<AgentTarget>(value, "target", &agentTargetFromRaw);
                required.mark(3);
            } else if (key == "taskID") {
                run.taskID_ = text(value, "taskID");
                required.mark(2);
            } else if (key == "updatedAt") {
                run.updatedAt = isoDate(value, "updatedAt");
                required.mark(6);
            } else if (key == "result") {
                od::object resultObject = objectOf(value, "result");
                run.result_ = result(resultObject);
            } else if (key == "review") {
                od::object reviewObject = objectOf(value, "review");
                run.review_ = review(reviewObject);
            } else if (key == "externalSessionID") {
                run.externalSessionID = text(value, "externalSessionID");
            } else if (key == "externalSubmittedMessageID") {
                run.externalSubmittedMessageID = text(value, "externalSubmittedMessageID");
            } else if (key == "externalResultMessageID") {
                run.externalResultMessageID = text(value, "externalResultMessageID");
            } else if (key == "veskSessionID") {
                run.veskSessionID = text(value, "veskSessionID");
            } else if (key == "submitPhase") {
                run.submitPhase = enumeration<AgentSubmitPhase>(value, "submitPhase", &agentSubmitPhaseFromRaw);
            } else if (key == "failureStage") {
                run.failureStage = enumeration<AgentDispatchStage>(value, "failureStage", &agentDispatchStageFromRaw);
            } else if (key == "failureCode") {
                run.failureCode = text(value, "failureCode");
            } else if (key == "acknowledgedHighRiskActions") {
                run.acknowledgedHighRiskActions = textList(value, "acknowledgedHighRiskActions");
            }
        });
        required.check({"id", "schemaVersion", "taskID", "target", "executionPackage", "createdAt", "updatedAt", "events"});
        return run;
    }
};

struct Reader::Parser {
    od::parser parser;
};

Reader::Reader()
    : parser_(std::make_unique<Parser>())
{
}

Reader::~Reader() = default;

AgentExecutionRun Reader::run(const QByteArray& text)
{
    return readObject(parser_->parser, text, [](od::object& object) { return Decoder::run(object); });
}

AgentExecutionRun run(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::run(object); });
}

AgentExecutionEvent event(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::event(object); });
}

AgentExecutionReview review(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::review(object); });
}

AgentExecutionPackage package(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::package(object); });
}

AgentExecutionResult result(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::result(object); });
}

DispatchVerification verification(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::verification(object); });
}

HighRiskAction highRiskAction(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::highRiskAction(object); });
}

DispatchAttachedContext attachedContext(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return Decoder::attachedContext(object); });
}

} // namespace vesk::runjson
