#include "ui/focus_goals/focus_goals_sheet_model.h"

#include "core/analysis/analysis_manager.h"
#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/base/text_units.h"
#include "core/capture/speech_dictation.h"
#include "core/config/l10n.h"
#include "core/config/write_failure_text.h"
#include "core/goals/focus_goal_store.h"
#include "core/relationships/relationship_memory_store.h"

#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <chrono>

namespace vesk {

namespace {

constexpr auto kToastLifetime = std::chrono::milliseconds(2500);
const QString kTextSuffix = QStringLiteral("|text");
const QString kNoteSuffix = QStringLiteral("|note");

} // namespace

FocusGoalsSheetModel::FocusGoalsSheetModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , store_(*dependencies.goals)
    , analysis_(*dependencies.analysis)
    , dictation_(*dependencies.dictation)
    , relationships_(dependencies.relationships)
    , clock_(dependencies.clock ? *dependencies.clock : systemClock())
    , recordingProject_(std::move(dependencies.recordingProject))
{
    toastTimer_.setSingleShot(true);
    toastTimer_.setInterval(kToastLifetime);
    toastTimer_.setObjectName(QStringLiteral("splitToastTimer"));
    connect(&toastTimer_, &QTimer::timeout, this, [this] { setSplitToast(QString()); });
    connect(&store_, &FocusGoalStore::focusGoalsChanged, this, &FocusGoalsSheetModel::rebuild);
    connect(&store_, &FocusGoalStore::focusGoalsSaved, this, &FocusGoalsSheetModel::saveErrorChanged);
    connect(&analysis_, &AnalysisManager::statusChanged, this, &FocusGoalsSheetModel::analysisChanged);
    // Recomputing needs an active goal, so the button follows the goals too.
    connect(&store_, &FocusGoalStore::focusGoalsChanged, this, &FocusGoalsSheetModel::analysisChanged);
    for (auto signal : {&SpeechDictation::activeTargetChanged, &SpeechDictation::availabilityChanged,
                        &SpeechDictation::errorMessageChanged})
        connect(&dictation_, signal, this, &FocusGoalsSheetModel::dictationChanged);
    // The cards show which of their fields is being dictated into.
    connect(&dictation_, &SpeechDictation::activeTargetChanged, this, &FocusGoalsSheetModel::rebuild);
    rebuild();
}

QString FocusGoalsSheetModel::saveError() const
{
    const std::optional<QString> failure = store_.saveFailure();
    return failure ? writeFailureText(QStringLiteral("目标没有保存：%@"), *failure) : QString();
}

FocusGoalsSheetModel::~FocusGoalsSheetModel()
{
    // A run must not write into this sheet's fields once it is gone.
    dictation_.onUpdate = nullptr;
}

void FocusGoalsSheetModel::rebuild()
{
    const QDateTime now = clock_.now();
    const QString active = dictation_.activeTargetText();
    const QList<FocusGoal> all = store_.focusGoals();
    // The names of the goals' projects, from one reading of the relationship memory.
    QHash<QString, QString> projectNames;
    if (relationships_ && std::any_of(all.begin(), all.end(), [](const FocusGoal& goal) { return goal.projectID.has_value(); })) {
        for (const ProjectRecord& project : relationships_->projects()) {
            if (!projectNames.contains(project.id))
                projectNames.insert(project.id, project.name);
        }
    }
    QVariantList goals;
    for (const FocusGoal& goal : all) {
        QVariantList steps;
        for (const SubGoal& step : goal.subGoals) {
            steps.append(QVariantMap{{QStringLiteral("id"), step.id},
                                     {QStringLiteral("text"), step.text},
                                     {QStringLiteral("isDone"), step.isDone},
                                     {QStringLiteral("observed"), step.origin == SubGoalOrigin::observed}});
        }
        const int stale = goal.daysSinceUpdate(now);
        const auto progress = goal.progressLabel();
        goals.append(QVariantMap{
            {QStringLiteral("id"), goal.id},
            {QStringLiteral("text"), goal.text},
            {QStringLiteral("note"), goal.note},
            {QStringLiteral("isActive"), goal.isActive},
            {QStringLiteral("hasDeadline"), goal.deadline.has_value()},
            {QStringLiteral("deadlineDay"),
             goal.deadline ? goal.deadline->toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) : QString()},
            {QStringLiteral("deadlineLabel"), goal.deadlineLabel(now, true).value_or(QString())},
            {QStringLiteral("isOverdue"), goal.isOverdue(now)},
            {QStringLiteral("projectID"), goal.projectID.value_or(QString())},
            {QStringLiteral("hasProject"), goal.projectID.has_value()},
            {QStringLiteral("projectName"),
             goal.projectID ? projectNames.value(*goal.projectID) : L10n::string(QStringLiteral("待确认"))},
            {QStringLiteral("stateWord"), L10n::string(goal.isActive ? QStringLiteral("启用中") : QStringLiteral("已暂停"))},
            {QStringLiteral("freshness"),
             stale < 7 ? L10n::string(QStringLiteral("已保存")) : L10n::format(QStringLiteral("已 %lld 天未更新"), qint64(stale))},
            {QStringLiteral("isStale"), stale >= 7},
            {QStringLiteral("progressLabel"), progress ? L10n::format(QStringLiteral("子目标 %@"), *progress) : QString()},
            {QStringLiteral("progress"), goal.subGoals.isEmpty() ? 0.0 : double(goal.doneSubGoalCount()) / goal.subGoals.size()},
            {QStringLiteral("steps"), steps},
            {QStringLiteral("textDictating"), active == goal.id + kTextSuffix},
            {QStringLiteral("noteDictating"), active == goal.id + kNoteSuffix},
        });
    }
    if (goals != goals_) {
        goals_ = goals;
        QStringList ids;
        for (const FocusGoal& goal : all)
            ids.append(goal.id);
        goalList_.setRows(ids, goals_);
        emit goalsChanged();
    }
    if (goals_.size() != goalCount_) {
        goalCount_ = int(goals_.size());
        emit goalCountChanged();
    }
}

