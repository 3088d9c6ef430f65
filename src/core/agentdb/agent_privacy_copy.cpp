#include "core/agentdb/agent_privacy_copy.h"

namespace vesk::AgentPrivacyCopy {

QString conversationFootnote()
{
    return QStringLiteral("记忆与关系库存在本机，并随对话发送给模型 · 确认前不自动派发外部 Agent");
}

QString homeComposerFootnote()
{
    return QStringLiteral("记忆与关系库存在本机，并随对话发送给模型 · 确认前不自动派发外部 Agent · 送出即开启新对话");
}

QString memoryPageNote()
{
    return QStringLiteral(
        "记忆存在这台电脑上，不参与云同步。每个新对话开始时，当时的记忆会作为参考资料发送给模型；已屏蔽的条目不会发送。");
}

QString relationshipFootnote(bool withAccountService)
{
    if (!withAccountService)
        return QStringLiteral("关系库存在本机。分析屏幕、在对话中被查询到的相关内容会发送给模型。候选关系经确认前不能用于对外沟通建议。");
    return QStringLiteral("关系库存在本机。分析屏幕、在对话中被查询到的相关内容会发送给模型；开启登录同步后，人物、项目与关系会上传。"
                          "候选关系经确认前不能用于对外沟通建议。");
}

QString privacyPageSubtitle(bool withAccountService)
{
    if (!withAccountService)
        return QStringLiteral("两块可单独关闭的能力，顺序固定。录制、记忆和关系库存在本机；屏幕分析和对话会把内容发送给模型。");
    return QStringLiteral("两块可单独关闭的能力，顺序固定。录制、记忆和关系库存在本机；屏幕分析和对话会把内容发送给模型，"
                          "登录同步由你另行开启。");
}

QString conversationCardDetail(bool withAccountService)
{
    if (!withAccountService) {
        return QStringLiteral(
            "与 Vesk 对话时，你的消息、任务与日程信息和记忆（用户档案、工作笔记）会发送给模型；关系库只在 Vesk "
            "查询到相关人物或项目时发送。后台复盘默认开启，可在设置的记忆页关闭；复盘会把近期对话和屏幕识别结果发送给模型。"
            "历史检索会把命中的历史对话与识别记录原文发送给模型。这些请求用你自己的 Key 直接发给模型服务商。记忆与关系库存在本机。");
    }
    return QStringLiteral(
        "与 Vesk 对话时，你的消息、任务与日程信息和记忆（用户档案、工作笔记）会发送给模型；关系库只在 Vesk "
        "查询到相关人物或项目时发送。后台复盘默认开启，可在设置的记忆页关闭；复盘会把近期对话和屏幕识别结果发送给模型。"
        "历史检索会把命中的历史对话与识别记录原文发送给模型。使用 Vesk 服务时经服务转发，填了自己的 Key "
        "则直接发给模型服务商。记忆与关系库存在本机，记忆不参与云同步，关系库在你开启登录同步后会上传。");
}

} // namespace vesk::AgentPrivacyCopy
