#pragma once

#include "core/gateway/http_exchange.h"
#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

namespace vesk {

// A failure of the decomposer itself; what() is the Chinese description the screens show.
// Transport failures arrive here as requestFailed with their own description.
class TaskDecomposeError : public std::exception {
public:
    enum class Case { requestFailed, parseError, apiKeyMissing };

    // `cause`: the transport's own failure, kept so a screen can say it in the user's language.
    static TaskDecomposeError requestFailed(QString message, std::exception_ptr cause = nullptr);
    static TaskDecomposeError parseError(QString message);
    static TaskDecomposeError apiKeyMissing();

    Case kind() const { return kind_; }
    const QString& message() const { return message_; }
    const std::exception_ptr& cause() const { return cause_; }
    // "AI 拆解请求失败: <message>", "AI 拆解解析失败: <message>", "API Key 未配置".
    QString description() const;
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    TaskDecomposeError(Case kind, QString message);

    Case kind_;
    QString message_;
    std::exception_ptr cause_;
    QByteArray utf8_;
};

// One proposed sub-step of a plan item, shown ticked in the preview.
struct SuggestedSubTask {
    QString title; // trimmed, never empty
    std::optional<QString> description;
    std::optional<ActionSpec> action;
    bool isSelected = true;

    bool operator==(const SuggestedSubTask&) const = default;
};

// What the decomposer is told about the task. Optional texts that are absent or blank are written
// "无" in the prompt; others go in as given.
struct TaskDecompositionRequest {
    QString title;
    std::optional<QString> detail;
    std::optional<QString> deliverable;
    std::optional<QString> screenshotContext;
    std::optional<QString> externalToolContext;
    std::optional<QString> softwareKnowledgeContext;
    QStringList historicalSteps;
};

// Splits a plan item into executable sub-steps with one chat-completions request through
// ModelTransport under the operation label "decompose". Holds no state besides the endpoint;
// several decompositions may run at once. The coroutine runs on the main thread (the network
// session's). Errors: TaskDecomposeError, DecodeError for a reply body that is not JSON,
// CancellationError as the transport throws it.
class TaskDecomposer {
public:
    static inline const QString model = QStringLiteral("qwen-max");
    static inline const QString operationLabel = QStringLiteral("decompose");
    static constexpr std::chrono::seconds requestTimeout{60};

    // The provider's chat-completions endpoint of this build.
    static QUrl defaultEndpoint();

    explicit TaskDecomposer(QUrl endpoint = defaultEndpoint());

    // The steps in the model's order, those without a title left out. `apiKey` is the user's key or
    // the gateway marker.
    QCoro::Task<QList<SuggestedSubTask>> decompose(TaskDecompositionRequest task, QString apiKey) const;

    static QString systemPrompt();
    static QString userPrompt(const TaskDecompositionRequest& task);
    // The request as sent on the direct road, for a trimmed, non-empty key.
    HttpRequest request(const TaskDecompositionRequest& task, const QString& apiKey) const;
    // The sub-tasks of a status-200 reply body; throws as decompose() does.
    static QList<SuggestedSubTask> parseReply(const QByteArray& body);

private:
    QUrl endpoint_;
};

} // namespace vesk
