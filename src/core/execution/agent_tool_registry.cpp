#include "core/execution/agent_tool_registry.h"

#include "core/base/enum_names.h"
#include "core/base/text_units.h"
#include "core/execution/execution_json.h"

namespace vesk {

namespace {

constexpr const char* agentTargetRawNames[] = {"qoder", "qoderWork", "qwenWork", "codePilot", "workBuddy", "workBuddyAI"};
constexpr const char* dispatchChannelRawNames[] = {"deepLink", "localHTTP", "uiAutomation"};
constexpr const char* contextStoreRawNames[] = {"none", "agentsDatabase", "codePilotDatabase", "qoderDatabase",
                                                "workBuddyLocalStore"};
constexpr const char* capabilityLevelRawNames[] = {"supported", "limited", "unverified", "unsupported"};

using text::u;

using L = AgentCapabilityLevel;

AgentToolDescriptor row(const char* displayName, const char* bundleIdentifier, const char* processName,
                        AgentDispatchChannel channel, AgentContextStore store, const char* urlScheme,
                        const char* supportDirectory, bool doubleEncoded, const char* composer,
                        const char* newTaskComposer, AgentToolCapabilities capabilities, const char* fallback)
{
    AgentToolDescriptor d;
    d.displayName = u(displayName);
    d.bundleIdentifier = u(bundleIdentifier);
    d.processName = u(processName);
    d.dispatchChannel = channel;
    d.contextStore = store;
    if (urlScheme)
        d.urlScheme = u(urlScheme);
    d.supportDirectoryName = u(supportDirectory);
    d.requiresDoubleEncodedPrompt = doubleEncoded;
    if (composer)
        d.composerAXDescription = u(composer);
    if (newTaskComposer)
        d.newTaskComposerAXDescription = u(newTaskComposer);
    d.capabilities = capabilities;
    d.fallbackDescription = u(fallback);
    return d;
}

const char* const deepLinkFallback = "通过 Deep Link 打开新任务并填入正文，Vesk 接着替你按提交键；按不下去时正文留在输入框等你按，提交后用只读会话记录监控。";
const char* const workBuddyFallback = "通过 Deep Link 预填任务，提交后从本机会话回收反馈；数据暂不可读时持续重试，也可粘贴结果验收。";

const std::array<AgentToolDescriptor, 6>& table()
{
    static const std::array<AgentToolDescriptor, 6> rows{
        row("Qoder", "com.qoder.app", "Qoder", AgentDispatchChannel::uiAutomation, AgentContextStore::qoderDatabase,
            nullptr, ".qoder", false, "发送任务消息", "新的任务",
            {L::unsupported, L::unsupported, L::limited, L::limited, L::limited, L::limited, L::unsupported},
            "按 Bundle ID 唤起桌面版 Qoder，自动填入正文后替你按提交键；辅助功能或正文校验不可用、或提交键按不下去时退回剪贴板，提交后只读跟踪执行轮次。"),
        row("QoderWork", "com.qoder.work", "QoderWork", AgentDispatchChannel::deepLink,
            AgentContextStore::agentsDatabase, "qoder-work", ".qoderwork", true, nullptr, nullptr,
            {L::supported, L::limited, L::supported, L::limited, L::supported, L::supported, L::unsupported},
            deepLinkFallback),
        row("千问办公", "cn.qwenwork.desktop.mac", "QwenWork", AgentDispatchChannel::deepLink,
            AgentContextStore::agentsDatabase, "qwenwork-cn", ".qwenworkcn", false, "描述任务，输入/调用技能", nullptr,
            {L::supported, L::limited, L::supported, L::limited, L::supported, L::supported, L::unsupported},
            deepLinkFallback),
        row("CodePilot", "com.codepilot.app", "CodePilot", AgentDispatchChannel::localHTTP,
            AgentContextStore::codePilotDatabase, nullptr, ".codepilot", false, nullptr, nullptr,
            {L::supported, L::supported, L::limited, L::supported, L::supported, L::supported, L::supported},
            "没有可续的已绑定会话时，打开应用并复制任务，由用户新建会话后提交。"),
        row("WorkBuddy", "com.tencent.workbuddy.mac", "WorkBuddy", AgentDispatchChannel::deepLink,
            AgentContextStore::workBuddyLocalStore, "workbuddy", ".workbuddy", false, nullptr, nullptr,
            {L::unsupported, L::unsupported, L::supported, L::limited, L::limited, L::limited, L::unsupported},
            workBuddyFallback),
        row("WorkBuddy AI", "com.workbuddy.workbuddy-ai", "WorkBuddy AI", AgentDispatchChannel::deepLink,
            AgentContextStore::workBuddyLocalStore, "workbuddy-ai", ".workbuddy-ai", false, nullptr, nullptr,
            {L::unsupported, L::unsupported, L::supported, L::limited, L::limited, L::limited, L::unsupported},
            workBuddyFallback),
    };
    return rows;
}

const QString keyContextLookup = QStringLiteral("contextLookup");
const QString keyContinueSession = QStringLiteral("continueSession");
const QString keyCreateSession = QStringLiteral("createSession");
const QString keyAutomaticExecution = QStringLiteral("automaticExecution");
const QString keyProgressMonitoring = QStringLiteral("progressMonitoring");
const QString keyResultRetrieval = QStringLiteral("resultRetrieval");
const QString keyCancellation = QStringLiteral("cancellation");

} // namespace

QString toRaw(AgentTarget target)
{
    return enums::rawName(agentTargetRawNames, target);
}

std::optional<AgentTarget> agentTargetFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentTarget>(agentTargetRawNames, raw);
}

QString toRaw(AgentDispatchChannel channel)
{
    return enums::rawName(dispatchChannelRawNames, channel);
}

