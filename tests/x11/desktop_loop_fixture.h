#pragma once

// The pieces shared by the tests that run the automation loop over a real desktop: its model, a
// scripted server on loopback, and its dependencies over the Linux backends.

#include "core/automation/agent_decision_client.h"
#include "core/automation/agent_loop_manager.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/ax_snapshot_service.h"

#include "support/scripted_http_server.h"
#include "support/test_helpers.h"
#include "support/vlm_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <deque>
#include <functional>

namespace vesk::test {

// Makes `server` the loop's model: a request for a step takes the next of `decisions` (a stop once
// none is left), after `beforeDecision` where one is given, and hands the text it ends with to
// `prompts` where given; every verification is a success.
inline void routeScriptedDecisions(ScriptedHttpServer& server, std::deque<QString>& decisions, QStringList* prompts = nullptr,
                                   const std::function<void()>* beforeDecision = nullptr)
{
    server.setRoute("POST", kChatPath, [&decisions, prompts, beforeDecision](const RecordedRequest& request) {
        const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray();
        const QString system = messages.at(0).toObject().value(QStringLiteral("content")).toString();
        // A note on the answer's language may follow the instructions.
        if (system.startsWith(AgentDecisionClient::decisionPrompt())) {
            if (prompts) {
                const QJsonArray parts = messages.at(1).toObject().value(QStringLiteral("content")).toArray();
                prompts->append(parts.last().toObject().value(QStringLiteral("text")).toString());
            }
            if (beforeDecision && *beforeDecision)
                (*beforeDecision)();
            const QString next = decisions.empty() ? QStringLiteral(R"({"action": {"kind": "stop"}})") : decisions.front();
            if (!decisions.empty())
                decisions.pop_front();
            return answer(next);
        }
        return answer(QStringLiteral(R"({"success": true, "reason": "ok"})"));
    });
}

// The loop's dependencies over a real desktop, its model at `endpoint` with a user's key, keeping
// its files in `folder`; what answers its questions is the caller's to add.
inline AgentLoopManager::Dependencies desktopLoopDependencies(Clock& clock, const QUrl& endpoint, DeliveryDesktop desktop,
                                                              ScreenGrabber& grabber, AccessibilityCapture& accessibility,
                                                              AXSnapshotService& snapshots, InputEventTap& tap,
                                                              WindowEvents& windowEvents, const TempDir& folder)
{
    AgentLoopManager::Dependencies deps;
    deps.clock = &clock;
    deps.resolveKey = [] { return std::variant<ResolvedAPIKey, APIFailure>(ResolvedAPIKey{QStringLiteral("sk-test"), APIKeyMode::userProvided}); };
    deps.endpoint = endpoint;
    deps.desktop.emplace(std::move(desktop));
    deps.grabber = &grabber;
    deps.accessibility = &accessibility;
    deps.snapshots = &snapshots;
    deps.inputTap = &tap;
    deps.windowEvents = &windowEvents;
    deps.dataDirectory = folder.filePath(QStringLiteral("data"));
    deps.temporaryFolder = folder.path();
    return deps;
}

// The model's answer that takes the step of `kind` with `params`, sure of it.
inline QString decisionStep(const QString& kind, const QJsonObject& params)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("action"), QJsonObject{{QStringLiteral("kind"), kind},
                                                                                                {QStringLiteral("params"), params}}},
                                                       {QStringLiteral("confidence"), 90}})
                                 .toJson(QJsonDocument::Compact));
}

// What each of the run's steps said it did, in order.
inline QStringList executed(const AgentLoopManager& manager)
{
    QStringList messages;
    for (const AgentLoopStepRecord& record : manager.stepRecords())
        messages.append(record.execution.message);
    return messages;
}

} // namespace vesk::test
