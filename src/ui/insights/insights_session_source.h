#pragma once

#include "core/capture/recording_session.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// Counts of the suggestion decisions of the last days, by kind.
struct AdoptionStats {
    qint64 acceptedCount = 0;
    qint64 skippedCount = 0;
    qint64 draftOnlyCount = 0;

    bool operator==(const AdoptionStats&) const = default;
};

// What the insights screens read of the session store: the recordings, the selected one, the
// tasks of the analysis on display, the total recording time and the adoption counts. The
// application hub adapts the session store to it (the store lies below this layer and does not
// know the screens). Main thread.
class InsightsSessionSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~InsightsSessionSource() override = default;

    // Every recording, newest first.
    virtual QList<RecordingSession> sessions() const = 0;
    // The recording chosen in the history or detail views, if any.
    virtual std::optional<RecordingSession> selectedSession() const = 0;
    // Task segments of the analysis currently loaded for display; 0 when none is.
    virtual qsizetype currentTaskCount() const = 0;
    // The sum of all recordings' lengths: "59m", "1h 2m".
    virtual QString formattedTotalTime() const = 0;
    // The decisions of today and the days - 1 before it. Reads the decision files.
    virtual AdoptionStats adoptionStats(int days) const = 0;

signals:
    void sessionsChanged();
    void selectedSessionChanged();
    void currentTasksChanged();
};

} // namespace vesk
