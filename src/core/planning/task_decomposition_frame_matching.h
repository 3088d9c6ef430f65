#pragma once

#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/session_analysis.h"
#include "core/timeline/timeline_item.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The text rules by which the decomposition context resolver ties recorded frames to a plan item:
// which frames belong to it, how strongly a frame relates to it and which short phrases stand for
// it in searches. All comparisons are on normalised text; two texts match when equal or when one
// contains the other (an empty text matches only an empty one). Pure; any thread.
namespace TaskDecompositionContextResolver {

// The weights of a query found in a frame's fields.
inline constexpr int windowTitleWeight = 16;
inline constexpr int taskNameWeight = 12;
inline constexpr int topicWeight = 10;
inline constexpr int goalWeight = 6;
inline constexpr int intentWeight = 5;
inline constexpr int currentStepWeight = 4;
inline constexpr int evidenceWeight = 5;  // once, however many references hold the query

inline constexpr qsizetype maxSearchQueries = 12;
inline constexpr qsizetype maxSearchQueryCharacters = 100;

// Lower-cased, without the user-perceived characters that are white space or punctuation:
// "Q3 报价单（终稿）" gives "q3报价单终稿".
QString normalized(const QString& text);
bool matches(const QString& normalizedA, const QString& normalizedB);
// Without the Chrome suffixes (" · 钉钉文档 - Google Chrome", then " - Google Chrome"), line
// breaks and characters that hold a default-ignorable code point; not trimmed.
QString cleanWindowTitle(const QString& title);
// Names after a word of reaching out and before a word of exchange ("与王小二确认" gives 王小二,
// then 小二 without the family name), then names after "@", in order, duplicates kept.
QStringList personTerms(const QString& text);
// The source task, recipient, title, the title's person terms and the detail, trimmed, each
// normalised text once.
QStringList fallbackSearchQueries(const TimelineItem& item, const std::optional<QString>& sourceTask);
// The fallback queries of the bare title, then per frame its cleaned window title, task name,
// topic, current step, goal and evidence references; normalised texts of fewer than three
// characters dropped, each once, at most twelve, each cut to 100 characters.
QStringList searchQueries(const QString& itemTitle, const std::optional<QString>& sourceTask,
                          const QList<FrameAnalysis>& frames);
// The frames whose insight suggests the title or whose task name is the source task; failing both,
// the frames of the segments whose task name is the source task. Each frame index once, in order.
QList<FrameAnalysis> matchingFrames(const SessionAnalysis& analysis, const QString& itemTitle,
                                    const std::optional<QString>& sourceTask);
// The best sum, over the queries of two or more normalised characters, of the weights of the
// frame's fields that contain the query; 0 when none does. At most 58.
int relevanceScore(const FrameAnalysis& frame, const QStringList& queries);

} // namespace TaskDecompositionContextResolver

} // namespace vesk