int FocusGoalsSheetModel::activeGoalCount() const
{
    return int(store_.activeFocusGoals().size());
}

QString FocusGoalsSheetModel::footerStatus() const
{
    const int active = activeGoalCount();
    if (active == 0)
        return L10n::string(QStringLiteral("当前没有启用中的目标，建议只能从屏幕反推意图"));
    return L10n::format(QStringLiteral("%lld 个目标参与建议筛选"), qint64(active));
}

QVariantList FocusGoalsSheetModel::projects() const
{
    QVariantList entries{QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("name"), L10n::string(QStringLiteral("待确认"))}}};
    if (relationships_) {
        for (const ProjectRecord& project : relationships_->projects())
            entries.append(QVariantMap{{QStringLiteral("id"), project.id}, {QStringLiteral("name"), project.name}});
    }
    return entries;
}

bool FocusGoalsSheetModel::isRecomputing() const
{
    return analysis_.isRegeneratingSuggestions();
}

bool FocusGoalsSheetModel::canRecompute() const
{
    return !analysis_.isRegeneratingSuggestions() && !analysis_.isAnalyzing() && activeGoalCount() > 0;
}

bool FocusGoalsSheetModel::isParsing() const
{
    return analysis_.isParsingGoals();
}

void FocusGoalsSheetModel::setBrainDump(const QString& text)
{
    if (text == brainDump_)
        return;
    brainDump_ = text;
    emit brainDumpChanged();
}

bool FocusGoalsSheetModel::canSplit() const
{
    return !text::isBlank(brainDump_);
}

void FocusGoalsSheetModel::setSplitToast(const QString& text)
{
    if (text == splitToast_)
        return;
    splitToast_ = text;
    emit splitToastChanged();
}

QString FocusGoalsSheetModel::dictationTarget() const
{
    return dictation_.activeTargetText();
}

bool FocusGoalsSheetModel::dictationReady() const
{
    return dictation_.availability().kind == SpeechDictation::Availability::Kind::ready;
}

