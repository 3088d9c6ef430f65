#include "ui/shell/analysis_banner_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/capture/recording_manager.h"
#include "core/config/l10n.h"

namespace vesk {

AnalysisBannerModel::AnalysisBannerModel(AnalysisManager& analysis, CopyText copyText, RecordingManager* recording,
                                         QObject* parent)
    : QObject(parent)
    , analysis_(&analysis)
    , recording_(recording)
    , copyText_(std::move(copyText))
{
    connect(&analysis, &AnalysisManager::statusChanged, this, &AnalysisBannerModel::refresh);
    if (recording)
        connect(recording, &RecordingManager::storageFailureChanged, this, &AnalysisBannerModel::refresh);
    state_ = read();
}

AnalysisBannerModel::State AnalysisBannerModel::read() const
{
    State state;
    if (recording_)
        state.storageFailure = recording_->storageFailure();
    if (!analysis_)
        return state;
    // Toasts are written in Chinese where they arise; they are shown in the running language.
    if (const std::optional<QString>& toast = analysis_->analysisToast())
        state.toast = AnalysisManager::shownText(*toast);
    state.toastIsError = analysis_->analysisToastIsError();
    if (const std::optional<APIFailure>& failure = analysis_->analysisFailure())
        state.failureMessage = failure->userMessage();
    // The failure's own message as a toast too would say it twice.
    if (state.toast && state.failureMessage && L10n::string(*state.failureMessage) == *state.toast)
        state.toast.reset();
    return state;
}

void AnalysisBannerModel::refresh()
{
    State next = read();
    if (next == state_)
        return;
    state_ = std::move(next);
    emit changed();
}

void AnalysisBannerModel::copyDiagnostics()
{
    if (!analysis_ || !copyText_)
        return;
    if (const std::optional<APIFailure>& failure = analysis_->analysisFailure())
        copyText_(failure->detail());
}

void AnalysisBannerModel::dismissFailure()
{
    if (analysis_)
        analysis_->dismissAnalysisFailure();
}

void AnalysisBannerModel::dismissToast()
{
    if (analysis_)
        analysis_->setAnalysisToast(std::nullopt);
}

} // namespace vesk
