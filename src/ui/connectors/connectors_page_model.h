#pragma once

#include "core/connectors/connector_catalogue.h"
#include "core/execution/agent_discovery.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class ConnectorHub;
class DingTalkSheetModel;
class SettingsStore;
class WeChatSheetModel;

// The connectors page: the catalogue as cards under category tabs, each card with its connection
// state and, for an agent tool, its capability note. The DingTalk and WeChat cards open their
// sheets, an installed agent tool's card launches the tool (a failure shows "无法打开目标应用"
// with the tool's name, "：" and the reason), the placeholders do nothing. The installed tools are
// read when the page is built and each time it comes on screen. Main thread; settings and hub must
// outlive it.
class ConnectorsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the connectors page")
    // One map per tab: raw, title, selected.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY cardsChanged)
    // One map per visible card: id, name, description, icon, iconColor, state ("connected",
    // "notConnected", "notAvailable"), note (empty for none).
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(bool showingDingTalkSheet READ showingDingTalkSheet WRITE setShowingDingTalkSheet NOTIFY sheetsChanged)
    Q_PROPERTY(bool showingWeChatSheet READ showingWeChatSheet WRITE setShowingWeChatSheet NOTIFY sheetsChanged)
    Q_PROPERTY(QString agentLaunchError READ agentLaunchError NOTIFY agentLaunchErrorChanged)
    Q_PROPERTY(vesk::DingTalkSheetModel* dingTalkSheet READ dingTalkSheet CONSTANT)
    Q_PROPERTY(vesk::WeChatSheetModel* weChatSheet READ weChatSheet CONSTANT)

public:
    // What the page asks of the application about the agent tools.
    struct Actions {
        // The installed tools after a fresh discovery, in the order of the targets.
        std::function<QList<AgentTarget>()> installedTargets;
        // What works with one installed tool; nothing when there is no snapshot.
        std::function<std::optional<AgentCapabilitySnapshot>(AgentTarget)> capabilitySnapshot;
        // Installs what the tool needs and opens it. Nothing when the tool is gone or cannot be
        // found (nothing is shown then); otherwise a task that ends with the failure's description,
        // or nothing when the tool came up.
        std::function<std::optional<QCoro::Task<std::optional<QString>>>(AgentTarget)> launch;
    };

    ConnectorsPageModel(SettingsStore& settings, ConnectorHub& hub, Actions actions, QObject* parent = nullptr);
    ~ConnectorsPageModel() override;

    QVariantList categories() const;
    QVariantList cards() const;
    bool showingDingTalkSheet() const { return showingDingTalkSheet_; }
    void setShowingDingTalkSheet(bool showing);
    bool showingWeChatSheet() const { return showingWeChatSheet_; }
    void setShowingWeChatSheet(bool showing);
    QString agentLaunchError() const { return agentLaunchError_; }
    DingTalkSheetModel* dingTalkSheet() const { return dingTalkSheet_; }
    WeChatSheetModel* weChatSheet() const { return weChatSheet_; }

    Q_INVOKABLE void selectCategory(const QString& raw);
    // The card action of the connector with this raw id.
    Q_INVOKABLE void activate(const QString& raw);
    Q_INVOKABLE void dismissLaunchError();
    // The page came on screen: the installed tools are read again.
    Q_INVOKABLE void refreshInstalledTargets();

signals:
    void cardsChanged();
    void sheetsChanged();
    void agentLaunchErrorChanged();

private:
    void setAgentLaunchError(const QString& text);

    SettingsStore& settings_;
    ConnectorHub& hub_;
    Actions actions_;
    ConnectorCategory selectedCategory_ = ConnectorCategory::all;
    QList<AgentTarget> installed_;
    bool showingDingTalkSheet_ = false;
    bool showingWeChatSheet_ = false;
    QString agentLaunchError_;
    DingTalkSheetModel* dingTalkSheet_;
    WeChatSheetModel* weChatSheet_;
};

} // namespace vesk
