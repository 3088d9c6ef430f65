#pragma once

#include "core/vision/vlm_client_factory.h"
#include "support/scripted_http_server.h"
#include "support/vlm_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>
#include <optional>

namespace vesk::test {

// The model of the analysis road, scripted on the loopback server: every frame (a request quoting
// the window's known context, with or without a screenshot) gets one task; the "same task?" judge
// gets a verdict for each pair it is asked about, "same" where `sameTask` holds for the two titles
// (by default: the same words, spaces and punctuation aside), else "different", as a real model
// answers; every other request (group names, syntheses, storylines) gets a synthesis answer with
// one confident suggestion titled kScriptedSuggestionTitle. Its source task is kScriptedFrameTask,
// or what `sourceTask` answers at the time of each request; `amendSynthesis` may change the
// synthesis answer.
inline const QString kScriptedSuggestionTitle = QStringLiteral("把会议纪要发给张三审阅");
inline const QString kScriptedFrameTask = QStringLiteral("整理会议笔记");
inline const QString kScriptedNarrative = QStringLiteral("你在整理会议笔记。");
inline const QByteArray kFrameRequestMarker = QStringLiteral("已知上下文（来自操作系统").toUtf8();
inline const QByteArray kJudgeRequestMarker = QStringLiteral("你是任务去重判定器").toUtf8();

using SameTaskJudgement = std::function<bool(const QString& a, const QString& b)>;

// A title without its spaces and punctuation.
inline QString scriptedTitleWords(const QString& title)
{
    QString words;
    for (const QChar c : title) {
        if (!c.isSpace() && !c.isPunct())
            words.append(c);
    }
    return words;
}

// The judge's answer to a request asking about pairs written "#i\nA：title｜...\nB：title｜...".
inline QJsonObject scriptedJudgeAnswer(const QByteArray& body, const SameTaskJudgement& sameTask)
{
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(QStringLiteral("messages")).toArray();
    QString prompt;
    for (const QJsonValue& message : messages) {
        const QString content = message.toObject().value(QStringLiteral("content")).toString();
        if (content.startsWith(QLatin1Char('#')))
            prompt = content;
    }
    const auto titleAfter = [](const QString& block, const QString& label) {
        const qsizetype from = block.indexOf(label);
        if (from < 0)
            return QString();
        const QString rest = block.mid(from + label.size());
        return rest.left(rest.indexOf(QRegularExpression(QStringLiteral("[｜\n]")))).trimmed();
    };
    QJsonArray results;
    for (const QString& block : prompt.split(QStringLiteral("\n\n#"))) {
        const QString numbered = block.startsWith(QLatin1Char('#')) ? block.mid(1) : block;
        bool ok = false;
        const int i = numbered.section(QLatin1Char('\n'), 0, 0).toInt(&ok);
        if (!ok)
            continue;
        const QString a = titleAfter(numbered, QStringLiteral("\nA："));
        const QString b = titleAfter(numbered, QStringLiteral("\nB："));
        const bool same = sameTask ? sameTask(a, b) : scriptedTitleWords(a) == scriptedTitleWords(b);
        results.append(QJsonObject{{QStringLiteral("i"), i},
                                   {QStringLiteral("verdict"), same ? QStringLiteral("same") : QStringLiteral("different")}});
    }
    return QJsonObject{{QStringLiteral("results"), results}};
}

// The scripted model's reply to one request (see above).
inline ScriptedReply scriptedAnalysisReply(const RecordedRequest& request, const std::function<QString()>& sourceTask = {},
                                           const std::function<void(QJsonObject&)>& amendSynthesis = {},
                                           const SameTaskJudgement& sameTask = {})
{
    QJsonObject answer;
    if (request.body.contains(kJudgeRequestMarker)) {
        answer = scriptedJudgeAnswer(request.body, sameTask);
    } else if (request.body.contains(kFrameRequestMarker)) {
        // A frame request quotes what the system reports about the window, with or without an image.
        answer = QJsonObject{{QStringLiteral("currentStep"), QStringLiteral("编辑笔记")},
                             {QStringLiteral("taskName"), kScriptedFrameTask},
                             {QStringLiteral("confidence"), 85},
                             {QStringLiteral("stateType"), QStringLiteral("active_work")}};
    } else {
        const QJsonObject suggestion{{QStringLiteral("title"), kScriptedSuggestionTitle},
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
}

inline void scriptAnalysisModel(ScriptedHttpServer& server, std::function<QString()> sourceTask = {},
                                std::function<void(QJsonObject&)> amendSynthesis = {},
                                SameTaskJudgement sameTask = {})
{
    server.setRoute("POST", kChatPath, [sourceTask, amendSynthesis, sameTask](const RecordedRequest& request) {
        return scriptedAnalysisReply(request, sourceTask, amendSynthesis, sameTask);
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
