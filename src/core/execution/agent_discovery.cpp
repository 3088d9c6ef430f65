#include "core/execution/agent_discovery.h"

#include "core/execution/execution_json.h"

#include <algorithm>

namespace vesk {

QStringList agentTargetNames(AgentTarget target)
{
    const AgentToolDescriptor& d = descriptor(target);
    QStringList names{toRaw(target), d.displayName, d.processName};
    if (target == AgentTarget::qwenWork)
        names << QStringLiteral("千问") << QStringLiteral("qwen") << QStringLiteral("QwenWorkCN")
              << QStringLiteral("qwenwork-cn");
    return names;
}

std::optional<AgentTarget> resolveAgentTarget(const std::optional<QString>& name, const QList<AgentTarget>& available)
{
    if (!name || name->trimmed().isEmpty()) {
        if (available.isEmpty())
            return std::nullopt;
        return available.front();
    }
    const QString key = name->toLower().trimmed();
    for (const AgentTarget target : available) {
        for (const QString& candidate : agentTargetNames(target)) {
            if (candidate.toLower() == key)
                return target;
        }
    }
    return std::nullopt;
}

std::optional<AgentTarget> mentionedAgentTarget(const QString& text)
{
    struct Pair {
        AgentTarget target;
        QString name;
    };
    static const QList<Pair> scanOrder = [] {
        QList<Pair> pairs;
        for (const AgentTarget target : allAgentTargets) {
            for (const QString& name : agentTargetNames(target))
                pairs.append({target, name.toLower()});
        }
        // Names are compared by their length in characters; these names are all one code unit
        // per character.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const Pair& a, const Pair& b) { return a.name.size() > b.name.size(); });
        return pairs;
    }();
    const QString lowered = text.toLower();
    for (const Pair& pair : scanOrder) {
        if (lowered.contains(pair.name))
            return pair.target;
    }
    return std::nullopt;
}

QJsonObject AgentInstallation::toJson() const
{
    QJsonObject object{{QStringLiteral("target"), toRaw(target)},
                       {QStringLiteral("bundleIdentifier"), bundleIdentifier},
                       {QStringLiteral("isRunning"), isRunning}};
    json::insertIfPresent(object, QStringLiteral("appPath"), appPath);
    json::insertIfPresent(object, QStringLiteral("version"), version);
    json::insertIfPresent(object, QStringLiteral("build"), build);
    return object;
}

AgentInstallation AgentInstallation::fromJson(const QJsonObject& object)
{
    using namespace recordjson;
    AgentInstallation installation;
    installation.target = executionjson::requiredRaw(object, QStringLiteral("target"), agentTargetFromRaw);
    installation.bundleIdentifier = requiredString(object, QStringLiteral("bundleIdentifier"));
    installation.appPath = optionalString(object, QStringLiteral("appPath"));
    installation.version = optionalString(object, QStringLiteral("version"));
    installation.build = optionalString(object, QStringLiteral("build"));
    installation.isRunning = json::boolean(object, QStringLiteral("isRunning")).required();
    return installation;
}

QJsonObject AgentCapabilitySnapshot::toJson() const
{
    return QJsonObject{{QStringLiteral("target"), toRaw(target)},
                       {QStringLiteral("handoff"), toRaw(handoff)},
                       {QStringLiteral("autoFill"), toRaw(autoFill)},
                       {QStringLiteral("monitoring"), toRaw(monitoring)},
                       {QStringLiteral("resultRetrieval"), toRaw(resultRetrieval)},
                       {QStringLiteral("gaps"), recordjson::toArray(gaps)}};
}

AgentCapabilitySnapshot AgentCapabilitySnapshot::fromJson(const QJsonObject& object)
{
    using executionjson::requiredRaw;
    AgentCapabilitySnapshot snapshot;
    snapshot.target = requiredRaw(object, QStringLiteral("target"), agentTargetFromRaw);
    snapshot.handoff = requiredRaw(object, QStringLiteral("handoff"), agentCapabilityLevelFromRaw);
    snapshot.autoFill = requiredRaw(object, QStringLiteral("autoFill"), agentCapabilityLevelFromRaw);
    snapshot.monitoring = requiredRaw(object, QStringLiteral("monitoring"), agentCapabilityLevelFromRaw);
    snapshot.resultRetrieval = requiredRaw(object, QStringLiteral("resultRetrieval"), agentCapabilityLevelFromRaw);
    snapshot.gaps = recordjson::requiredStringList(object, QStringLiteral("gaps"));
    return snapshot;
}

std::optional<AgentInstallationSelector::Source> AgentInstallationSelector::sourceFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<Source>(raw);
}

std::optional<AgentInstallationSelector::Candidate>
AgentInstallationSelector::select(const QList<Candidate>& candidates, const std::optional<QString>& preferredPath,
                                  const QStringList& runningPaths)
{
    if (candidates.isEmpty())
        return std::nullopt;
    const auto priority = [&](const Candidate& c) {
        if (preferredPath && c.path == *preferredPath)
            return -1;
        if (runningPaths.contains(c.path))
            return 0;
        return static_cast<int>(c.source);
    };
    // QString's operator< compares UTF-16 code units, which orders like code points except across
    // the surrogate range; paths are compared in their normalised (NFC) form.
    const auto key = [](const Candidate& c) { return c.path.normalized(QString::NormalizationForm_C).toUcs4(); };
    const auto best = std::min_element(candidates.cbegin(), candidates.cend(), [&](const Candidate& a, const Candidate& b) {
        const int pa = priority(a);
        const int pb = priority(b);
        if (pa != pb)
            return pa < pb;
        return key(a) < key(b);
    });
    return *best;
}

} // namespace vesk
