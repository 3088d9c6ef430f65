#include "core/execution/agent_execution_run.h"

#include "core/base/json.h"
#include "execution/execution_test_support.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using S = AgentExecutionStatus;
using D = AgentExecutionDisplayState;
using E = AgentExecutionEvidenceSource;

AgentExecutionRun newRun(std::optional<QString> session = std::nullopt, std::optional<QString> vesk = std::nullopt)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task");
    package.createdAt = t0;
    package.setRenderedPrompt(QStringLiteral("# 任务"));
    return AgentExecutionRun(QStringLiteral("RUN"), QStringLiteral("task"), AgentTarget::qwenWork, session, vesk, package, t0);
}

AgentExecutionRun runAt(S status)
{
    AgentExecutionRun run = newRun();
    int minute = 0;
    for (const S step : pathTo(status))
        run.transition(step, E::adapter, std::nullopt, std::nullopt, std::nullopt, t0.addSecs(60 * ++minute));
    return run;
}

TEST(AgentExecutionRun, TransitionTable)
{
    const QMap<S, QList<S>> allowed{
        {S::preparing, {S::awaitingConfirmation, S::failed, S::cancelled}},
        {S::awaitingConfirmation, {S::openingTool, S::cancelled}},
        {S::openingTool, {S::locatingSession, S::delivered, S::failed, S::cancelled}},
        {S::locatingSession, {S::delivered, S::failed, S::cancelled}},
        {S::delivered, {S::running, S::awaitingUser, S::completed, S::partiallyCompleted, S::failed, S::cancelled, S::resultUnknown}},
        {S::running, {S::awaitingUser, S::completed, S::partiallyCompleted, S::failed, S::cancelled, S::resultUnknown}},
        {S::awaitingUser, {S::delivered, S::running, S::completed, S::partiallyCompleted, S::failed, S::cancelled, S::resultUnknown}},
        {S::completed, {S::verified, S::partiallyCompleted}},
        {S::partiallyCompleted, {S::running, S::verified, S::completed}},
        {S::failed, {S::preparing, S::completed}},
        {S::cancelled, {S::preparing, S::completed}},
        {S::resultUnknown, {S::running, S::completed, S::partiallyCompleted, S::failed, S::cancelled}},
        {S::verified, {}},
    };
    for (const S from : allAgentExecutionStatuses) {
        for (const S to : allAgentExecutionStatuses) {
            AgentExecutionRun run = runAt(from);
            ASSERT_EQ(run.status(), from);
            const AgentExecutionRun before = run;
            const QDateTime at = t0.addDays(1);
            if (allowed[from].contains(to)) {
                run.transition(to, E::localDatabase, QStringLiteral("n"), std::nullopt, std::nullopt, at);
                EXPECT_EQ(run.status(), to);
                EXPECT_EQ(run.events().size(), before.events().size() + 1);
                EXPECT_EQ(run.events().back(), (AgentExecutionEvent{to, at, E::localDatabase, QStringLiteral("n"), {}, {}}));
                EXPECT_EQ(run.updatedAt, at);
            } else {
                try {
                    run.transition(to, E::localDatabase, std::nullopt, AgentDispatchStage::paste, QStringLiteral("x"), at);
                    ADD_FAILURE() << toRaw(from).toStdString() << " -> " << toRaw(to).toStdString() << " was allowed";
                } catch (const AgentExecutionTransitionError& error) {
                    EXPECT_EQ(error, AgentExecutionTransitionError(from, to));
                }
                EXPECT_EQ(run, before);  // a refused move leaves no trace
            }
        }
    }
}

