#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace vesk {

// The six external agent tools a task can be handed to. Lists built from the targets always follow
// this declaration order; the raw value (the case name) is also the tool's identifier.
enum class AgentTarget { qoder, qoderWork, qwenWork, codePilot, workBuddy, workBuddyAI };

inline constexpr std::array<AgentTarget, 6> allAgentTargets{AgentTarget::qoder,     AgentTarget::qoderWork,
                                                            AgentTarget::qwenWork,  AgentTarget::codePilot,
                                                            AgentTarget::workBuddy, AgentTarget::workBuddyAI};

QString toRaw(AgentTarget target);
// Exact and case-sensitive ("QoderWork" is no target); typed names go through resolveAgentTarget.
std::optional<AgentTarget> agentTargetFromRaw(const QString& raw);
inline size_t qHash(AgentTarget target, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(target), seed);
}

// How a hand-off prompt reaches a tool.
enum class AgentDispatchChannel { deepLink, localHTTP, uiAutomation };
QString toRaw(AgentDispatchChannel channel);
std::optional<AgentDispatchChannel> agentDispatchChannelFromRaw(const QString& raw);

// Which local store of the tool holds its sessions and results.
enum class AgentContextStore { none, agentsDatabase, codePilotDatabase, qoderDatabase, workBuddyLocalStore };
QString toRaw(AgentContextStore store);
std::optional<AgentContextStore> agentContextStoreFromRaw(const QString& raw);

// In this order, best first.
enum class AgentCapabilityLevel { supported, limited, unverified, unsupported };
QString toRaw(AgentCapabilityLevel level);
std::optional<AgentCapabilityLevel> agentCapabilityLevelFromRaw(const QString& raw);
inline bool canInvokeAutomatically(AgentCapabilityLevel level)
{
    return level == AgentCapabilityLevel::supported;
}

// What a tool declares it can do. JSON: the seven field names, all required.
struct AgentToolCapabilities {
    AgentCapabilityLevel contextLookup = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel continueSession = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel createSession = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel automaticExecution = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel progressMonitoring = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel resultRetrieval = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel cancellation = AgentCapabilityLevel::unsupported;

    bool operator==(const AgentToolCapabilities&) const = default;

    QJsonObject toJson() const;
    // Throws DecodeError on a missing key or an unknown level.
    static AgentToolCapabilities fromJson(const QJsonObject& object);
};

// The compiled-in facts about one tool. JSON keys are the field names; the three optionals are left
// out when absent, every other key is required.
struct AgentToolDescriptor {
    QString displayName;       // shown to the user; also accepted as a typed tool name
    QString bundleIdentifier;  // primary identifier used to find, launch and activate the tool
    QString processName;       // also accepted as a typed tool name
    AgentDispatchChannel dispatchChannel = AgentDispatchChannel::uiAutomation;
    AgentContextStore contextStore = AgentContextStore::none;
    std::optional<QString> urlScheme;
    QString supportDirectoryName;  // the tool's folder in the user's home folder
    bool requiresDoubleEncodedPrompt = false;
    std::optional<QString> composerAXDescription;
    std::optional<QString> newTaskComposerAXDescription;
    AgentToolCapabilities capabilities;
    QString fallbackDescription;  // one user-facing sentence on how the hand-off proceeds

    bool operator==(const AgentToolDescriptor&) const = default;

    QJsonObject toJson() const;
    // Throws DecodeError on a missing required key or an unknown raw value.
    static AgentToolDescriptor fromJson(const QJsonObject& object);
};

// A tool adapter: the tool and its facts.
class AgentToolAdapter {
public:
    virtual ~AgentToolAdapter() = default;
    virtual AgentTarget target() const = 0;
    virtual AgentToolDescriptor descriptor() const = 0;
};

// The adapter the registry hands out for every target.
class BuiltInAgentToolAdapter final : public AgentToolAdapter {
public:
    BuiltInAgentToolAdapter(AgentTarget target, AgentToolDescriptor descriptor)
        : target_(target)
        , descriptor_(std::move(descriptor))
    {
    }
    AgentTarget target() const override { return target_; }
    AgentToolDescriptor descriptor() const override { return descriptor_; }

    bool operator==(const BuiltInAgentToolAdapter& other) const
    {
        return target_ == other.target_ && descriptor_ == other.descriptor_;
    }

private:
    AgentTarget target_;
    AgentToolDescriptor descriptor_;
};

// The constant table of the six tools; pure, any thread.
class AgentToolRegistry {
public:
    AgentToolRegistry() = delete;
    static BuiltInAgentToolAdapter adapter(AgentTarget target);
};

// The target's row of the table.
const AgentToolDescriptor& descriptor(AgentTarget target);
// The identifiers the tool may be installed or running under; the first is the descriptor's.
QStringList bundleIdentifiers(AgentTarget target);

} // namespace vesk
