#pragma once

#include "core/vision/vlm_analysis.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace vesk {

// What the user did in the last 45 seconds of a run (at most 12 entries), and the enrichment of
// every per-frame analysis from it: goal, context links, evidence and a confidence reason, written
// in the running language. Also the recent history sent to the model with each frame (in Chinese,
// as the prompts are). Plain text rules; main thread only.
class AnalysisContextWindow {
public:
    struct Entry {
        QDateTime timestamp;
        QString appName;     // as the caller passed it
        QString taskName;    // trimmed, never empty
        QString currentStep; // trimmed, may be empty
        QString intent;      // trimmed; "无明确深层意图" when none
        QString goal;        // trimmed, may be empty
        bool operator==(const Entry&) const = default;
    };
    // One line of recent history for a model request.
    struct HistoryItem {
        QString taskName;
        QString step;
        QString app;
        bool operator==(const HistoryItem&) const = default;
    };
    // The three lists that accompany one frame request, oldest first.
    struct RequestContext {
        QList<HistoryItem> recentHistory; // at most 8
        QStringList previousTaskNames;    // at most 6
        QStringList previousIntents;      // at most 6
    };

    static constexpr double windowSeconds = 45.0;
    static constexpr int maxCount = 12;

    const QList<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

    // Drops entries more than 45 s older than `referenceTime` (later ones stay), then keeps the
    // newest 12.
    void trim(const QDateTime& referenceTime);
    // Records a frame's enriched analysis; nothing when its task name is blank.
    void append(const VLMAnalysis& analysis, const QString& appName, const QDateTime& timestamp);
    // The analysis with its agent insight rebuilt from itself, the frame's application and title,
    // and the previous entry of the window. Always carries an insight.
    VLMAnalysis enrich(const VLMAnalysis& analysis, const QString& appName, const QString& windowTitle,
                       const QDateTime& timestamp);

    QStringList buildContextLinks(const QString& taskName, const QString& currentStep, const QString& appName,
                                  const QDateTime& timestamp);
    // The last 8 entries after trimming to `referenceTime`, the step falling back to the intent.
    QList<HistoryItem> recentHistory(const QDateTime& referenceTime);
    RequestContext requestContext(const QDateTime& referenceTime);
    // "近期工作链路（45秒窗口）：" with the last 4 history items; nothing when there is no history.
    std::optional<QString> temporalContextHint(const QDateTime& referenceTime);

    static QString deriveGoal(const QString& taskName, const QString& currentStep);
    static QString inferStepRelation(const QString& previousStep, const QString& currentStep);
    static QStringList makeEvidenceRefs(const QString& appName, const QString& windowTitle);
    static QStringList mergeUnique(const QStringList& base, const QStringList& extra, int maxCount);
    // A goal, link, evidence line or confidence reason this window wrote, in the running
    // language; earlier versions stored them in Chinese whatever the language. Any other text
    // (the model's own) is left as it is unless the string table knows it whole.
    static QString shownText(const QString& text);

private:
    QList<Entry> entries_;
};

} // namespace vesk
