#pragma once

#include "core/base/clock.h"
#include "core/capture/accessibility_capture.h"
#include "core/capture/audio_capture.h"
#include "core/capture/capture_scope.h"
#include "core/capture/disk_space_guard.h"
#include "core/capture/ax_title_observer.h"
#include "core/capture/frames_manifest.h"
#include "core/capture/input_recorder.h"
#include "core/capture/recording_session.h"
#include "core/capture/screen_capture.h"
#include "core/capture/smart_capture_controller.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

class AXSnapshotService;
class PermissionManager;
class Preferences;
class SettingsStore;
struct PlatformServices;

namespace notification_names {
// Posted on NotificationCenter::defaultCenter() each time a recording starts and each time it stops.
inline const QString veskRecordingStateChanged = QStringLiteral("veskRecordingStateChanged");
} // namespace notification_names

// The capture settings the manager reads, each at the moment it needs it.
struct CaptureSettings {
    std::function<bool()> smartCapture;
    std::function<double()> captureInterval;    // seconds, 1..60
    std::function<bool()> adaptiveCapture;
    std::function<double()> heartbeatInterval;  // seconds, 1..60
    // An application outside it is neither captured nor listened to; without screenshots a frame
    // carries the window's text alone and no image is taken or written.
    CaptureScope scope;

    // The live values of the settings store, which must outlive the manager.
    static CaptureSettings from(SettingsStore& store);
};

// Starts and stops recordings and runs the capture road: on every trigger it reads the frontmost
// application, drops the attempt when the capture scope leaves that application out, lets the
// smart capture gate decide, takes the accessibility snapshot and (when the scope keeps them) the
// screenshot in parallel, drains the input events since the last attempt, keeps the frame for the
// frames manifest and hands it to its owner. It also runs the triggers (fixed timer, or heartbeat,
// application switches, title changes and input with debounces and an adaptive activity level)
// and call audio.
//
// Main thread only. Timers run on `clock`. Everything passed in must outlive the manager.
class RecordingManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isAudioRecording READ isAudioRecording NOTIFY isAudioRecordingChanged)
    Q_PROPERTY(qint64 frameCount READ frameCount NOTIFY frameCountChanged)
    Q_PROPERTY(QDateTime recordingStartTime READ recordingStartTimeValue NOTIFY recordingStartTimeChanged)
    Q_PROPERTY(qint64 elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)
    Q_PROPERTY(QString formattedElapsed READ formattedElapsed NOTIFY elapsedSecondsChanged)
    // Why nothing of a recording can be kept now (a full disk), in the running language; empty
    // while there is room. A recording stops when it arises, and none starts until it is gone.
    Q_PROPERTY(QString storageFailure READ storageFailure NOTIFY storageFailureChanged)

public:
    struct StopResult {
        RecordingSession session;
        QList<CaptureFrame> frames;
    };

    RecordingManager(CaptureSettings settings, PermissionManager& permissions, AXSnapshotService& axSnapshotService,
                     PlatformServices& platform, Preferences& preferences, QString appDataDirectory,
                     Clock& clock = systemClock(), QObject* parent = nullptr);
    ~RecordingManager() override;

    bool isRecording() const { return isRecording_; }
    bool isAudioRecording() const { return isAudioRecording_; }
    qint64 frameCount() const { return frameCount_; }
    std::optional<QDateTime> recordingStartTime() const { return recordingStartTime_; }
    QDateTime recordingStartTimeValue() const { return recordingStartTime_.value_or(QDateTime()); }
    qint64 elapsedSeconds() const { return elapsedSeconds_; }
    // "%d:%02d" minutes and seconds, no hours field (4500 s read 75:00).
    QString formattedElapsed() const;
    static QString formattedElapsed(qint64 seconds);

    QString storageFailure() const { return diskSpace_.message(); }
    const DiskSpaceGuard& diskSpace() const { return diskSpace_; }
    DiskSpaceGuard& diskSpace() { return diskSpace_; }

    std::optional<RecordingSession> currentSession() const { return currentSession_; }
    ActivityLevel lastActivityLevel() const { return lastActivityLevel_; }
    const SmartCaptureController& smartCaptureController() const { return smartCaptureController_; }
    const FramesManifest& framesManifest() const { return manifest_; }
    // The frames of the running recording so far, oldest first: those its manifest file holds
    // (decoded on the calling thread) and those still in memory. Empty while none runs.
    QList<CaptureFrame> framesSoFar() const;
    QStringList audioFiles() const { return audioFiles_; }
    // While recording, whether the own windows are kept out of captures (self-capture not allowed):
    // painted out of the screenshots, and no frame taken with Vesk in front.
    bool isSelfHidden() const { return selfHidden_; }
    bool isCapturingFrame() const { return isCapturingFrame_; }

    std::function<void(const CaptureFrame&)> onFrameCaptured;
    std::function<void(const QString&)> onToastMessage;
    std::function<void(bool granted)> onScreenRecordingLost;
    // The capture cannot go on (the screen is lost, the disk is full): the owner stops the
    // recording, after this callback has returned.
    std::function<void()> onCaptureBroken;

    Q_INVOKABLE void startCapture();
    // Stops at once (the recording state, triggers, input and audio end before this returns) and
    // completes with the finished session and its frames once the manifest is completed and read
    // back on the shared thread pool, so that the stop of a long recording never stalls the main
    // thread. None when no recording ran. The manager may start a new recording, or be destroyed,
    // before the result is there.
    QCoro::Task<std::optional<StopResult>> stopCapture();

    // Asks for one capture; dropped while another attempt runs.
    void captureFrame(CaptureTrigger trigger);
    // Whether a context is a call or chat, for call audio: a chat or meeting program, or a browser
    // whose window title names a call. A title alone, in any other program, is not one.
    static bool isCommunicationContext(const AccessibilitySnapshot& snapshot);
    // What onToastMessage is given (in the running language) when the microphone cannot start;
    // it belongs to the recording and goes with it.
    static inline const QString microphoneFailedToast = QStringLiteral("麦克风录音启动失败，请检查系统权限");

