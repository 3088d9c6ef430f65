#pragma once

#include "core/config/api_failure.h"
#include "core/config/api_key_mode.h"
#include "core/episodes/software_knowledge.h"
#include "core/episodes/task_episode.h"
#include "core/execution/agent_discovery.h"
#include "core/planning/task_decomposer.h"
#include "core/planning/task_decomposition_context_resolver.h"
#include "core/planning/work_context_coordinator.h"
#include "core/segmentation/task_segment.h"
#include "core/timeline/timeline_item.h"
#include "ui/kit/keyed_row_list.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <variant>

namespace vesk {

class PlanItemEditorModel;
class TimelineStore;

// Where a decomposition gathers what is already known about a task and asks the model. The
// application wires these to its stores; tests give fakes and a loopback decomposer.
struct DecompositionSources {
    std::function<std::variant<ResolvedAPIKey, APIFailure>()> resolveKey;
    // Records a failed model call and returns the failure to show.
    std::function<APIFailure(const APIFailure&, APIKeyMode)> noteFailure;
    std::function<QList<TaskSegment>(const QString& title, qint64 limit)> relevantHistory;
    std::function<std::optional<TaskEpisode>(const QString& itemId)> episode;
    std::function<QList<SoftwareCapabilityProfile>()> profiles;
    // Reads stored analyses: off the main thread, awaited.
    std::function<QCoro::Task<std::optional<TaskDecompositionContext>>(TimelineItem, std::optional<TaskEpisode>)>
        resolveContext;
    // A fresh discovery's installed tools.
    std::function<QList<AgentTarget>()> installedTargets;
    std::function<QCoro::Task<QList<ExternalToolWorkContext>>(std::optional<TaskDecompositionContext>, QList<AgentTarget>)>
        externalContext;
    std::function<QCoro::Task<QList<SuggestedSubTask>>(TaskDecompositionRequest, QString apiKey)> decompose;
};

// What one decomposition gathered and got back.
struct DecompositionOutcome {
    QList<SuggestedSubTask> steps;
    std::optional<TaskDecompositionContext> context;
    qsizetype externalContextCount = 0;
};

// AI decomposition of a plan item, in two places. In the item editor: "AI 拆解" gathers the task's
// context, asks the model and opens the preview sheet, where the user ticks and renames the
// proposals; confirming puts the ticked ones into the editor's working list in place of the open
// AI sub-steps (saved with the editor). The preview lives only as long as that opening of the
// editor: it closes with the editor, and a run that ends after the editor closed opens none. On
// the plan's task card: the steps go straight into the plan in place of the open AI sub-steps,
// with a notice that says what they rest on, or a failure banner with retry, copy and close. One
// decomposition at a time per place. Main thread; the editor and the store must outlive it.
class DecompositionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates its decomposition")
    // Editor.
    Q_PROPERTY(bool isDecomposing READ isDecomposing NOTIFY editorStateChanged)
    Q_PROPERTY(QString decomposeError READ decomposeError NOTIFY editorStateChanged)
    Q_PROPERTY(QString contextSummary READ contextSummary NOTIFY editorStateChanged)
    Q_PROPERTY(bool showSheet READ showSheet NOTIFY editorStateChanged)
    // Preview rows, each {title, description, isSelected}, changed in place: a row's title field
    // keeps the keys while the user renames it.
    Q_PROPERTY(vesk::KeyedRowList* suggestionList READ suggestionList CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY suggestionsChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY suggestionsChanged)
    // Task card.
    Q_PROPERTY(QString decomposingItemId READ decomposingItemId NOTIFY cardStateChanged)
    Q_PROPERTY(QString failureItemId READ failureItemId NOTIFY cardStateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY cardStateChanged)
    Q_PROPERTY(bool failureIsRetriable READ failureIsRetriable NOTIFY cardStateChanged)
    Q_PROPERTY(QString noticeItemId READ noticeItemId NOTIFY cardStateChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY cardStateChanged)

public:
    static constexpr qint64 historyLimit = 5;
    static constexpr qsizetype contextCharacters = 3200;
    static constexpr qsizetype shownFramesCap = 6;

