#pragma once

namespace vesk {

// Allows at most one automatic recording start per launch, and none once a recording was stopped
// after onboarding. Lives in memory only; one per application state.
struct RecordingStartupPolicy {
    bool hasAttempted = false;
    bool wasStopped = false;

    bool canAttempt() const { return !hasAttempted && !wasStopped; }

    // True (and the launch's one start is used up) only when every condition allows a start now.
    // A refused claim changes nothing, so a later call can still succeed.
    bool claimStart(bool enabled, bool onboardingCompleted, bool screenRecordingGranted, bool isRecording,
                    bool isStartingRecording)
    {
        if (hasAttempted || wasStopped || !enabled || !onboardingCompleted || !screenRecordingGranted || isRecording
            || isStartingRecording)
            return false;
        hasAttempted = true;
        return true;
    }

    // A stop during onboarding does not block the automatic start.
    void stop(bool onboardingCompleted)
    {
        if (onboardingCompleted)
            wasStopped = true;
    }
};

} // namespace vesk