TEST(AgentExecutionRun, ConstructionAndRecordOperations)
{
    AgentExecutionRun run = newRun(QStringLiteral("ext"), QStringLiteral("chat"));
    EXPECT_EQ(run.schemaVersion(), 1);
    EXPECT_EQ(run.createdAt(), run.updatedAt);
    ASSERT_EQ(run.events().size(), 1);
    EXPECT_EQ(run.events()[0], (AgentExecutionEvent{S::preparing, t0, E::userAction, {}, {}, {}}));
    EXPECT_EQ(run.toJson().keys(), QStringList({"createdAt", "events", "executionPackage", "externalSessionID", "id",
                                                "schemaVersion", "target", "taskID", "updatedAt", "veskSessionID"}));

    run = runAt(S::running);
    // A move to awaitingUser with stage and code marks the fallback although nothing failed; a later
    // move without them leaves them in place.
    run.transition(S::awaitingUser, E::adapter, std::nullopt, AgentDispatchStage::paste, QStringLiteral("clipboardFallback"), t0);
    run.transition(S::running, E::adapter, std::nullopt, std::nullopt, std::nullopt, t0);
    EXPECT_EQ(run.failureStage, AgentDispatchStage::paste);
    EXPECT_EQ(run.failureCode, QStringLiteral("clipboardFallback"));

    const qsizetype events = run.events().size();
    run.recordFailure(AgentDispatchStage::submit, QStringLiteral("dispatchFailed"), t0.addSecs(5));
    EXPECT_EQ(run.events().size(), events);
    EXPECT_EQ(run.failureStage, AgentDispatchStage::submit);
    EXPECT_EQ(run.updatedAt, t0.addSecs(5));

    run.appendEvidence(E::localDatabase, QStringLiteral("seen"), std::nullopt, std::nullopt, t0.addSecs(9));
    EXPECT_EQ(run.events().back(), (AgentExecutionEvent{S::running, t0.addSecs(9), E::localDatabase, QStringLiteral("seen"), {}, {}}));
    EXPECT_EQ(run.failureCode, QStringLiteral("dispatchFailed"));
    run.appendEvidence(E::adapter, QStringLiteral("r"), AgentDispatchStage::readback, QStringLiteral("c"), t0.addSecs(10));
    EXPECT_EQ(run.failureStage, AgentDispatchStage::readback);
    EXPECT_EQ(run.status(), S::running);

    // A review dated before the last change still sets updatedAt to its own date.
    run.setReview({AgentExecutionReviewOutcome::rejected, t0.addSecs(-100), std::nullopt});
    EXPECT_EQ(run.updatedAt, t0.addSecs(-100));
    run.setSubmitPhase(AgentSubmitPhase::fallback, t0.addSecs(20));
    EXPECT_EQ(run.submitPhase, AgentSubmitPhase::fallback);
    EXPECT_EQ(run.updatedAt, t0.addSecs(20));
}

TEST(AgentExecutionRun, DisplayBuckets)
{
    struct Case {
        S status;
        std::optional<AgentExecutionReviewOutcome> review;
        QStringList incomplete;
        bool hasResult;
        D expected;
    };
    using O = AgentExecutionReviewOutcome;
    const Case cases[] = {
        {S::preparing, {}, {}, false, D::inProgress},
        {S::awaitingUser, {}, {}, false, D::inProgress},
        {S::delivered, {}, {}, false, D::inProgress},
        {S::completed, {}, {}, false, D::completed},
        {S::completed, {}, {}, true, D::completed},
        {S::completed, {}, {"one"}, true, D::needsAttention},
        {S::completed, O::accepted, {"one"}, true, D::completed},
        {S::resultUnknown, {}, {}, false, D::needsAttention},
        {S::partiallyCompleted, O::rejected, {}, false, D::needsAttention},
        {S::partiallyCompleted, O::accepted, {}, false, D::completed},
        {S::cancelled, O::accepted, {}, false, D::cancelled},
        {S::failed, {}, {}, false, D::failed},
        {S::verified, {}, {}, false, D::completed},
        // Only an accepted review counts: judged wrong, taken over (an undo too) or any other
        // verdict, the run goes by its status and result as if unreviewed.
        {S::completed, O::rejected, {}, true, D::completed},
        {S::completed, O::manualTakeover, {}, true, D::completed},
        {S::completed, O::continueWork, {}, false, D::completed},
        {S::verified, O::manualTakeover, {}, false, D::completed},
        {S::completed, O::rejected, {"one"}, true, D::needsAttention},
        {S::resultUnknown, O::manualTakeover, {}, false, D::needsAttention},
        {S::partiallyCompleted, O::partial, {}, false, D::needsAttention},
        {S::failed, O::manualTakeover, {}, false, D::failed},
    };
    for (const Case& c : cases) {
        AgentExecutionRun run = runAt(c.status);
        if (c.review)
            run.setReview({*c.review, t0, std::nullopt});
        if (c.hasResult)
            run.setResult({"r", "s", {}, {}, c.incomplete, std::nullopt, std::nullopt}, t0);
        EXPECT_EQ(run.displayState(), c.expected)
            << toRaw(c.status).toStdString() << " " << (c.review ? toRaw(*c.review).toStdString() : std::string());
    }
    // settled is not final: resultUnknown is settled and may still move on
    EXPECT_TRUE(isTerminal(S::resultUnknown));
    EXPECT_FALSE(isTerminal(S::awaitingUser));
    EXPECT_EQ(displayName(S::delivered), QString::fromUtf8("已送达"));
    EXPECT_EQ(title(D::needsAttention), QString::fromUtf8("待处理"));
}

