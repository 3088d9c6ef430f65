#pragma once

#include "core/execution/agent_discovery.h"
#include "core/execution/agent_tool_registry.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

class SettingsStore;

// The connectors, in catalogue order: two Vesk runs itself, five agent tools, three placeholders.
enum class ConnectorID { dingTalk, weChat, qoder, qoderWork, qwenWork, workBuddy, workBuddyAI, lark, slack, linear };
QString toRaw(ConnectorID id);
std::optional<ConnectorID> connectorIDFromRaw(const QString& raw);
// The agent tool behind a connector; nothing for the built-in ones and the placeholders.
std::optional<AgentTarget> agentTarget(ConnectorID id);

// The tabs, in order.
enum class ConnectorCategory { all, communication, productivity, projectManagement };
QString toRaw(ConnectorCategory category);
std::optional<ConnectorCategory> connectorCategoryFromRaw(const QString& raw);
// "全部", "沟通协作", "效率工具", "项目管理"; the Chinese text is the key of the shown one.
QString title(ConnectorCategory category);
inline constexpr ConnectorCategory allConnectorCategories[] = {ConnectorCategory::all, ConnectorCategory::communication,
                                                               ConnectorCategory::productivity,
                                                               ConnectorCategory::projectManagement};

enum class ConnectorConnectionState { connected, notConnected, notAvailable };

struct ConnectorInfo {
    ConnectorID id;
    QString name;        // Chinese: the key of the shown text
    QString description; // Chinese: the key of the shown text
    ConnectorCategory category; // never `all`
    QString icon;        // system symbol name
    QColor iconColor;

    // The ten rows, built once.
    static const QList<ConnectorInfo>& all();
};

// The rules the connectors page applies on every render. Pure; main thread for the settings.
namespace ConnectorRules {

// Agent tools only while installed; the rest always.
bool isVisible(const ConnectorInfo& connector, const QList<AgentTarget>& installed);
// The visible rows of the category (every visible row for `all`), in catalogue order.
QList<ConnectorInfo> filtered(ConnectorCategory category, const QList<AgentTarget>& installed);
// Agent tools connected; WeChat when address and token are set; DingTalk on any non-blank
// address (not checked as a URL); placeholders not available.
ConnectorConnectionState connectionState(const ConnectorInfo& connector, const SettingsStore& settings);
// For an agent tool with a snapshot: "已发现", the hand-off part, the monitoring part and the gaps
// joined by "；", all joined by " · ". Nothing otherwise.
std::optional<QString> capabilityNote(const ConnectorInfo& connector, const std::optional<AgentCapabilitySnapshot>& snapshot);

} // namespace ConnectorRules

} // namespace vesk
