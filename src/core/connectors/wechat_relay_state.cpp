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

namespace {

QVariantList stored(const QStringList& ids)
{
    QVariantList list;
    for (const QString& id : ids)
        list.append(id);
    return list;
}

} // namespace

std::optional<QString> WeChatRelayState::markWeChatMessageHandled(const QString& id)
{
    if (weChatHandledMessageIds_.contains(id))
        return std::nullopt;
    const QStringList previous = weChatHandledMessageIds_;
    QStringList ids = previous;
    ids.append(id);
    if (ids.size() > weChatHandledMessageLimit)
        ids.erase(ids.begin(), ids.begin() + (ids.size() - weChatHandledMessageLimit));
    preferences_.setList(kWeChatHandledIds, stored(ids));
    if (std::optional<QString> failure = preferences_.writeFailure()) {
        // Not remembered at all: the message stays on the relay and is handled again once the
        // list can be saved, instead of coming back as a second task after a restart.
        preferences_.setList(kWeChatHandledIds, stored(previous));
        return failure;
    }
    setWeChatHandledMessageIds(ids);
    return std::nullopt;
}

} // namespace vesk
