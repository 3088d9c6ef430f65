#pragma once

#include "core/base/preferences.h"
#include "core/startup/release_notes_parser.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vesk {

// Announces the running build's release note once per build, at the first activation of a
// launch, and loads it on demand when the user opens the release-notes notification. Owned by
// the application state; main thread. Failures are logged and never shown.
class ReleaseNotesStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCardVisible READ isCardVisible NOTIFY isCardVisibleChanged)
    Q_PROPERTY(bool showFullNotes READ showFullNotes NOTIFY showFullNotesChanged)
public:
    static inline const QString enabledKey = QStringLiteral("vesk_release_announcement_enabled");
    static inline const QString lastAnnouncedBuildKey = QStringLiteral("vesk.lastAnnouncedBuild");

    struct Dependencies {
        Preferences* preferences = nullptr;
        QNetworkAccessManager* network = nullptr;
        std::optional<QUrl> feedURL;       // where the update feed lies; absent: none
        std::optional<qint64> currentBuild;  // the running build; absent: unknown
        bool isReleaseSmokeTest = false;
    };
    using AnnounceCallback = std::function<void(const ReleaseNote& note, bool notify)>;

    explicit ReleaseNotesStore(Dependencies dependencies, QObject* parent = nullptr);
    ~ReleaseNotesStore() override;

    // The build text as an integer (optional sign, digits only); nothing otherwise.
    static std::optional<qint64> buildNumber(const QString& text);
    // The feed address as configured: a URL with a scheme and host, or nothing.
    static std::optional<QUrl> feedAddress(const QString& text);

    bool isCardVisible() const { return isCardVisible_; }
    bool showFullNotes() const { return showFullNotes_; }
    const std::optional<ReleaseNote>& note() const { return note_; }
    // The announcement switch: on unless a false was stored.
    bool isEnabled() const;

    // Evaluates at the first time the application becomes active (a later call is ignored).
    void attachToAppActivation(AnnounceCallback onAnnounce);
    // What the activation observer runs; public so the shell (and tests) can signal activation.
    void applicationBecameActive();
    // One evaluation per process, whatever the outcome.
    QCoro::Task<void> evaluateOnce(AnnounceCallback onTriggered);
    // The stored note, or the running build's note fetched now; ignores the switch.
    QCoro::Task<std::optional<ReleaseNote>> loadNoteForManualView();
    void presentFullNotes();

signals:
    void isCardVisibleChanged();
    void showFullNotesChanged();
    void noteChanged();

private:
    QCoro::Task<std::optional<QString>> fetchFeed();
    void setNote(const ReleaseNote& note);

    Dependencies d_;
    bool isCardVisible_ = false;
    bool showFullNotes_ = false;
    std::optional<ReleaseNote> note_;
    bool didEvaluate_ = false;
    std::optional<QString> inMemoryFeed_;
    bool attached_ = false;
    AnnounceCallback onAnnounce_;
};

} // namespace vesk
