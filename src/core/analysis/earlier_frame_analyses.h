#pragma once

#include "core/segmentation/frame_analysis.h"

#include <QHash>
#include <QString>

namespace vesk {

// What an earlier run of a recording concluded about some of its frames, which a later run keeps
// instead of reading those frames again (the model is not asked about them).
struct EarlierFrameAnalyses {
    QHash<qint64, FrameAnalysis> byFrame;
    // The earlier run tried every other frame and got no answer: those go to the model again
    // directly. False when the others were never read (a live run cut short): they take the
    // ordinary road, local reading first.
    bool othersUnanswered = false;
    // Of those a live run left, how many that stood on a model answer the run has taken up.
    int modelAnswersKept = 0;

    bool isEmpty() const { return byFrame.isEmpty(); }

    // From the stored analysis of the recording, when some of its frames went unanswered: the
    // frames the model answered. Empty otherwise.
    static EarlierFrameAnalyses answeredInStoredAnalysis(const QString& sessionID);
    // From the sidecar that the live analysis of a recording left when its process ended without
    // its stop (killed, crashed): every frame analysed before the end. Empty when there is none.
    static EarlierFrameAnalyses leftByLiveRun(const QString& sessionID);
};

} // namespace vesk
