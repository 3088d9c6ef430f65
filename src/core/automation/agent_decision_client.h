#pragma once

#include "core/automation/agent_loop_models.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stop_token>

namespace vesk {

// How long a request of the decision client may take before it fails.
struct AgentDecisionTimeouts {
    std::chrono::milliseconds decision{std::chrono::seconds(45)};
    std::chrono::milliseconds steps{std::chrono::seconds(30)};  // plans and decompositions
};

// What the loop asks for each step's action; the decision client is the one implementation.
class AgentLoopDecisioning {
public:
    virtual ~AgentLoopDecisioning() = default;
    virtual QCoro::Task<AgentLoopDecision> decide(AgentLoopDecisionContext context) = 0;
};

// The model client of the screen automation loop, made for one run: the next action from the
// goal, the screenshot, the accessibility snapshot, recent input and the steps so far; the run's
// plan; and a logical decomposition of a work task. Every request is a chat completion with a
// strict-JSON answer, sent through ModelTransport under the label "decision" and the gateway
// revision read at creation (so a request made after an account change is refused). Throws
// VLMError for a refused or unreadable answer; errors of the transport and of parsing the reply
// body pass through. Nothing is retried. A stop of `stop` abandons the request in flight (its
// connection is closed) and the call throws CancellationError. Main thread.
class AgentDecisionClient final : public AgentLoopDecisioning {
public:
    AgentDecisionClient(QString apiKey, QString model, QUrl endpoint, std::stop_token stop = {},
                        AgentDecisionTimeouts timeouts = {});

    QCoro::Task<TaskPlan> planTask(QString goal);
    QCoro::Task<QStringList> decomposeTaskLogical(QString goal);
    QCoro::Task<AgentLoopDecision> decide(AgentLoopDecisionContext context) override;

    // The request bodies and texts, exposed for their golden tests.
    QJsonObject buildRequestBody(const AgentLoopDecisionContext& context) const;
    static QString buildUserPrompt(const AgentLoopDecisionContext& context);
    static QString decisionPrompt();
    static QString planningPrompt();
    static QString decompositionPrompt();
    // The JSON cut out of a model's text: a fenced block's content, else the first "{" to the last
    // "}", else the text unchanged.
    static QString extractJSON(const QString& text);
    static AgentLoopDecision parseDecisionResponse(const QByteArray& body);

private:
    struct Reply {
        std::optional<int> status;
        QByteArray body;
    };
    QCoro::Task<Reply> send(QJsonObject body, std::chrono::milliseconds timeout);
    QCoro::Task<QStringList> steps(QString systemPrompt, QString userText, double temperature, int maxTokens,
                                   QString readFailure, QString stepsFailure);

    QString apiKey_;
    QString model_;
    QUrl endpoint_;
    qint64 gatewayScope_;
    std::stop_token stop_;
    AgentDecisionTimeouts timeouts_;
};

} // namespace vesk
