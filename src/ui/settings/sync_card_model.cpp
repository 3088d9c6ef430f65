#include "ui/settings/sync_card_model.h"

#include "core/base/background.h"
#include "core/cloud/cloud_sync_store.h"
#include "core/config/vesk_language.h"

#include <QLocale>

namespace vesk {

namespace {

using Case = CloudSyncStore::Status::Case;

} // namespace

SyncCardModel::SyncCardModel(CloudSyncStore& cloud, Actions actions, QObject* parent)
    : QObject(parent)
    , cloud_(&cloud)
    , actions_(std::move(actions))
{
    for (auto signal : {&CloudSyncStore::statusChanged, &CloudSyncStore::sessionChanged,
                        &CloudSyncStore::pendingCountChanged, &CloudSyncStore::lastSyncAtChanged,
                        &CloudSyncStore::syncEnabledChanged})
        connect(cloud_, signal, this, &SyncCardModel::changed);
    // A sign-out or another account ends what the notice was about.
    connect(cloud_, &CloudSyncStore::sessionChanged, this, [this] {
        if (!stopNotice_.isEmpty()) {
            stopNotice_.clear();
            emit changed();
        }
    });
}

bool SyncCardModel::isConfigured() const { return cloud_ && cloud_->isConfigured(); }
bool SyncCardModel::signedIn() const { return cloud_ && cloud_->isSignedIn(); }
bool SyncCardModel::syncEnabled() const { return cloud_ && cloud_->syncEnabled(); }
bool SyncCardModel::isSyncing() const { return cloud_ && cloud_->status().kind == Case::syncing; }

QString SyncCardModel::accountText() const
{
    if (!cloud_)
        return {};
    switch (cloud_->status().kind) {
    case Case::signedIn:
    case Case::failed: return cloud_->status().text;
    case Case::unavailable: return QStringLiteral("未配置");
    case Case::signedOut: return QStringLiteral("未登录");
    case Case::authenticating: return QStringLiteral("正在登录");
    case Case::syncing: return QStringLiteral("正在同步");
    }
    return {};
}

bool SyncCardModel::accountTextIsKey() const
{
    return cloud_ && cloud_->status().kind != Case::signedIn && cloud_->status().kind != Case::failed;
}

QString SyncCardModel::failureMessage() const
{
    return cloud_ && cloud_->status().kind == Case::failed ? cloud_->status().text : QString();
}

int SyncCardModel::pendingCount() const { return cloud_ ? cloud_->pendingCountValue() : 0; }

QString SyncCardModel::lastSyncText() const
{
    if (!cloud_ || !cloud_->lastSyncAt())
        return {};
    const bool english = VeskLanguage::current() == VeskLanguage::en;
    const QLocale locale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
    const QDateTime local = cloud_->lastSyncAt()->toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + u' ' + locale.toString(local.time(), QLocale::ShortFormat);
}

void SyncCardModel::setSyncEnabled(bool enabled)
{
    if (!cloud_ || !cloud_->isSignedIn())
        return;
    const bool running = isSyncing();
    cloud_->setSyncEnabled(enabled);
    cloud_->scheduleSync();
    const QString notice = enabled ? QString()
                           : running ? QStringLiteral("同步已关闭：正在上传的这一批完成后停止，之后不再上传。")
                                     : QStringLiteral("同步已关闭：不再上传。");
    if (notice != stopNotice_) {
        stopNotice_ = notice;
        emit changed();
    }
}

void SyncCardModel::syncNow()
{
    if (cloud_)
        startDetached(cloud_->syncNow(), QStringLiteral("SettingsView"));
}

void SyncCardModel::signOut()
{
    if (actions_.signOut)
        actions_.signOut();
}

void SyncCardModel::signIn()
{
    if (actions_.signIn)
        actions_.signIn();
}

} // namespace vesk
