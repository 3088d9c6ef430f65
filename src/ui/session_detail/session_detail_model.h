#pragma once

#include "core/capture/recording_session.h"
#include "ui/kit/navigation_router.h"
#include "ui/session_detail/feedback_sheet_model.h"
#include "ui/session_detail/playback_model.h"
#include "ui/session_detail/report_model.h"
#include "ui/session_detail/report_status.h"
#include "ui/session_detail/tasks_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AnalysisManager;
class Clock;
class SessionStore;
class TimelineStore;

// The detail sheet of the selected recording: its header, the tab switch, the engine's toast and
// failure banner, and the frame of the report tab (re-analyse row, progress card, analyse prompt,
// empty state, whether the report has anything to show). Everything is read again from the
// session store, the analysis engine and the router whenever one of them changes; the model keeps
// no copy of the recording. Main thread; everything in `Dependencies` must outlive it.
class SessionDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The dashboard creates the detail sheet")
    Q_PROPERTY(vesk::NavigationRouter* router READ router CONSTANT)
    // The selected tab: 0 report, 1 tasks, 2 playback.
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY changed)
    // The playback tab's state while that tab is selected, else null.
    Q_PROPERTY(vesk::PlaybackModel* playback READ playback NOTIFY playbackChanged)
    // The report tab's sections and their state while that tab is selected, else null.
    Q_PROPERTY(vesk::ReportModel* report READ report NOTIFY reportChanged)
    // The tasks tab while that tab is selected, else null.
    Q_PROPERTY(vesk::TasksModel* tasks READ tasks NOTIFY tasksChanged)
    // The open feedback sheet, else null.
    Q_PROPERTY(vesk::FeedbackSheetModel* feedbackSheet READ feedbackSheet NOTIFY feedbackSheetChanged)
    // Header.
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)
    Q_PROPERTY(int frameCount READ frameCount NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool hasAnalysis READ hasAnalysis NOTIFY changed)
    // Overlay: the engine's toast (shown when `hasToast`) and its failure.
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY changed)
    Q_PROPERTY(QString toastText READ toastText NOTIFY changed)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY changed)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY changed)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    // Report frame.
    Q_PROPERTY(bool reanalyzeShown READ reanalyzeShown NOTIFY changed)
    Q_PROPERTY(bool reanalyzeEnabled READ reanalyzeEnabled NOTIFY changed)
    Q_PROPERTY(bool progressCardShown READ progressCardShown NOTIFY changed)
    Q_PROPERTY(bool analyzePromptShown READ analyzePromptShown NOTIFY changed)
    Q_PROPERTY(bool reportSectionsShown READ reportSectionsShown NOTIFY changed)
    Q_PROPERTY(bool reportEmptyStateShown READ reportEmptyStateShown NOTIFY changed)
    Q_PROPERTY(QString analysisStatusText READ analysisStatusText NOTIFY changed)
    Q_PROPERTY(double analysisProgress READ analysisProgress NOTIFY changed)
    Q_PROPERTY(int analysisFrameIndex READ analysisFrameIndex NOTIFY changed)
    Q_PROPERTY(int analysisTotalFrames READ analysisTotalFrames NOTIFY changed)
    // Empty: no estimate.
    Q_PROPERTY(QString estimateText READ estimateText NOTIFY changed)
    // What the last "open folder" did (empty: nothing to say); it goes with the recording it names.
    Q_PROPERTY(QString folderNotice READ folderNotice NOTIFY folderNoticeChanged)
    Q_PROPERTY(bool folderNoticeIsError READ folderNoticeIsError NOTIFY folderNoticeChanged)

public:
    struct Dependencies {
        SessionStore* sessions = nullptr;    // required
        AnalysisManager* analysis = nullptr; // required
        NavigationRouter* router = nullptr;  // required
        TimelineStore* timeline = nullptr;   // required
        Clock* clock = nullptr;              // required
        // Puts plain text on the clipboard.
        std::function<void(const QString&)> copyText;
        // Replaces the clipboard's content by data of one MIME type.
        std::function<void(const QString& mimeType, const QByteArray& data)> copyData;
        // Asks where to save a file, proposing a name; none when the user cancels.
        std::function<std::optional<QString>(const QString& proposedName)> chooseExportPath;
    };

    explicit SessionDetailModel(Dependencies dependencies, QObject* parent = nullptr);
    // Leaving the sheet ends any frame streaming the playback tab had started.
    ~SessionDetailModel() override;

    NavigationRouter* router() const { return deps_.router; }
    bool hasSession() const { return session().has_value(); }
    QString startText() const;
    int frameCount() const;
    QString durationText() const;
    bool hasAnalysis() const;
    bool hasToast() const;
    QString toastText() const;
    bool toastIsError() const;
    bool hasFailure() const;
    QString failureMessage() const;
    QString folderNotice() const { return folderNotice_; }
    bool folderNoticeIsError() const { return folderNoticeIsError_; }
    bool reanalyzeShown() const { return layout().reanalyzeShown; }
    bool reanalyzeEnabled() const { return layout().reanalyzeEnabled; }
    bool progressCardShown() const { return layout().progressCard; }
    bool analyzePromptShown() const { return layout().analyzePrompt; }
    bool reportSectionsShown() const { return layout().sections; }
    bool reportEmptyStateShown() const { return layout().emptyState; }
    QString analysisStatusText() const;
    double analysisProgress() const;
    int analysisFrameIndex() const;
    int analysisTotalFrames() const;
    QString estimateText() const;

    // Whether the recording has anything to report: applications in its snapshot, or timeline
    // entries from its task segments.
    bool hasReportData() const;

    PlaybackModel* playback() const { return playback_; }
    ReportModel* report() const { return report_; }
    TasksModel* tasks() const { return tasks_; }
    FeedbackSheetModel* feedbackSheet() const { return feedbackSheet_; }
    // Opens the feedback sheet for a frame of the selected recording (a new, empty sheet).
    Q_INVOKABLE void openFeedback(int frameIndex);
    Q_INVOKABLE void closeFeedback();
    int tabIndex() const { return int(deps_.router->selectedDetailTab()); }
    Q_INVOKABLE void switchTab(int tabIndex);
    Q_INVOKABLE void openFolder();
    Q_INVOKABLE void dismissFolderNotice();
    // Copies the failure's technical detail, exactly, and nothing else.
    Q_INVOKABLE void copyDiagnostics();
    Q_INVOKABLE void dismissFailure();
    // Analyses the recording again (also the first time); the engine's fields and toast report it.
    Q_INVOKABLE void analyze();

signals:
    void changed();
    void playbackChanged();
    void reportChanged();
    void tasksChanged();
    void feedbackSheetChanged();
    void folderNoticeChanged();

private:
    std::optional<RecordingSession> session() const;
    bool computeReportData() const;
    ReportLayout layout() const;
    void onTabChanged();
    void followTab();
    // The store changed: what it has to report is worked out again on the next read.
    void onStoreChanged();
    QCoro::Task<void> showFolder(RecordingSession session);
    void setFolderNotice(const QString& text, bool isError, const QString& sessionId = {});

    Dependencies deps_;
    // The sheet's report and playback read the shown recording's frames whole: decoded ahead
    // while it is open.
    std::shared_ptr<void> framesReader_;
    mutable std::optional<bool> reportData_;
    PlaybackModel* playback_ = nullptr;
    ReportModel* report_ = nullptr;
    TasksModel* tasks_ = nullptr;
    FeedbackSheetModel* feedbackSheet_ = nullptr;
    QString folderNotice_;
    bool folderNoticeIsError_ = false;
    QString folderNoticeSessionId_;
};

} // namespace vesk
