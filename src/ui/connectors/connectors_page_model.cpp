#include "ui/connectors/connectors_page_model.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/connectors/connector_hub.h"
#include "core/execution/agent_tool_registry.h"
#include "ui/connectors/connector_sheet_models.h"

namespace vesk {

namespace {

const QString kPageLogTag = QStringLiteral("ConnectorsView");

QString stateName(ConnectorConnectionState state)
{
    switch (state) {
    case ConnectorConnectionState::connected: return QStringLiteral("connected");
    case ConnectorConnectionState::notConnected: return QStringLiteral("notConnected");
    case ConnectorConnectionState::notAvailable: return QStringLiteral("notAvailable");
    }
    return {};
}

} // namespace

ConnectorsPageModel::ConnectorsPageModel(SettingsStore& settings, ConnectorHub& hub, Actions actions, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , hub_(hub)
    , actions_(std::move(actions))
    , dingTalkSheet_(new DingTalkSheetModel(settings, hub, this))
    , weChatSheet_(new WeChatSheetModel(settings, hub, this))
{
    if (actions_.installedTargets)
        installed_ = actions_.installedTargets();
    // Saving in a sheet changes its card at once.
    for (auto signal : {&SettingsStore::dingTalkMcpEndpointURLChanged, &SettingsStore::weChatInboxEndpointChanged,
                        &SettingsStore::weChatInboxTokenChanged})
        connect(&settings_, signal, this, &ConnectorsPageModel::cardsChanged);
    connect(dingTalkSheet_, &DingTalkSheetModel::closeRequested, this, [this] { setShowingDingTalkSheet(false); });
}

ConnectorsPageModel::~ConnectorsPageModel() = default;

QVariantList ConnectorsPageModel::categories() const
{
    QVariantList list;
    for (ConnectorCategory category : allConnectorCategories) {
        list.append(QVariantMap{{QStringLiteral("raw"), toRaw(category)},
                                {QStringLiteral("title"), L10n::string(title(category))},
                                {QStringLiteral("selected"), category == selectedCategory_}});
    }
    return list;
}

QVariantList ConnectorsPageModel::cards() const
{
    QVariantList list;
    for (const ConnectorInfo& connector : ConnectorRules::filtered(selectedCategory_, installed_)) {
        std::optional<AgentCapabilitySnapshot> snapshot;
        if (const auto target = agentTarget(connector.id); target && actions_.capabilitySnapshot)
            snapshot = actions_.capabilitySnapshot(*target);
        list.append(QVariantMap{
            {QStringLiteral("id"), toRaw(connector.id)},
            {QStringLiteral("name"), L10n::string(connector.name)},
            {QStringLiteral("description"), L10n::string(connector.description)},
            {QStringLiteral("icon"), connector.icon},
            {QStringLiteral("iconColor"), connector.iconColor},
            {QStringLiteral("state"), stateName(ConnectorRules::connectionState(connector, settings_))},
            {QStringLiteral("note"), ConnectorRules::capabilityNote(connector, snapshot).value_or(QString())},
        });
    }
    return list;
}

void ConnectorsPageModel::setShowingDingTalkSheet(bool showing)
{
    if (showingDingTalkSheet_ == showing)
        return;
    showingDingTalkSheet_ = showing;
    if (showing)
        dingTalkSheet_->load();
    emit sheetsChanged();
}

void ConnectorsPageModel::setShowingWeChatSheet(bool showing)
{
    if (showingWeChatSheet_ == showing)
        return;
    showingWeChatSheet_ = showing;
    if (showing)
        weChatSheet_->load();
    emit sheetsChanged();
}

void ConnectorsPageModel::setAgentLaunchError(const QString& text)
{
    if (agentLaunchError_ == text)
        return;
    agentLaunchError_ = text;
    emit agentLaunchErrorChanged();
}

void ConnectorsPageModel::selectCategory(const QString& raw)
{
    const std::optional<ConnectorCategory> category = connectorCategoryFromRaw(raw);
    if (!category || *category == selectedCategory_)
        return;
    selectedCategory_ = *category;
    emit cardsChanged();
}

void ConnectorsPageModel::activate(const QString& raw)
{
    const std::optional<ConnectorID> id = connectorIDFromRaw(raw);
    if (!id)
        return;
    if (*id == ConnectorID::dingTalk) {
        setShowingDingTalkSheet(true);
        return;
    }
    if (*id == ConnectorID::weChat) {
        setShowingWeChatSheet(true);
        return;
    }
    const std::optional<AgentTarget> target = agentTarget(*id);
    if (!target || !actions_.launch)
        return; // the placeholders
    std::optional<QCoro::Task<std::optional<QString>>> launching = actions_.launch(*target);
    if (!launching)
        return;
    const QString name = AgentToolRegistry::adapter(*target).descriptor().displayName;
    startDetached(
        [](QPointer<ConnectorsPageModel> self, QCoro::Task<std::optional<QString>> task, QString name) -> QCoro::Task<void> {
            const std::optional<QString> failure = co_await std::move(task);
            if (self && failure)
                self->setAgentLaunchError(L10n::format(QStringLiteral("%@：%@"), name, *failure));
        }(this, std::move(*launching), name),
        kPageLogTag);
}

void ConnectorsPageModel::dismissLaunchError()
{
    setAgentLaunchError(QString());
}

void ConnectorsPageModel::refreshInstalledTargets()
{
    if (!actions_.installedTargets)
        return;
    const QList<AgentTarget> installed = actions_.installedTargets();
    if (installed == installed_)
        return;
    installed_ = installed;
    emit cardsChanged();
}

} // namespace vesk
