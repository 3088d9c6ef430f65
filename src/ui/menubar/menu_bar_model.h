#pragma once

#include "ui/kit/navigation_router.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesk {

class AnalysisManager;
class Clock;
class RecordingManager;
class SessionStore;

// The content of the status item's popover: the recording state with its elapsed time, the one
// control that stops, starts or asks to sign in, the live analysis progress, the recording totals,
// the three shortcuts into the main window and quit. It owns no state of its own: it follows the
// recording and analysis managers and the session store, and its actions go to the application
// state through `Actions`. Main thread; the managers and the router must outlive it.
class MenuBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The status item creates the popover's model")
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY stateChanged)
    Q_PROPERTY(qint64 frameCount READ frameCount NOTIFY stateChanged)
    Q_PROPERTY(PrimaryControl primaryControl READ primaryControl NOTIFY stateChanged)
    // The primary control as the view draws it: its symbol, its title (a string-table key) and
    // whether it is the stop control (danger tint, frame count shown).
    Q_PROPERTY(QString primaryIcon READ primaryIcon NOTIFY stateChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY stateChanged)
    Q_PROPERTY(bool primaryIsStop READ primaryIsStop NOTIFY stateChanged)
    // The control cannot start a recording now (a full disk): drawn as a warning.
    Q_PROPERTY(bool primaryIsBlocked READ primaryIsBlocked NOTIFY stateChanged)
    Q_PROPERTY(bool isAnalyzing READ isAnalyzing NOTIFY stateChanged)
    Q_PROPERTY(int analysisFrameIndex READ analysisFrameIndex NOTIFY stateChanged)
    Q_PROPERTY(int analysisTotalFrames READ analysisTotalFrames NOTIFY stateChanged)
    Q_PROPERTY(double analysisProgress READ analysisProgress NOTIFY stateChanged)
    // The progress block: shown while an analysis runs, with its title and its "index/total".
    Q_PROPERTY(bool analysisShown READ analysisShown NOTIFY stateChanged)
    Q_PROPERTY(QString analysisTitle READ analysisTitle NOTIFY stateChanged)
    Q_PROPERTY(QString analysisCountText READ analysisCountText NOTIFY stateChanged)
    // Why nothing can be recorded now (a full disk), the analysis's error toast (a refused
    // recording start) and why the model cannot read the recordings now (a rejected key, an
    // unreachable provider), one line each, as the user is told; empty while nothing is wrong. A
    // recording analysed by nobody must not pass in silence.
    Q_PROPERTY(QString analysisFailureText READ analysisFailureText NOTIFY stateChanged)
    // The same, one entry a message: each shows as a paragraph of its own, whole.
    Q_PROPERTY(QStringList analysisFailureLines READ analysisFailureLines NOTIFY stateChanged)
    Q_PROPERTY(bool hasSessions READ hasSessions NOTIFY stateChanged)
    Q_PROPERTY(int sessionCount READ sessionCount NOTIFY stateChanged)
    Q_PROPERTY(QString totalTimeText READ totalTimeText NOTIFY stateChanged)

public:
    enum class PrimaryControl { stop, signIn, start, diskFull };
    Q_ENUM(PrimaryControl)

    // What the popover asks of the application state.
    struct Actions {
        std::function<void()> startRecording;         // the manual start
        std::function<void()> stopRecording;          // the stop with analysis
        std::function<void()> bringMainWindowForward;
        std::function<void()> quit;
        // No account session while one is needed (never in the test modes).
        std::function<bool()> needsSignIn;
    };

    // The "今日" totals cover the recordings started on the current day of `timeZone` by `clock`.
    MenuBarModel(RecordingManager& recording, AnalysisManager& analysis, SessionStore& sessions,
                 NavigationRouter* router, Actions actions, Clock& clock,
                 QTimeZone timeZone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);

    bool isRecording() const { return state_.isRecording; }
    QString elapsedText() const { return state_.elapsedText; }
    qint64 frameCount() const { return state_.frameCount; }
    PrimaryControl primaryControl() const { return state_.primaryControl; }
    QString primaryIcon() const;
    QString primaryTitle() const;
    bool primaryIsStop() const { return state_.primaryControl == PrimaryControl::stop; }
    bool primaryIsBlocked() const { return state_.primaryControl == PrimaryControl::diskFull; }
    bool isAnalyzing() const { return state_.isAnalyzing; }
    int analysisFrameIndex() const { return state_.analysisFrameIndex; }
    int analysisTotalFrames() const { return state_.analysisTotalFrames; }
    double analysisProgress() const { return state_.analysisProgress; }
    bool analysisShown() const { return state_.analysisLine.shown; }
    QString analysisTitle() const { return state_.analysisLine.title; }
    QString analysisCountText() const { return state_.analysisLine.count; }

    // The progress block for a run at frame `index` of `total`. Texts in the running language.
    struct AnalysisLine {
        bool shown = false;
        QString title;
        QString count;
        bool operator==(const AnalysisLine&) const = default;
    };
    static AnalysisLine analysisLine(bool analyzing, int index, int total);
    const QString& analysisFailureText() const { return state_.analysisFailureText; }
    const QStringList& analysisFailureLines() const { return state_.analysisFailureLines; }
    // Recordings started today (the block shows while one exists).
    bool hasSessions() const { return state_.sessionCount > 0; }
    int sessionCount() const { return state_.sessionCount; }
    QString totalTimeText() const { return state_.totalTimeText; }

    // Each action first emits itemChosen(), on which the popover closes.
    // Stops, starts or fronts the main window (for sign-in, or to say what a full disk needs), as
    // the primary control shows.
    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void openVesk();
    Q_INVOKABLE void openReport();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();
    // Reads everything again (the account may have changed); notifies only on a change.
    Q_INVOKABLE void refresh();

signals:
    void stateChanged();
    // The user chose one of the popover's items (the primary control, a shortcut or quit).
    void itemChosen();

private:
    struct State {
        bool isRecording = false;
        QString elapsedText;
        qint64 frameCount = 0;
        PrimaryControl primaryControl = PrimaryControl::start;
        bool isAnalyzing = false;
        int analysisFrameIndex = 0;
        int analysisTotalFrames = 0;
        double analysisProgress = 0;
        AnalysisLine analysisLine;
        QString analysisFailureText;
        QStringList analysisFailureLines;
        int sessionCount = 0;
        QString totalTimeText;
        bool operator==(const State&) const = default;
    };
    State read() const;
    void bringMainWindowForward();

    QPointer<RecordingManager> recording_;
    QPointer<AnalysisManager> analysis_;
    QPointer<SessionStore> sessions_;
    QPointer<NavigationRouter> router_;
    Actions actions_;
    Clock& clock_;
    QTimeZone timeZone_;
    State state_;
};

} // namespace vesk
