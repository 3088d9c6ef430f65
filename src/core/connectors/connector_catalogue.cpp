#include "core/connectors/connector_catalogue.h"

#include "core/base/text_units.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"

#include <array>

namespace vesk {

namespace {

struct ConnectorRawName {
    ConnectorID id;
    const char* raw;
};

constexpr std::array<ConnectorRawName, 10> kConnectorRawNames{{
    {ConnectorID::dingTalk, "dingTalk"},
    {ConnectorID::weChat, "weChat"},
    {ConnectorID::qoder, "qoder"},
    {ConnectorID::qoderWork, "qoderWork"},
    {ConnectorID::qwenWork, "qwenWork"},
    {ConnectorID::workBuddy, "workBuddy"},
    {ConnectorID::workBuddyAI, "workBuddyAI"},
    {ConnectorID::lark, "lark"},
    {ConnectorID::slack, "slack"},
    {ConnectorID::linear, "linear"},
}};

QColor connectorColor(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

} // namespace

QString toRaw(ConnectorID id)
{
    for (const auto& entry : kConnectorRawNames) {
        if (entry.id == id)
            return QString::fromLatin1(entry.raw);
    }
    return {};
}

std::optional<ConnectorID> connectorIDFromRaw(const QString& raw)
{
    for (const auto& entry : kConnectorRawNames) {
        if (raw == QLatin1String(entry.raw))
            return entry.id;
    }
    return std::nullopt;
}

std::optional<AgentTarget> agentTarget(ConnectorID id)
{
    switch (id) {
    case ConnectorID::qoder: return AgentTarget::qoder;
    case ConnectorID::qoderWork: return AgentTarget::qoderWork;
    case ConnectorID::qwenWork: return AgentTarget::qwenWork;
    case ConnectorID::workBuddy: return AgentTarget::workBuddy;
    case ConnectorID::workBuddyAI: return AgentTarget::workBuddyAI;
    case ConnectorID::dingTalk:
    case ConnectorID::weChat:
    case ConnectorID::lark:
    case ConnectorID::slack:
    case ConnectorID::linear: break;
    }
    return std::nullopt;
}

QString toRaw(ConnectorCategory category)
{
    switch (category) {
    case ConnectorCategory::all: return QStringLiteral("all");
    case ConnectorCategory::communication: return QStringLiteral("communication");
    case ConnectorCategory::productivity: return QStringLiteral("productivity");
    case ConnectorCategory::projectManagement: return QStringLiteral("projectManagement");
    }
    return {};
}

std::optional<ConnectorCategory> connectorCategoryFromRaw(const QString& raw)
{
    for (ConnectorCategory category : allConnectorCategories) {
        if (toRaw(category) == raw)
            return category;
    }
    return std::nullopt;
}

QString title(ConnectorCategory category)
{
    switch (category) {
    case ConnectorCategory::all: return QStringLiteral("全部");
    case ConnectorCategory::communication: return QStringLiteral("沟通协作");
    case ConnectorCategory::productivity: return QStringLiteral("效率工具");
    case ConnectorCategory::projectManagement: return QStringLiteral("项目管理");
    }
    return {};
}

const QList<ConnectorInfo>& ConnectorInfo::all()
{
    using C = ConnectorCategory;
    static const QList<ConnectorInfo> rows{
        {ConnectorID::dingTalk, QStringLiteral("钉钉"), QStringLiteral("连接钉钉，管理日历、联系人、群聊、任务和审批。"), C::communication,
         QStringLiteral("bubble.left.and.bubble.right.fill"), connectorColor(0.11, 0.58, 0.95)},
        {ConnectorID::weChat, QStringLiteral("微信"), QStringLiteral("在微信里给自己的公众号发一句话，自动变成 Vesk 里的任务。"),
         C::communication, QStringLiteral("message.fill"), connectorColor(0.02, 0.76, 0.29)},
        {ConnectorID::qoder, QStringLiteral("Qoder"), QStringLiteral("把 Vesk 拆解好的任务填进桌面版 Qoder 的输入框，由它执行开发任务。"),
         C::productivity, QStringLiteral("hammer.fill"), connectorColor(0.12, 0.38, 0.86)},
        {ConnectorID::qoderWork, QStringLiteral("QoderWork"), QStringLiteral("把 Vesk 拆解好的任务派发给 QoderWork 执行，执行这一段交给它。"),
         C::productivity, QStringLiteral("paperplane.fill"), connectorColor(0.29, 0.33, 0.94)},
        {ConnectorID::qwenWork, QStringLiteral("千问办公"), QStringLiteral("把 Vesk 拆解好的任务派发给千问办公执行，执行这一段交给它。"),
         C::productivity, QStringLiteral("paperplane.fill"), connectorColor(0.35, 0.78, 0.55)},
        {ConnectorID::workBuddy, QStringLiteral("WorkBuddy"),
         QStringLiteral("通过 Deep Link 打开 WorkBuddy（国内发行）并预填任务；提交后回收本机执行反馈，由你验收。"), C::productivity,
         QStringLiteral("paperplane.fill"), connectorColor(0.92, 0.44, 0.22)},
        {ConnectorID::workBuddyAI, QStringLiteral("WorkBuddy AI"),
         QStringLiteral("通过 Deep Link 打开 WorkBuddy AI（国际发行）并预填任务；提交后回收本机执行反馈，由你验收。"), C::productivity,
         QStringLiteral("paperplane.fill"), connectorColor(0.92, 0.44, 0.22)},
        {ConnectorID::lark, QStringLiteral("飞书"), QStringLiteral("连接飞书，通过领域化 CLI 授权调用日历、云文档等能力。"), C::communication,
         QStringLiteral("paperplane.fill"), connectorColor(0.00, 0.58, 0.95)},
        {ConnectorID::slack, QStringLiteral("Slack"), QStringLiteral("发送消息、管理频道，与 Slack 工作区交互。"), C::communication,
         QStringLiteral("number"), connectorColor(0.44, 0.16, 0.56)},
        {ConnectorID::linear, QStringLiteral("Linear"), QStringLiteral("管理 Linear 问题、项目和团队。"), C::projectManagement,
         QStringLiteral("line.horizontal.star.fill"), connectorColor(0.23, 0.31, 0.94)},
    };
    return rows;
}

bool ConnectorRules::isVisible(const ConnectorInfo& connector, const QList<AgentTarget>& installed)
{
    const std::optional<AgentTarget> target = agentTarget(connector.id);
    return !target || installed.contains(*target);
}

QList<ConnectorInfo> ConnectorRules::filtered(ConnectorCategory category, const QList<AgentTarget>& installed)
{
    QList<ConnectorInfo> rows;
    for (const ConnectorInfo& connector : ConnectorInfo::all()) {
        if (isVisible(connector, installed) && (category == ConnectorCategory::all || connector.category == category))
            rows.append(connector);
    }
    return rows;
}

ConnectorConnectionState ConnectorRules::connectionState(const ConnectorInfo& connector, const SettingsStore& settings)
{
    switch (connector.id) {
    case ConnectorID::dingTalk:
        return text::isBlank(settings.dingTalkMcpEndpointURL()) ? ConnectorConnectionState::notConnected
                                                                : ConnectorConnectionState::connected;
    case ConnectorID::weChat:
        return settings.isWeChatInboxConfigured() ? ConnectorConnectionState::connected : ConnectorConnectionState::notConnected;
    case ConnectorID::lark:
    case ConnectorID::slack:
    case ConnectorID::linear: return ConnectorConnectionState::notAvailable;
    case ConnectorID::qoder:
    case ConnectorID::qoderWork:
    case ConnectorID::qwenWork:
    case ConnectorID::workBuddy:
    case ConnectorID::workBuddyAI: break;
    }
    return ConnectorConnectionState::connected;
}

std::optional<QString> ConnectorRules::capabilityNote(const ConnectorInfo& connector,
                                                      const std::optional<AgentCapabilitySnapshot>& snapshot)
{
    if (!agentTarget(connector.id) || !snapshot)
        return std::nullopt;
    QStringList parts{L10n::string(QStringLiteral("已发现"))};
    parts.append(L10n::string(snapshot->handoff == AgentCapabilityLevel::supported ? QStringLiteral("可交接任务")
                                                                                    : QStringLiteral("暂不能交接")));
    const bool monitored = snapshot->monitoring == AgentCapabilityLevel::supported
        || snapshot->monitoring == AgentCapabilityLevel::limited;
    parts.append(L10n::string(monitored ? QStringLiteral("可监控结果") : QStringLiteral("结果需人工回填")));
    if (!snapshot->gaps.isEmpty()) {
        QStringList gaps;
        for (const QString& gap : snapshot->gaps)
            gaps.append(L10n::string(gap));
        parts.append(gaps.join(L10n::listSeparator()));
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace vesk
