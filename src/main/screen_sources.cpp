#include "main/screen_sources.h"

#include "app/app_state.h"
#include "core/sessions/session_store.h"

namespace vesk {

AppStateInsightsSource::AppStateInsightsSource(AppState& state, QObject* parent)
    : InsightsSessionSource(parent)
    , state_(state)
{
    SessionStore& store = state.sessions();
    connect(&store, &SessionStore::sessionsChanged, this, &InsightsSessionSource::sessionsChanged);
    connect(&store, &SessionStore::selectedSessionIdChanged, this, &InsightsSessionSource::selectedSessionChanged);
    connect(&store, &SessionStore::currentTasksChanged, this, &InsightsSessionSource::currentTasksChanged);
}

QList<RecordingSession> AppStateInsightsSource::sessions() const
{
    return state_.sessions().sessions();
}

std::optional<RecordingSession> AppStateInsightsSource::selectedSession() const
{
    return state_.sessions().selectedSession();
}

qsizetype AppStateInsightsSource::currentTaskCount() const
{
    return state_.sessions().currentTasks().size();
}

QString AppStateInsightsSource::formattedTotalTime() const
{
    return state_.sessions().formattedTotalTime();
}

AdoptionStats AppStateInsightsSource::adoptionStats(int days) const
{
    const SessionStore::AdoptionStats stats = state_.sessions().adoptionStats(days);
    return {stats.accepted, stats.skipped, stats.draftOnly};
}

AppStateScopeSource::AppStateScopeSource(AppState& state, QObject* parent)
    : ObservationScopeSource(parent)
    , state_(state)
{
    connect(&state, &AppState::observationScopeChanged, this, &ObservationScopeSource::scopeChanged);
}

ObservationScope AppStateScopeSource::scope() const
{
    return state_.observationScope();
}

void AppStateScopeSource::setScope(const ObservationScope& scope)
{
    state_.setObservationScope(scope);
}

QList<ObservedAppOption> AppStateScopeSource::availableApps()
{
    return state_.availableObservedApps();
}

} // namespace vesk