    DecompositionModel(DecompositionSources sources, PlanItemEditorModel* editor, TimelineStore* timeline,
                       QObject* parent = nullptr);

    // Gathers the item's context and asks the decomposer. Throws what the decomposer throws.
    static QCoro::Task<DecompositionOutcome> run(DecompositionSources sources, TimelineItem item, QString apiKey);
    // The texts of past steps that are not blank, untrimmed, segment by segment.
    static QStringList historicalSteps(const QList<TaskSegment>& segments);
    // The editor's summary line.
    static QString summaryLine(const std::optional<TaskDecompositionContext>& context, qsizetype externalCount);
    // The card's notice after `stepCount` steps were stored.
    static QString noticeLine(const std::optional<TaskDecompositionContext>& context, qsizetype externalCount,
                              qsizetype stepCount);
    // New open AI sub-steps made from the proposals, in order.
    static QList<SubTask> subTasks(const QList<SuggestedSubTask>& proposals);
    // `current` without its open AI sub-steps, then `added`.
    static QList<SubTask> replacingOpenAISteps(const QList<SubTask>& current, const QList<SubTask>& added);

    bool isDecomposing() const { return isDecomposing_; }
    QString decomposeError() const { return decomposeError_; }
    QString contextSummary() const { return contextSummary_; }
    bool showSheet() const { return showSheet_; }
    const QList<SuggestedSubTask>& suggestions() const { return suggestions_; }
    QVariantList suggestionRows() const;
    KeyedRowList* suggestionList() { return &suggestionList_; }
    int selectedCount() const;
    QString confirmTitle() const;

    QString decomposingItemId() const { return decomposingItemId_.value_or(QString()); }
    QString failureItemId() const { return failure_ ? failureItemId_ : QString(); }
    QString failureMessage() const { return failure_ ? failure_->userMessage() : QString(); }
    bool failureIsRetriable() const { return failure_ && failure_->isRetriable(); }
    const std::optional<APIFailure>& failure() const { return failure_; }
    QString noticeItemId() const { return notice_ ? notice_->first : QString(); }
    QString noticeText() const { return notice_ ? notice_->second : QString(); }

    // Editor: "AI 拆解" on the item as the user is editing it (PlanItemEditorModel::itemAsTyped).
    Q_INVOKABLE void startDecompose();
    // Preview sheet.
    Q_INVOKABLE void toggleSuggestion(int index);
    Q_INVOKABLE void setSuggestionTitle(int index, const QString& title);
    Q_INVOKABLE void cancelSheet();
    Q_INVOKABLE void confirmSheet();

    // Task card: "AI 拆解" and the banner's "重试" on a plan item by its id.
    Q_INVOKABLE void decomposeItem(const QString& itemId);
    // The banner's "复制详情" (the technical detail, never the message) and "关闭".
    Q_INVOKABLE void copyFailureDetail() const;
    Q_INVOKABLE void closeFailure();
    // Leaving the plan: a new start is possible; a run in flight still lands.
    void forgetRunningItem();

signals:
    void editorStateChanged();
    void suggestionsChanged();
    void cardStateChanged();
    // A run ended (either place); for tests and views that wait on it.
    void finished();

private:
    QCoro::Task<void> runEditor(TimelineItem item, ResolvedAPIKey key);
    QCoro::Task<void> runCard(TimelineItem item, ResolvedAPIKey key);
    // Puts the proposals into the preview's rows and says so.
    void publishSuggestions();

    DecompositionSources sources_;
    QPointer<PlanItemEditorModel> editor_;
    TimelineStore* timeline_;

    bool isDecomposing_ = false;
    QString decomposeError_;
    QString contextSummary_;
    bool showSheet_ = false;
    QList<SuggestedSubTask> suggestions_;
    KeyedRowList suggestionList_;
    // Counts the editor's openings and closings: a run lands only in the opening it started in.
    quint64 editorSession_ = 0;

    std::optional<QString> decomposingItemId_;
    std::optional<APIFailure> failure_;
    QString failureItemId_;
    std::optional<std::pair<QString, QString>> notice_; // item id, text
};

} // namespace vesk
