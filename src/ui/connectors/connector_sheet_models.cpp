#include "ui/connectors/connector_sheet_models.h"

#include "core/base/background.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_language.h"
#include "core/connectors/connector_hub.h"

#include <QLocale>

namespace vesk {

namespace {

const QString kSheetsLogTag = QStringLiteral("ConnectorSheets");

// The short date and time of the running language.
QString shortDateTime(const QDateTime& date)
{
    const bool english = VeskLanguage::current() == VeskLanguage::en;
    return QLocale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN")).toString(date.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

// --- DingTalk ---

DingTalkSheetModel::DingTalkSheetModel(SettingsStore& settings, ConnectorHub& hub, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , hub_(hub)
{
    connect(&hub_, &ConnectorHub::dingTalkCalendarStatusChanged, this, &DingTalkSheetModel::stateChanged);
}

void DingTalkSheetModel::setUrlText(const QString& text)
{
    if (urlText_ == text)
        return;
    urlText_ = text;
    emit urlTextChanged();
    emit stateChanged();
}

bool DingTalkSheetModel::isSyncing() const
{
    return hub_.dingTalkCalendarStatus().kind == DingTalkCalendarSyncStatus::Kind::syncing;
}

bool DingTalkSheetModel::canSave() const
{
    return !urlText_.trimmed().isEmpty() && !isSyncing();
}

QString DingTalkSheetModel::statusKind() const
{
    switch (hub_.dingTalkCalendarStatus().kind) {
    case DingTalkCalendarSyncStatus::Kind::lastSynced: return QStringLiteral("synced");
    case DingTalkCalendarSyncStatus::Kind::error: return QStringLiteral("error");
    case DingTalkCalendarSyncStatus::Kind::idle:
    case DingTalkCalendarSyncStatus::Kind::syncing: break;
    }
    return {};
}

QString DingTalkSheetModel::statusText() const
{
    const DingTalkCalendarSyncStatus status = hub_.dingTalkCalendarStatus();
    if (status.kind == DingTalkCalendarSyncStatus::Kind::lastSynced)
        return L10n::format(QStringLiteral("上次同步：%@，共 %lld 条日程"), shortDateTime(status.date), qint64(status.count));
    if (status.kind == DingTalkCalendarSyncStatus::Kind::error)
        return status.message;
    return {};
}

void DingTalkSheetModel::load()
{
    setUrlText(settings_.dingTalkMcpEndpointURL());
}

void DingTalkSheetModel::saveAndSync()
{
    if (!canSave())
        return;
    settings_.setDingTalkMcpEndpointURL(urlText_);
    startDetached(
        [](QPointer<DingTalkSheetModel> self, QPointer<ConnectorHub> hub) -> QCoro::Task<void> {
            if (!hub)
                co_return;
            co_await hub->syncDingTalkCalendar();
            if (self && hub && hub->dingTalkCalendarStatus().kind == DingTalkCalendarSyncStatus::Kind::lastSynced)
                emit self->closeRequested();
        }(this, &hub_),
        kSheetsLogTag);
}

// --- WeChat ---

WeChatSheetModel::WeChatSheetModel(SettingsStore& settings, ConnectorHub& hub, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , hub_(hub)
{
    connect(&hub_, &ConnectorHub::weChatInboxStatusChanged, this, &WeChatSheetModel::stateChanged);
}

void WeChatSheetModel::setEndpointText(const QString& text)
{
    if (endpointText_ == text)
        return;
    endpointText_ = text;
    emit fieldsChanged();
    emit stateChanged();
}

void WeChatSheetModel::setTokenText(const QString& text)
{
    if (tokenText_ == text)
        return;
    tokenText_ = text;
    emit fieldsChanged();
    emit stateChanged();
}

void WeChatSheetModel::setIsEnabled(bool enabled)
{
    if (isEnabled_ == enabled)
        return;
    isEnabled_ = enabled;
    emit fieldsChanged();
}

void WeChatSheetModel::setTesting(bool testing)
{
    if (isTesting_ == testing)
        return;
    isTesting_ = testing;
    emit stateChanged();
}

bool WeChatSheetModel::canSave() const
{
    return !endpointText_.trimmed().isEmpty() && !tokenText_.trimmed().isEmpty() && !isTesting_;
}

QString WeChatSheetModel::statusKind() const
{
    switch (hub_.weChatInboxStatus().kind) {
    case WeChatInboxStatus::Kind::lastChecked: return QStringLiteral("checked");
    case WeChatInboxStatus::Kind::error: return QStringLiteral("error");
    case WeChatInboxStatus::Kind::idle: break;
    }
    return {};
}

QString WeChatSheetModel::statusText() const
{
    const WeChatInboxStatus status = hub_.weChatInboxStatus();
    if (status.kind == WeChatInboxStatus::Kind::lastChecked) {
        const QString date = shortDateTime(status.date);
        if (status.added > 0)
            return L10n::format(QStringLiteral("上次收取：%@，新建 %lld 条任务"), date, qint64(status.added));
        return L10n::format(QStringLiteral("上次收取：%@，没有新消息"), date);
    }
    if (status.kind == WeChatInboxStatus::Kind::error)
        return status.message;
    return {};
}

void WeChatSheetModel::load()
{
    setEndpointText(settings_.weChatInboxEndpoint());
    setTokenText(settings_.weChatInboxToken());
    setIsEnabled(settings_.weChatInboxEnabled());
}

void WeChatSheetModel::saveAndTest()
{
    if (!canSave())
        return;
    QString endpoint = endpointText_.trimmed();
    while (endpoint.endsWith(QLatin1Char('/')))
        endpoint.chop(1);
    setEndpointText(endpoint);
    settings_.setWeChatInboxEndpoint(endpoint);
    settings_.setWeChatInboxToken(tokenText_.trimmed());
    settings_.setWeChatInboxEnabled(isEnabled_);
    setTesting(true);
    startDetached(
        [](QPointer<WeChatSheetModel> self, QPointer<ConnectorHub> hub) -> QCoro::Task<void> {
            if (hub)
                co_await hub->pollWeChatInboxOnce();
            if (self)
                self->setTesting(false);
            if (hub)
                hub->startWeChatInboxPollingIfNeeded();
        }(this, &hub_),
        kSheetsLogTag);
}

} // namespace vesk