QString FocusGoalsSheetModel::availabilityHint() const
{
    if (const auto error = dictation_.errorMessage())
        return *error;
    const SpeechDictation::Availability availability = dictation_.availability();
    switch (availability.kind) {
    case SpeechDictation::Availability::Kind::ready:
        return availability.onDevice ? L10n::string(QStringLiteral("语音识别在本机完成，音频不外传。"))
                                     : L10n::string(QStringLiteral("这台机器没有中文离线识别模型，语音会由系统的语音识别服务处理。"));
    case SpeechDictation::Availability::Kind::denied:
    case SpeechDictation::Availability::Kind::unsupported:
        return L10n::format(QStringLiteral("语音输入在这台机器上不可用：%@"), L10n::string(availability.message));
    case SpeechDictation::Availability::Kind::unknown:
        break;
    }
    return L10n::string(QStringLiteral("正在检查语音权限…"));
}

QString FocusGoalsSheetModel::availabilityTone() const
{
    if (dictation_.errorMessage())
        return QStringLiteral("danger");
    const auto kind = dictation_.availability().kind;
    return kind == SpeechDictation::Availability::Kind::denied || kind == SpeechDictation::Availability::Kind::unsupported
        ? QStringLiteral("warning")
        : QStringLiteral("muted");
}

void FocusGoalsSheetModel::opened()
{
    setBrainDump(QString());
    toastTimer_.stop();
    setSplitToast(QString());
    if (!recomputeNote_.isEmpty()) {
        recomputeNote_.clear();
        emit recomputeNoteChanged();
    }
    startDetached(dictation_.prepare(), QStringLiteral("FocusGoals"));
}

void FocusGoalsSheetModel::closed()
{
    dictation_.stop();
    store_.pruneEmptyFocusGoals();
}

void FocusGoalsSheetModel::setGoalText(const QString& id, const QString& text)
{
    store_.updateFocusGoal(id, [&](FocusGoal& goal) { goal.text = text; });
}

void FocusGoalsSheetModel::setGoalNote(const QString& id, const QString& note)
{
    store_.updateFocusGoal(id, [&](FocusGoal& goal) { goal.note = note; });
}

void FocusGoalsSheetModel::setGoalActive(const QString& id, bool active)
{
    store_.updateFocusGoal(id, [&](FocusGoal& goal) { goal.isActive = active; });
}

void FocusGoalsSheetModel::setGoalProject(const QString& id, const QString& projectID)
{
    store_.updateFocusGoal(id, [&](FocusGoal& goal) {
        goal.projectID = projectID.isEmpty() ? std::nullopt : std::optional<QString>(projectID);
    });
}

QDateTime FocusGoalsSheetModel::defaultDeadline() const
{
    const QDateTime now = clock_.now().toLocalTime();
    // A calendar day, not 24 hours: on a daylight-saving change tomorrow's midnight is what counts.
    const QDateTime tomorrow = now.date().addDays(1).startOfDay();
    return tomorrow.isValid() ? tomorrow : now;
}

void FocusGoalsSheetModel::addDeadline(const QString& id)
{
    const QDateTime deadline = defaultDeadline();
    store_.updateFocusGoal(id, [&](FocusGoal& goal) { goal.deadline = deadline; });
}

