#include "core/connectors/wechat_relay_state.h"

#include "core/base/preferences.h"
#include "core/config/vesk_config.h"

#include <QThread>
#include <QVariantList>

namespace vesk {

namespace {

const QString kWeChatHandledIds = QStringLiteral("vesk_wechat_handled_msg_ids");

} // namespace

WeChatRelayState::WeChatRelayState(Preferences* preferences, QObject* parent)
    : QObject(parent)
    , preferences_(preferences ? *preferences : VeskConfig::preferences())
{
    if (const auto stored = preferences_.listValue(kWeChatHandledIds)) {
        bool allTexts = true;
        for (const QVariant& entry : *stored) {
            allTexts = allTexts && entry.typeId() == QMetaType::QString;
            weChatHandledMessageIds_.append(entry.toString());
        }
        if (!allTexts)
            weChatHandledMessageIds_.clear();
    }
}

void WeChatRelayState::setWeChatHandledMessageIds(const QStringList& value)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (weChatHandledMessageIds_ == value)
        return;
    weChatHandledMessageIds_ = value;
    emit weChatHandledMessageIdsChanged();
}

void WeChatRelayState::markWeChatMessageHandled(const QString& id)
{
    if (weChatHandledMessageIds_.contains(id))
        return;
    QStringList ids = weChatHandledMessageIds_;
    ids.append(id);
    if (ids.size() > weChatHandledMessageLimit)
        ids.erase(ids.begin(), ids.begin() + (ids.size() - weChatHandledMessageLimit));
    setWeChatHandledMessageIds(ids);
    QVariantList stored;
    for (const QString& handled : weChatHandledMessageIds_)
        stored.append(handled);
    preferences_.setList(kWeChatHandledIds, stored);
}

} // namespace vesk