TEST(AgentExecutionRun, JsonIsStrict)
{
    AgentExecutionRun run = runAt(S::running);
    run.setResult({"final", "s", {"a/b.c"}, {}, {}, QStringLiteral("d"), std::nullopt}, t0);
    run.setReview({AgentExecutionReviewOutcome::continueWork, t0, QStringLiteral("note")});
    run.submitPhase = AgentSubmitPhase::submitted;
    run.recordFailure(AgentDispatchStage::paste, QStringLiteral("clipboardFallback"), t0);
    run.externalResultMessageID = QStringLiteral("m2");
    const QJsonObject json = run.toJson();
    EXPECT_EQ(AgentExecutionRun::fromJson(json), run);

    // Nulls read as absent; written again, the keys are left out.
    QJsonObject nulls = json;
    for (const char* key : {"result", "review", "submitPhase", "failureStage", "failureCode", "externalResultMessageID"})
        nulls[QString::fromLatin1(key)] = QJsonValue::Null;
    const AgentExecutionRun bare = AgentExecutionRun::fromJson(nulls);
    EXPECT_FALSE(bare.result());
    EXPECT_FALSE(bare.toJson().contains("failureStage"));

    QJsonObject noEvents = json;
    noEvents["events"] = QJsonArray();
    EXPECT_EQ(AgentExecutionRun::fromJson(noEvents).status(), S::preparing);
    EXPECT_EQ(AgentExecutionRun::fromJson(noEvents).displayState(), D::inProgress);

    for (const char* key : {"id", "schemaVersion", "taskID", "target", "executionPackage", "createdAt", "updatedAt", "events"}) {
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_THROW(AgentExecutionRun::fromJson(missing), DecodeError) << key;
    }
    const auto withEvent = [&](const char* key, const QJsonValue& value) {
        QJsonObject bad = json;
        QJsonArray events = bad["events"].toArray();
        QJsonObject event = events[0].toObject();
        event[QString::fromLatin1(key)] = value;
        events[0] = event;
        bad["events"] = events;
        return bad;
    };
    EXPECT_THROW(AgentExecutionRun::fromJson(withEvent("status", "Running")), DecodeError);
    EXPECT_THROW(AgentExecutionRun::fromJson(withEvent("stage", "pasted")), DecodeError);
    EXPECT_THROW(AgentExecutionRun::fromJson(withEvent("at", "9 Uhr")), DecodeError);
    // Other ISO-8601 forms are read too, to the whole second the file keeps; impossible dates are not.
    QJsonObject offset = json;
    offset["createdAt"] = "2026-03-01T10:00:00.500+01:00";
    const AgentExecutionRun offsetRun = AgentExecutionRun::fromJson(offset);
    EXPECT_EQ(offsetRun.createdAt(), t0);
    EXPECT_EQ(AgentExecutionRun::fromJson(offsetRun.toJson()), offsetRun) << "read, written and read again";
    for (const char* date : {"2026-02-30T09:00:00Z", "2026-03-01 09:00:00Z", "2026-03-01T09:00:00"}) {
        QJsonObject bad = json;
        bad["updatedAt"] = date;
        EXPECT_THROW(AgentExecutionRun::fromJson(bad), DecodeError) << date;
    }
    QJsonObject badStage = json;
    badStage["failureStage"] = "Paste";
    EXPECT_THROW(AgentExecutionRun::fromJson(badStage), DecodeError);
    QJsonObject badTarget = json;
    badTarget["target"] = "qwenwork";
    EXPECT_THROW(AgentExecutionRun::fromJson(badTarget), DecodeError);

    // Two runs that differ only in one event's note are different.
    AgentExecutionRun a = runAt(S::running);
    AgentExecutionRun b = runAt(S::running);
    a.appendEvidence(E::adapter, QStringLiteral("x"), {}, {}, t0);
    b.appendEvidence(E::adapter, QStringLiteral("y"), {}, {}, t0);
    EXPECT_NE(a, b);
}

} // namespace
} // namespace vesk