void FocusGoalsSheetModel::setDeadline(const QString& id, const QString& dayText)
{
    const QDate day = QDate::fromString(dayText.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return;
    const QDateTime deadline = day.startOfDay();
    store_.updateFocusGoal(id, [&](FocusGoal& goal) { goal.deadline = deadline; });
}

void FocusGoalsSheetModel::clearDeadline(const QString& id)
{
    store_.updateFocusGoal(id, [](FocusGoal& goal) { goal.deadline.reset(); });
}

void FocusGoalsSheetModel::deleteGoal(const QString& id)
{
    const QString active = dictation_.activeTargetText();
    if (active == id + kTextSuffix || active == id + kNoteSuffix)
        dictation_.stop();
    store_.removeFocusGoal(id);
}

void FocusGoalsSheetModel::toggleStep(const QString& goalId, const QString& stepId)
{
    store_.updateSubGoal(goalId, stepId, [](SubGoal& step) { step.isDone = !step.isDone; });
}

void FocusGoalsSheetModel::setStepText(const QString& goalId, const QString& stepId, const QString& text)
{
    store_.updateSubGoal(goalId, stepId, [&](SubGoal& step) { step.text = text; });
}

void FocusGoalsSheetModel::removeStep(const QString& goalId, const QString& stepId)
{
    store_.removeSubGoal(goalId, stepId);
}

void FocusGoalsSheetModel::addStep(const QString& goalId)
{
    store_.addSubGoal(goalId, QString(), SubGoalOrigin::manual);
}

void FocusGoalsSheetModel::addEmptyGoal()
{
    store_.addFocusGoal(QString(), QString());
}

void FocusGoalsSheetModel::splitBrainDump()
{
    if (dictation_.activeTargetText() == brainDumpTarget)
        dictation_.stop();
    const QString text = brainDump_.trimmed();
    if (text.isEmpty())
        return;
    toastTimer_.stop();
    setSplitToast(QString());
    QPointer<FocusGoalsSheetModel> self(this);
    analysis_.parseGoalsFromText(text, [self, text](std::optional<int> count) {
        if (!self || !count)
            return;
        // Only the text that was split is cleared: what the user wrote meanwhile stays.
        if (self->brainDump_.trimmed() == text)
            self->setBrainDump(QString());
        self->setSplitToast(L10n::format(QStringLiteral("已拆出 %lld 条目标"), qint64(*count)));
        self->toastTimer_.start();
    });
}

void FocusGoalsSheetModel::recompute()
{
    if (!canRecompute())
        return;
    store_.pruneEmptyFocusGoals();
    const std::optional<QString> project = recordingProject_ ? recordingProject_() : std::nullopt;
    analysis_.regenerateSuggestions();
    // Said only for a run that started: a refused one has its own message.
    const QString note = recordingProject_ && analysis_.isRegeneratingSuggestions() ? leftOutNote(project) : QString();
    if (note != recomputeNote_) {
        recomputeNote_ = note;
        emit recomputeNoteChanged();
    }
}

QString FocusGoalsSheetModel::leftOutNote(const std::optional<QString>& project) const
{
    // The synthesis takes the active goals of exactly the recording's project, or those of no
    // project when it has none; the others would otherwise be left out without a word.
    qint64 leftOut = 0;
    for (const FocusGoal& goal : store_.activeFocusGoals()) {
        if (goal.projectID != project)
            ++leftOut;
    }
    if (leftOut == 0)
        return QString();
    if (!project)
        return L10n::format(QStringLiteral("这段录制没有识别出所属项目：%lld 个归属项目的目标没有参与这次重算"), leftOut);
    const std::optional<ProjectRecord> record = relationships_ ? relationships_->project(project) : std::nullopt;
    return L10n::format(QStringLiteral("这段录制属于项目「%1$@」：%2$lld 个不属于它的目标没有参与这次重算"),
                        record ? record->name : *project, leftOut);
}

void FocusGoalsSheetModel::toggleDictation(const QString& target)
{
    if (dictation_.activeTargetText() == target && dictation_.isListening()) {
        dictation_.stop();
        return;
    }
    QString seed;
    std::function<void(const QString&)> apply;
    if (target == brainDumpTarget) {
        seed = brainDump_;
        apply = [this](const QString& text) { setBrainDump(text); };
    } else {
        const QString id = target.section(QLatin1Char('|'), 0, 0);
        const bool note = target.endsWith(kNoteSuffix);
        const QList<FocusGoal> goals = store_.focusGoals();
        const auto goal = std::find_if(goals.cbegin(), goals.cend(), [&](const FocusGoal& g) { return g.id == id; });
        if (goal == goals.cend() || (!note && !target.endsWith(kTextSuffix)))
            return;
        seed = note ? goal->note : goal->text;
        apply = [this, id, note](const QString& text) {
            if (note)
                setGoalNote(id, text);
            else
                setGoalText(id, text);
        };
    }
    // The dictation drops what a stopped run still delivers, so this field's handler only ever
    // receives this run's text.
    dictation_.onUpdate = [apply](const QString& text, bool) { apply(text); };
    startDetached(dictation_.start(target, seed), QStringLiteral("FocusGoals"));
}

void FocusGoalsSheetModel::stopDictation()
{
    dictation_.stop();
}

} // namespace vesk