std::optional<AgentDispatchChannel> agentDispatchChannelFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentDispatchChannel>(dispatchChannelRawNames, raw);
}

QString toRaw(AgentContextStore store)
{
    return enums::rawName(contextStoreRawNames, store);
}

std::optional<AgentContextStore> agentContextStoreFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentContextStore>(contextStoreRawNames, raw);
}

QString toRaw(AgentCapabilityLevel level)
{
    return enums::rawName(capabilityLevelRawNames, level);
}

std::optional<AgentCapabilityLevel> agentCapabilityLevelFromRaw(const QString& raw)
{
    return enums::fromRawName<AgentCapabilityLevel>(capabilityLevelRawNames, raw);
}

QJsonObject AgentToolCapabilities::toJson() const
{
    return QJsonObject{{keyContextLookup, toRaw(contextLookup)},
                       {keyContinueSession, toRaw(continueSession)},
                       {keyCreateSession, toRaw(createSession)},
                       {keyAutomaticExecution, toRaw(automaticExecution)},
                       {keyProgressMonitoring, toRaw(progressMonitoring)},
                       {keyResultRetrieval, toRaw(resultRetrieval)},
                       {keyCancellation, toRaw(cancellation)}};
}

AgentToolCapabilities AgentToolCapabilities::fromJson(const QJsonObject& object)
{
    using executionjson::requiredRaw;
    AgentToolCapabilities c;
    c.contextLookup = requiredRaw(object, keyContextLookup, agentCapabilityLevelFromRaw);
    c.continueSession = requiredRaw(object, keyContinueSession, agentCapabilityLevelFromRaw);
    c.createSession = requiredRaw(object, keyCreateSession, agentCapabilityLevelFromRaw);
    c.automaticExecution = requiredRaw(object, keyAutomaticExecution, agentCapabilityLevelFromRaw);
    c.progressMonitoring = requiredRaw(object, keyProgressMonitoring, agentCapabilityLevelFromRaw);
    c.resultRetrieval = requiredRaw(object, keyResultRetrieval, agentCapabilityLevelFromRaw);
    c.cancellation = requiredRaw(object, keyCancellation, agentCapabilityLevelFromRaw);
    return c;
}

QJsonObject AgentToolDescriptor::toJson() const
{
    QJsonObject object{{QStringLiteral("displayName"), displayName},
                       {QStringLiteral("bundleIdentifier"), bundleIdentifier},
                       {QStringLiteral("processName"), processName},
                       {QStringLiteral("dispatchChannel"), toRaw(dispatchChannel)},
                       {QStringLiteral("contextStore"), toRaw(contextStore)},
                       {QStringLiteral("supportDirectoryName"), supportDirectoryName},
                       {QStringLiteral("requiresDoubleEncodedPrompt"), requiresDoubleEncodedPrompt},
                       {QStringLiteral("capabilities"), capabilities.toJson()},
                       {QStringLiteral("fallbackDescription"), fallbackDescription}};
    json::insertIfPresent(object, QStringLiteral("urlScheme"), urlScheme);
    json::insertIfPresent(object, QStringLiteral("composerAXDescription"), composerAXDescription);
    json::insertIfPresent(object, QStringLiteral("newTaskComposerAXDescription"), newTaskComposerAXDescription);
    return object;
}

AgentToolDescriptor AgentToolDescriptor::fromJson(const QJsonObject& object)
{
    using namespace recordjson;
    using executionjson::requiredRaw;
    AgentToolDescriptor d;
    d.displayName = requiredString(object, QStringLiteral("displayName"));
    d.bundleIdentifier = requiredString(object, QStringLiteral("bundleIdentifier"));
    d.processName = requiredString(object, QStringLiteral("processName"));
    d.dispatchChannel = requiredRaw(object, QStringLiteral("dispatchChannel"), agentDispatchChannelFromRaw);
    d.contextStore = requiredRaw(object, QStringLiteral("contextStore"), agentContextStoreFromRaw);
    d.urlScheme = optionalString(object, QStringLiteral("urlScheme"));
    d.supportDirectoryName = requiredString(object, QStringLiteral("supportDirectoryName"));
    d.requiresDoubleEncodedPrompt = json::boolean(object, QStringLiteral("requiresDoubleEncodedPrompt")).required();
    d.composerAXDescription = optionalString(object, QStringLiteral("composerAXDescription"));
    d.newTaskComposerAXDescription = optionalString(object, QStringLiteral("newTaskComposerAXDescription"));
    d.capabilities = AgentToolCapabilities::fromJson(requiredObject(object, QStringLiteral("capabilities")));
    d.fallbackDescription = requiredString(object, QStringLiteral("fallbackDescription"));
    return d;
}

BuiltInAgentToolAdapter AgentToolRegistry::adapter(AgentTarget target)
{
    return BuiltInAgentToolAdapter(target, descriptor(target));
}

const AgentToolDescriptor& descriptor(AgentTarget target)
{
    return table()[static_cast<size_t>(target)];
}

QStringList bundleIdentifiers(AgentTarget target)
{
    switch (target) {
    case AgentTarget::workBuddy:
        return {QStringLiteral("com.tencent.workbuddy.mac"), QStringLiteral("com.workbuddy.workbuddy"),
                QStringLiteral("com.tencent.workbuddy"), QStringLiteral("com.tencent.codebuddy")};
    case AgentTarget::workBuddyAI:
        return {QStringLiteral("com.workbuddy.workbuddy-ai"), QStringLiteral("com.tencent.workbuddy-ai.mac"),
                QStringLiteral("com.tencent.workbuddy-ai")};
    default:
        return {descriptor(target).bundleIdentifier};
    }
}

} // namespace vesk
