#pragma once

#include "ui/insights/insights_session_source.h"
#include "ui/onboarding/observation_scope_source.h"

namespace vesk {

class AppState;

// The application state as the screens see it: the session store for the insights pages, the
// observation scope and the running applications for the wizard. The screens never see the state
// itself. Main thread; the state must outlive them.
class AppStateInsightsSource final : public InsightsSessionSource {
    Q_OBJECT
public:
    explicit AppStateInsightsSource(AppState& state, QObject* parent = nullptr);

    QList<RecordingSession> sessions() const override;
    std::optional<RecordingSession> selectedSession() const override;
    qsizetype currentTaskCount() const override;
    QString formattedTotalTime() const override;
    AdoptionStats adoptionStats(int days) const override;

private:
    AppState& state_;
};

class AppStateScopeSource final : public ObservationScopeSource {
    Q_OBJECT
public:
    explicit AppStateScopeSource(AppState& state, QObject* parent = nullptr);

    ObservationScope scope() const override;
    void setScope(const ObservationScope& scope) override;
    QList<ObservedAppOption> availableApps() override;

private:
    AppState& state_;
};

} // namespace vesk
