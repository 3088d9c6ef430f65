#pragma once

#include "core/identity/task_catalog_item.h"
#include "core/identity/task_observation.h"
#include "core/identity/task_relation.h"
#include "core/reconcile/task_reconciler_policy.h"
#include "core/vision/task_identity_fields.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// A local judgement of how an observation relates to a candidate, with its Chinese reason and the
// tokens the two share (in sharedTokens order).
struct TaskRelationAssessment {
    TaskRelation relation = TaskRelation::unsure;
    QString reason;
    QStringList sharedTokens;

    bool operator==(const TaskRelationAssessment&) const = default;
};

// The tokens of one text: Latin words (key lower-cased, spelling at its first occurrence) and the
// 2-, 3- and 4-character windows of its runs of Han characters.
struct TaskRelationTokenSet {
    QHash<QString, QString> latin;
    QSet<QString> hanBigrams;   // generic words such as 任务 or 整理 left out
    QSet<QString> hanLongGrams; // three and four characters

    bool operator==(const TaskRelationTokenSet&) const = default;
};

// The reconciler's model-free judgement of observation and catalog pairs. Pure; any thread.
class TaskRelationClassifier {
public:
    TaskRelationClassifier() = delete;

    // The catalog's items other than the observation's own id, best first: 100 x title similarity
    // + 10 x shared tokens, +20 for a shared live session, project or source task, +40 for the same
    // source key. Equal scores by id. Nothing for a limit below 1. Compares with every item; the
    // ingest gets the same list from TaskCatalogIndex without doing so.
    static QList<TaskCatalogItem> rankedCandidates(const TaskObservation& observation, const TaskCatalogSnapshot& catalog,
                                                   const std::optional<QString>& sourceKey, qint64 limit);
    // The ranking score from its parts; the one formula of both rankings.
    static double rankingScore(double titleSimilarity, qsizetype sharedTokenCount, bool sharedContext, bool sameSourceKey);
    // Whether an item earns the +20 of the ranking.
    static bool rankingContext(const TaskObservation& observation, const TaskCatalogItem& item,
                               const std::optional<QString>& sourceKey);

    // same (identity rules say so), different (hard conflict, or no shared context), related (same
    // context, different deliverables, shared tokens) or unsure.
    static TaskRelationAssessment classify(const TaskIdentityFields& observation, const TaskIdentityFields& candidate,
                                           bool sameWindow, bool sameSession);
    // Whether the observation repeats a handled task (same), may duplicate it (unsure), or neither
    // (nothing). Open pending items and the observation's own id never match.
    static std::optional<TaskRelationAssessment> handledMatch(const TaskObservation& observation,
                                                              const TaskCatalogItem& candidate,
                                                              const TaskReconcilerPolicy& policy, bool sameSession);

    static bool isSameSource(const TaskObservation& observation, const TaskCatalogItem& candidate,
                             const TaskObservationSource& source);
    // A live batch of a named session, and a catalog key of that same live session.
    static bool isSameLiveSession(const TaskObservationSource& source, const std::optional<QString>& catalogSourceKey);
    // Both keys name the same live session.
    static bool isSameLiveSession(const std::optional<QString>& sourceKey, const std::optional<QString>& catalogSourceKey);

    // Shared tokens of title and source task name: Latin keys, then Han 3- and 4-grams, then Han
    // bigrams, each sorted. Empty when only one bigram (and nothing else) is shared.
    static QStringList sharedTokens(const TaskIdentityFields& a, const TaskIdentityFields& b);
    // The same over the titles alone.
    static QStringList titleSharedTokens(const TaskIdentityFields& a, const TaskIdentityFields& b);
    static QStringList sharedTokens(const TaskRelationTokenSet& a, const TaskRelationTokenSet& b);

    // Of the title and the source task name joined by one space.
    static TaskRelationTokenSet tokenSet(const TaskIdentityFields& fields);
    static TaskRelationTokenSet tokenSet(const QString& text);
    // The text tokenSet(fields) reads.
    static QString tokenText(const QString& title, const std::optional<QString>& sourceTaskName);

    // Two adjacent Latin names (spelled as in the first text) that every text holds adjacently and
    // in that order, "gpt" and "chatgpt" never among them; nothing when there are none.
    static std::optional<QStringList> sharedLatinName(const QStringList& texts);

    // Either flag, or the same normalised project, or the same source task.
    static bool sameContext(const TaskIdentityFields& a, const TaskIdentityFields& b, bool sameWindow, bool sameSession);

    // A user-perceived character whose every scalar is in U+3400...U+4DBF or U+4E00...U+9FFF.
    static bool isHan(const QString& character);
    // Whether a text holds a Han character: a Chinese title, as opposed to one in a Latin script.
    static bool writtenWithHan(const QString& text);
    // The 30 generic Han bigrams that never count as tokens.
    static const QSet<QString>& genericCJK();
    // The first three tokens joined by "、", as the reasons name shared tokens.
    static QString shownTokens(const QStringList& tokens);
};

} // namespace vesk
