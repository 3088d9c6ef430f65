#pragma once

#include "core/execution/agent_tool_registry.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// Every name a tool answers to, in order: raw value, display name, process name, then the aliases
// (only qwenWork has some).
QStringList agentTargetNames(AgentTarget target);

// The first target of `available` (in the caller's order) one of whose names equals the name after
// lower-casing and trimming; whole-name equality only. No name, or a blank one, gives the first of
// `available`. Pure.
std::optional<AgentTarget> resolveAgentTarget(const std::optional<QString>& name, const QList<AgentTarget>& available);

// The tool whose longest name occurs anywhere in the lower-cased text, over all six tools (so
// "WorkBuddy AI" wins over "WorkBuddy"). Pure.
std::optional<AgentTarget> mentionedAgentTarget(const QString& text);

// One copy of a tool found on this machine. JSON: the field names; the three optionals left out
// when absent.
struct AgentInstallation {
    AgentTarget target = AgentTarget::qoder;
    QString bundleIdentifier;        // one of the target's bundleIdentifiers()
    std::optional<QString> appPath;  // where the application is (on Linux its desktop entry or program)
    std::optional<QString> version;
    std::optional<QString> build;
    bool isRunning = false;

    bool operator==(const AgentInstallation&) const = default;

    QJsonObject toJson() const;
    // Throws DecodeError on a missing required key or an unknown target.
    static AgentInstallation fromJson(const QJsonObject& object);
};

// What actually works with one installed tool on this machine; `gaps` holds one Chinese sentence per
// shortfall, in the order handoff, autoFill, monitoring, retrieval. JSON: all six keys required.
struct AgentCapabilitySnapshot {
    AgentTarget target = AgentTarget::qoder;
    AgentCapabilityLevel handoff = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel autoFill = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel monitoring = AgentCapabilityLevel::unsupported;
    AgentCapabilityLevel resultRetrieval = AgentCapabilityLevel::unsupported;
    QStringList gaps;

    bool operator==(const AgentCapabilitySnapshot&) const = default;

    QJsonObject toJson() const;
    static AgentCapabilitySnapshot fromJson(const QJsonObject& object);
};

// Picks one application path when a tool is found in several places. Pure.
class AgentInstallationSelector {
public:
    AgentInstallationSelector() = delete;

    // Where a candidate was found; ordered by raw value, best first.
    enum class Source {
        running = 0,            // the application is running
        launchServices = 1,     // the system's application registry knows it under the identifier
        standardDirectory = 2,  // the system's applications folder
        userDirectory = 3,      // the applications folder in the user's home
    };
    static std::optional<Source> sourceFromRaw(int raw);

    struct Candidate {
        QString path;
        Source source = Source::userDirectory;

        bool operator==(const Candidate&) const = default;
    };

    // The preferred path first, then a running copy, then by source; equal ranks by path in code
    // point order. Nothing for no candidates.
    static std::optional<Candidate> select(const QList<Candidate>& candidates,
                                           const std::optional<QString>& preferredPath,
                                           const QStringList& runningPaths);
};

} // namespace vesk
