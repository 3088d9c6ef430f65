#include "ui/shell/sidebar_account_panel_model.h"

#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"
#include "core/config/settings_store.h"
#include "core/connectors/product_telemetry.h"

#include <QTextBoundaryFinder>

namespace vesk {

SidebarAccountPanelModel::SidebarAccountPanelModel(RecordingManager& recording, SettingsStore& settings,
                                                   NavigationRouter& router, Actions actions, QObject* parent)
    : QObject(parent)
    , recording_(&recording)
    , settings_(&settings)
    , router_(&router)
    , actions_(std::move(actions))
{
    connect(&recording, &RecordingManager::isRecordingChanged, this, &SidebarAccountPanelModel::refresh);
    connect(&recording, &RecordingManager::storageFailureChanged, this, &SidebarAccountPanelModel::refresh);
    connect(&settings, &SettingsStore::displayNameChanged, this, &SidebarAccountPanelModel::refresh);
    state_ = read();
}

SidebarAccountPanelModel::State SidebarAccountPanelModel::read() const
{
    State state;
    state.isRecording = recording_ && recording_->isRecording();
    state.diskFull = recording_ && !recording_->storageFailure().isEmpty();
    state.signedIn = !(actions_.needsSignIn && actions_.needsSignIn());
    state.hasSession = actions_.hasSession && actions_.hasSession();
    QString name = state.hasSession && actions_.accountName ? actions_.accountName().trimmed() : QString();
    if (name.isEmpty())
        name = settings_ ? settings_->displayName().trimmed() : QString();
    // The fixed name in the language of the run; a name the user gave stays as written.
    state.name = name.isEmpty() ? L10n::string(QStringLiteral("Vesk 用户")) : name;
    return state;
}

void SidebarAccountPanelModel::setAccountCenter(QObject* center)
{
    if (accountCenter_ == center)
        return;
    accountCenter_ = center;
    emit accountCenterChanged();
}

void SidebarAccountPanelModel::refresh()
{
    State next = read();
    if (next == state_)
        return;
    state_ = std::move(next);
    emit changed();
}

QString SidebarAccountPanelModel::recordHelp() const
{
    if (!state_.signedIn)
        return QStringLiteral("登录后可开始观察");
    return recordAccessibleName();
}

QString SidebarAccountPanelModel::recordAccessibleName() const
{
    if (state_.isRecording)
        return QStringLiteral("正在观察，点击暂停");
    return state_.diskFull ? QStringLiteral("磁盘已满，无法开始观察") : QStringLiteral("开始观察");
}

QString SidebarAccountPanelModel::initial() const
{
    // One user-perceived character, its case unchanged.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, state_.name);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? state_.name.left(end) : QString();
}

void SidebarAccountPanelModel::toggleObservation()
{
    refresh();
    if (!state_.signedIn) {
        emit menuRequested();
        return;
    }
    if (!state_.isRecording) {
        // Counted once the recording runs: a start the state refuses (no permission) is no start.
        if (actions_.startRecording)
            actions_.startRecording([track = actions_.track] {
                if (track)
                    track(QStringLiteral("observation_started"), {});
                else
                    ProductTelemetry::track(QStringLiteral("observation_started"));
            });
        return;
    }
    if (actions_.stopRecording)
        actions_.stopRecording();
}

void SidebarAccountPanelModel::openWorkspace()
{
    if (router_)
        router_->navigate(NavigationRouter::Page::workspace);
}

void SidebarAccountPanelModel::openSettings()
{
    if (router_)
        router_->navigate(NavigationRouter::Page::settings);
}

void SidebarAccountPanelModel::signOut()
{
    if (actions_.signOut)
        actions_.signOut();
    refresh();
}

} // namespace vesk
