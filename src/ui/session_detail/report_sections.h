#pragma once

#include "core/identity/task_group.h"
#include "core/inbox/pending_state_authority.h"
#include "core/sessions/frame_feedback.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/pending_action.h"
#include "core/segmentation/session_analysis.h"
#include "core/segmentation/storyline.h"
#include "core/segmentation/task_segment.h"
#include "core/timeline/timeline_store.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class AppColors;

// What the report and the tasks tab compute from a recording's analysis: plain functions over the
// store's records, without state, so that the view models stay thin and every rule is tested once.
namespace ReportSections {

// --- Suggestions ---

// How many suggestions the report lists before the "more" switch; the switch shows from one more.
inline constexpr qsizetype suggestionLimit = 5;

// The list as shown: everything when `showAll`, else the first five of six or more.
QList<PendingAction> visibleSuggestions(const QList<PendingAction>& all, bool showAll);

// The task group that gathers `suggestionId` in the report: the first group in store order that
// lists it, with its members among `visible` (in that order); none below two visible members.
struct GroupResolution {
    TaskGroupRecord group;
    QStringList memberIds;
};
std::optional<GroupResolution> groupResolution(const QString& suggestionId, const QList<PendingAction>& visible,
                                               const QList<TaskGroupRecord>& groups);

// One line of the suggestion list: a group header or a suggestion's row.
struct SuggestionLine {
    bool isGroupHeader = false;
    PendingAction action;           // rows
    TaskGroupRecord group;          // headers
    bool collapsed = false;         // headers
    qsizetype groupMemberCount = 0; // headers: every member id of the group, in any session
};
// The lines for the visible list: a group's header stands before its first visible member;
// collapsing hides the rows of every visible member and keeps the header. Never reorders.
QList<SuggestionLine> suggestionLines(const QList<PendingAction>& visible, const QList<TaskGroupRecord>& groups,
                                      const QSet<QString>& collapsedGroupIds);

// The inbox card that stands for a report's suggestion: the card with its id, else the first card
// the merge ledger maps to the same primary (the survivor of a tidy that absorbed it); none when
// the inbox no longer lists it.
std::optional<PendingAction> inboxCard(const QString& suggestionId, const QList<PendingAction>& inbox,
                                       const PendingStateAuthority::Facts& facts);
// The recording's suggestions as the inbox now sees them: a suggestion the plan, the decision log
// or its inbox card settled is done or skipped here too, whatever the recording stored when it was
// analysed; the rest keep their stored status.
QList<PendingAction> withInboxStates(QList<PendingAction> actions, const QList<PendingAction>& inbox,
                                     const PendingStateAuthority::Facts& facts);

// The plan category and priority a suggestion is adopted with.
TimelineCategory categoryFor(ActionType type);
std::optional<TaskPriority> priorityFor(qint64 priority);
// The request that adopts the suggestion into the plan on `now`'s day.
TimelineStore::SuggestedItemInput adoptionRequest(const PendingAction& action, const QDateTime& now);

// A fraction as a whole percentage, truncated; none when it is not finite or its percentage does
// not fit an integer.
std::optional<qint64> truncatedPercent(double fraction);
// The badge text: the percentage followed by "%", or "—" when there is none.
QString confidenceText(double fraction);
enum class ConfidenceTier { high, medium, low };
// On the raw value: from 0.85 high, from 0.6 medium, else (not a number included) low.
ConfidenceTier confidenceTier(double fraction);

// --- Overview and application distribution ---

// Every application's share, largest first (equal counts keep the map's order); colours asked in
// that order.
QList<AppUsageItem> appUsage(const QMap<QString, qint64>& counts, AppColors& colors);

struct AppUsageSlice {
    QString appName;
    qint64 frameCount = 0;
    double percentage = 0;
    QColor color;
    bool isOther = false; // the "其他" row; drawn in the muted text colour
};
// Six rows, then one "其他" row with the rest when the rest has a frame.
QList<AppUsageSlice> chartSlices(const QList<AppUsageItem>& items);
// "%.0f%%": whole number, exact halves to the even neighbour.
QString percentText(double percentage);
// "本次录制 … 个应用。", shown as it stands in every language.
QString summaryText(const QString& duration, qint64 frames, qint64 tasks, qint64 applications);

// --- Task timeline ---

// Sorted by start, entries starting together kept in the order given.
QList<TimelineEntry> sortedTimeline(QList<TimelineEntry> entries);
// Whole seconds: "45s", over 59 "3m 5s"; no hours.
QString timelineDuration(double seconds);

// --- L3 insights ---

struct L3Samples {
    QStringList goals;    // at most 3
    QStringList links;    // at most 4
    QStringList evidence; // at most 4
    std::optional<QString> confidenceReason;

    bool isEmpty() const { return goals.isEmpty() && links.isEmpty() && evidence.isEmpty() && !confidenceReason; }
    bool operator==(const L3Samples&) const = default;
};
// From the agent insights inside the frames' vision analyses, in frame order: trimmed, blanks
// skipped, exact duplicates skipped, each walk stopping at its limit.
L3Samples l3Samples(const QList<FrameAnalysis>& frames);

// --- Frame verdicts ---

// The label of a problem kind, shown as it is in every language.
QString issueLabel(FeedbackIssue issue);
// The kinds in their stored order joined by "、".
QString issueLabels(const QList<FeedbackIssue>& issues);

// --- Tasks tab ---

// Whole seconds: "45s", "59m", "1h 2m"; no seconds once a minute is reached, no days.
QString taskDuration(double seconds);
// "HH:mm - HH:mm" in local time, start first; none without both ends.
std::optional<QString> clockRange(const Storyline& storyline);
// The storyline's segments in session order; unknown ids skipped, repeated ids once.
QList<TaskSegment> memberTasks(const Storyline& storyline, const QList<TaskSegment>& tasks);
// "置信度 79%" on the raw percentage (0 to 100), truncated; "—" for a value that is not finite or
// too large.
QString segmentConfidenceText(double percentage);
// From 80 high, from 60 medium, else low; on the raw value.
ConfidenceTier segmentConfidenceTier(double percentage);

} // namespace ReportSections
} // namespace vesk
