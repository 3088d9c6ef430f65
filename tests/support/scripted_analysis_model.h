#pragma once

#include "core/vision/vlm_client_factory.h"
#include "support/scripted_http_server.h"
#include "support/vlm_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace vesk::test {

// The model of the analysis road, scripted on the loopback server: every frame (a request quoting
// the window's known context, with or without a screenshot) gets one task, every
// other request (group names, syntheses, storylines) a synthesis answer with one confident
// suggestion titled kScriptedSuggestionTitle. Its source task is kScriptedFrameTask, or what
// `sourceTask` answers at the time of each request; `amendSynthesis` may add to the synthesis answer.
inline const QString kScriptedSuggestionTitle = QStringLiteral("把会议纪要发给张三审阅");
inline const QString kScriptedFrameTask = QStringLiteral("整理会议笔记");
inline const QString kScriptedNarrative = QStringLiteral("你在整理会议笔记。");
inline const QByteArray kFrameRequestMarker = QStringLiteral("已知上下文（来自操作系统").toUtf8();

inline void scriptAnalysisModel(ScriptedHttpServer& server, std::function<QString()> sourceTask = {},
                                std::function<void(QJsonObject&)> amendSynthesis = {})
{
    server.setRoute("POST", kChatPath, [sourceTask, amendSynthesis](const RecordedRequest& request) {
        QJsonObject answer;
        // A frame request quotes what the system reports about the window, with or without an image.
        if (request.body.contains(kFrameRequestMarker)) {
            answer = QJsonObject{{QStringLiteral("currentStep"), QStringLiteral("编辑笔记")},
                                 {QStringLiteral("taskName"), kScriptedFrameTask},
                                 {QStringLiteral("confidence"), 85},
                                 {QStringLiteral("stateType"), QStringLiteral("active_work")}};
        } else {
            const QJsonObject suggestion{
                {QStringLiteral("title"), kScriptedSuggestionTitle},
                {QStringLiteral("type"), QStringLiteral("communication")},
                {QStringLiteral("priority"), 1},
                {QStringLiteral("sourceTask"), sourceTask ? sourceTask() : kScriptedFrameTask},
                {QStringLiteral("detail"), QStringLiteral("周五例会前把纪要补齐并发出")},
                {QStringLiteral("deliverable"), QStringLiteral("会议纪要文档")},
                {QStringLiteral("confidence"), 0.9}};
            answer = QJsonObject{{QStringLiteral("narrative"), kScriptedNarrative},
                                 {QStringLiteral("coreGoal"), QStringLiteral("完成会议纪要")},
                                 {QStringLiteral("suggestions"), QJsonArray{suggestion}}};
            if (amendSynthesis)
                amendSynthesis(answer);
        }
        return test::answer(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    });
}

// A vision client on the loopback server with a user's key, as the pipeline's client factory makes
// them. The server must outlive the client.
inline std::optional<VLMClientChoice> loopbackVLMClient(const ScriptedHttpServer& server)
{
    VLMClientChoice choice;
    choice.client = std::make_unique<VLMClient>(QStringLiteral("sk-test"), QStringLiteral("qwen3-vl-plus"), false,
                                                server.url(kChatPath));
    choice.mode = APIKeyMode::userProvided;
    return choice;
}

} // namespace vesk::test
