#pragma once

#include "core/base/clock.h"
#include "core/vision/task_identity_fields.h"
#include "core/vision/task_identity_judge.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vesk {

// Model-judged merges are switched on, per scope, only by an evaluation report that measured the
// judge on a labelled dataset: the offline evaluation that makes such a report, and the approval
// check the application asks before every merge. Nothing is cached; any thread.
class TaskIdentityEvaluation {
public:
    TaskIdentityEvaluation() = delete;

    enum class MergeScope { narrow, full };
    static qsizetype minimumSampleCount(MergeScope scope); // 30 and 300

    // The human label of a sample pair; only `same` counts as the same item.
    enum class Expected { same, related, different, uncertain };
    static bool isSameItem(Expected expected) { return expected == Expected::same; }

    // One side of a labelled pair, in the dataset's terms.
    struct Input {
        QString title;
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        std::optional<QString> projectID;
        std::optional<QString> sourceTaskName;
        std::optional<QString> instanceDate;
        std::optional<bool> explicitNewInstance;

        bool operator==(const Input&) const = default;
        // The identity facts under `id`: accounts and environments from the text, dates from the
        // explicit instance date or the title, no recipient, not user-edited.
        TaskIdentityFields fields(const QString& id) const;

        static Input fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    struct Sample {
        QString id;
        QString group;
        Expected expected = Expected::uncertain;
        bool labelConfirmed = false;
        Input a;
        Input b;

        bool operator==(const Sample&) const = default;
        static Sample fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    struct Result {
        QString sampleID;
        QString group;
        Expected expected = Expected::uncertain;
        TaskIdentityVerdict actual = TaskIdentityVerdict::uncertain;
        QString basis; // "local" or "model"

        bool operator==(const Result&) const = default;
        static Result fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    // The content of "task-identity-evaluation.json". Every key is required when read; the date is
    // ISO-8601 text without fractional seconds.
    struct Report {
        QString datasetSHA256;
        QString model;
        QString promptVersion;
        QString rulesVersion;
        bool realModel = false;
        bool labelsConfirmed = false;
        QDateTime evaluatedAt;
        QStringList falseMergeIDs;
        QStringList missedMergeIDs;
        QList<Result> results;

        bool operator==(const Report&) const = default;

        // The approval rules; the stored lists of false and missed merges are recomputed, never
        // trusted on their own.
        bool canEnable(MergeScope scope) const;
        bool canEnableNarrowMerge() const { return canEnable(MergeScope::narrow); }
        bool canEnableAutoMerge() const { return canEnable(MergeScope::full); }

        // Throws DecodeError when a key is missing or of another type.
        static Report fromJson(const QJsonObject& object);
        QJsonObject toJson() const;
    };

    class EvaluationError : public std::runtime_error {
    public:
        enum class Kind { judgeFailed };
        explicit EvaluationError(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const EvaluationError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    // Where the application keeps its bundled resources: a folder (on disk or in the Qt resource
    // system) that may hold a default report under the same file name.
    struct Bundle {
        QString folder;
        // The path of "<name>.<extension>" in the folder, when such a file exists.
        std::optional<QString> resourcePath(const QString& name, const QString& extension) const;
        // The application's own resources (":/vesk").
        static Bundle application();
    };

    // The judge: pairs in, one verdict per pair out, in order. May be called from any task.
    using Judge = std::function<QCoro::Task<QList<TaskIdentityVerdict>>(QList<TaskIdentityJudge::JudgePair>)>;

    static inline const QString reportFileName = QStringLiteral("task-identity-evaluation.json");
    static inline const QString currentPromptVersion = QStringLiteral("identity-judge-v1");
    static inline const QString currentRulesVersion = QStringLiteral("task-identity-rules-v1");
    static const QSet<QString>& requiredGroups();
    // The digest of the labelled narrow-scope dataset that approving reports must be made against.
    static const QString narrowDatasetSHA256;
    // No built-in dataset exists for the full scope.
    static inline const std::optional<QString> fullDatasetSHA256 = std::nullopt;

    // True when the report at `reportPath` (or, failing that, the bundle's report of the same name)
    // was made for this model, prompt, rules and dataset and approves `scope`. Without a digest,
    // narrow uses narrowDatasetSHA256 and full is never approved. Never throws; reads the files
    // afresh on every call and never moves or changes them.
    static bool approvedReport(const QString& reportPath, const QString& model, const QString& promptVersion,
                               const QString& rulesVersion, const std::optional<QString>& datasetSHA256,
                               MergeScope scope, const std::optional<Bundle>& bundle);

    // Runs the local rules over the samples and the judge, in batches of at most 12 one after the
    // other, over the pairs the rules leave undecided. Throws EvaluationError(judgeFailed) when the
    // judge throws or answers a batch with another number of verdicts.
    static QCoro::Task<Report> evaluate(QList<Sample> samples, QByteArray data, QString model, QString promptVersion,
                                        QString rulesVersion, bool realModel, Judge judge,
                                        const Clock& clock = systemClock());

    // In results order: samples labelled other than same that ended same, and samples labelled
    // same that did not.
    static QStringList falseMerges(const QList<Result>& results);
    static QStringList missedMerges(const QList<Result>& results);
};

QString toRaw(TaskIdentityEvaluation::MergeScope scope);
std::optional<TaskIdentityEvaluation::MergeScope> mergeScopeFromRaw(const QString& raw);
QString toRaw(TaskIdentityEvaluation::Expected expected);
std::optional<TaskIdentityEvaluation::Expected> evaluationExpectedFromRaw(const QString& raw);

} // namespace vesk