signals:
    void isRecordingChanged();
    void isAudioRecordingChanged();
    void frameCountChanged();
    void recordingStartTimeChanged();
    void elapsedSecondsChanged();
    void storageFailureChanged();

private:
    using TimerHandle = std::shared_ptr<std::stop_source>;

    QCoro::Task<void> performCapture(CaptureTrigger trigger, std::optional<QString> sessionID);
    std::optional<QString> currentSessionId() const;
    QString uniqueRecordingName(const QDateTime& now) const;
    void setRecording(bool value);
    void setAudioRecording(bool value);
    void setFrameCount(qint64 value);
    void setElapsedSeconds(qint64 value);
    double secondsSinceLastCapture() const;
    void askIfSpaced(CaptureTrigger trigger);

    TimerHandle startRepeating(std::chrono::milliseconds period, std::function<void(RecordingManager&)> tick);
    void debounce(TimerHandle& slot, std::chrono::milliseconds delay, CaptureTrigger trigger);
    static void cancel(TimerHandle& handle);

    // Triggers and adaptive policy.
    void setupSmartCaptureTriggers();
    void teardownSmartCaptureTriggers();
    void reconfigureHeartbeatTimer();
    void handleApplicationActivated(const QString& name);
    void handleInputTrigger(InputEventType type);
    void handleTitleChange();
    void cancelAllDebounce();
    void startAdaptivePolicyTimer();
    void evaluateAdaptivePolicy();

    // Self-exclusion and call audio.
    void hideSelfFromCapture();
    void restoreSelfFromCapture();
    // The applications with a window on screen that the scope leaves out (this process aside).
    QSet<QString> applicationsLeftOut() const;
    void updateAudioRecordingState(const AXFrontmostContext& context);
    void startAudioRecordingIfNeeded();
    void stopAudioRecordingIfNeeded();

    CaptureSettings settings_;
    PermissionManager& permissions_;
    AXSnapshotService& axSnapshotService_;
    PlatformServices& platform_;
    Preferences& preferences_;
    QString appDataDirectory_;
    Clock& clock_;

    bool isRecording_ = false;
    bool isAudioRecording_ = false;
    qint64 frameCount_ = 0;
    std::optional<QDateTime> recordingStartTime_;
    qint64 elapsedSeconds_ = 0;

    TimerHandle recordingTimer_;
    TimerHandle elapsedTimer_;
    std::shared_ptr<ScreenCapture> screenCapture_;
    AudioCapture audioCapture_;
    AccessibilityCapture axCapture_;
    FramesManifest manifest_;
    QStringList audioFiles_;
    std::optional<QString> currentSessionDir_;
    std::optional<RecordingSession> currentSession_;
    TimerHandle heartbeatTimer_;
    QMetaObject::Connection appSwitchObserver_;
    std::optional<MonotonicTime> lastCaptureTime_;  // none stands for the distant past
    QString lastKnownAppName_;
    TimerHandle clickDebounceTask_;
    TimerHandle keyboardDebounceTask_;
    TimerHandle scrollDebounceTask_;
    SmartCaptureController smartCaptureController_{1.0, 5.0, 2.0, 8.0};
    AXTitleObserver titleObserver_;
    TimerHandle titleDebounceTask_;
    ActivityLevel lastActivityLevel_ = ActivityLevel::normal;
    bool isCapturingFrame_ = false;
    QList<MonotonicTime> eventTimestamps_;
    TimerHandle adaptivePolicyTimer_;
    bool smartTriggersActive_ = false;
    bool selfHidden_ = false;
    DiskSpaceGuard diskSpace_;
    InputRecorder inputRecorder_;  // last: its tap stops before the rest goes away

public:
    static constexpr double adaptiveEvaluationInterval = 5.0;
    static constexpr double activityWindowSeconds = 30.0;
    static constexpr double activityCleanupSeconds = 60.0;
};

} // namespace vesk
