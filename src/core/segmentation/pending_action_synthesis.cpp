// The synthesis half of PendingActionGenerator: the model's session synthesis turned into cards.

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/segmentation/pending_action_filter.h"
#include "core/segmentation/pending_action_generator.h"

#include <algorithm>

namespace vesk {

namespace {

const QString synthesisLogTag = QStringLiteral("PendingAction");

bool isPunctuation(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// Trims white space, line breaks and punctuation at both ends, by code point.
QString trimmedOfPunctuation(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    const auto drop = [](uint c) { return QChar::isSpace(char32_t(c)) || isPunctuation(char32_t(c)); };
    qsizetype begin = 0;
    qsizetype end = codePoints.size();
    while (begin < end && drop(codePoints[begin]))
        ++begin;
    while (end > begin && drop(codePoints[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + begin), end - begin);
}

ActionType mappedType(const QString& type)
{
    if (type == QLatin1String("communication"))
        return ActionType::communication;
    if (type == QLatin1String("documentation"))
        return ActionType::documentation;
    if (type == QLatin1String("attention"))
        return ActionType::attention;
    if (type == QLatin1String("meeting"))
        return ActionType::meeting;
    return ActionType::action;
}

// The model's source task snapped to a real task name: equal, or the first name that contains it
// or is contained in it; absent otherwise (with a console line).
std::optional<QString> resolveSourceTask(const std::optional<QString>& source, const QStringList& validNames)
{
    if (!source)
        return std::nullopt;
    const QString trimmedSource = text::trimmed(*source);
    if (trimmedSource.isEmpty())
        return std::nullopt;
    if (validNames.contains(trimmedSource))
        return trimmedSource;
    for (const auto& name : validNames) {
        if (name.contains(trimmedSource) || trimmedSource.contains(name))
            return name;
    }
    logLine(synthesisLogTag, QStringLiteral("sourceTask 未命中真实任务，置空: ") + trimmedSource);
    return std::nullopt;
}

} // namespace

RelationshipAction PendingActionGenerator::relationshipAction(const QString& title)
{
    static const std::pair<const char16_t*, RelationshipAction> keywords[] = {
        {u"汇报", RelationshipAction::report}, {u"同步", RelationshipAction::report},
        {u"邀请", RelationshipAction::invite}, {u"预约", RelationshipAction::invite},
        {u"回复", RelationshipAction::reply},  {u"通知", RelationshipAction::notify},
        {u"告知", RelationshipAction::notify}, {u"对齐", RelationshipAction::align},
    };
    for (const auto& [word, action] : keywords) {
        if (title.contains(QStringView(word)))
            return action;
    }
    return RelationshipAction::send;
}

QString PendingActionGenerator::removingRecipient(const QString& name, const QString& title)
{
    QString result = title;
    for (const char16_t* lead : {u"向", u"给", u"通知", u"回复", u"邀请", u"与"})
        result.remove(QString::fromUtf16(lead) + name);
    result = trimmedOfPunctuation(result);
    if (text::graphemeCount(result) >= 5)
        return result;
    return QStringLiteral("整理相关事项并确认收件人");
}

std::optional<QStringList> PendingActionGenerator::normalizedList(const std::optional<QStringList>& list)
{
    if (!list)
        return std::nullopt;
    QStringList cleaned;
    for (const auto& item : *list) {
        const QString trimmedItem = text::trimmed(item);
        if (text::graphemeCount(trimmedItem) >= 2)
            cleaned.append(trimmedItem);
    }
    if (cleaned.isEmpty())
        return std::nullopt;
    return cleaned;
}

PendingActionGenerator::SynthesisResult PendingActionGenerator::buildSynthesisResult(
    const VLMClient::SessionSynthesis& synthesis, const QList<FrameAnalysis>& /*frameAnalyses*/,
    const QList<TaskSegment>& tasks, const std::optional<QString>& projectID,
    const RelationshipContext* relationshipMemory, const SuggestionTextRules& rules)
{
    QStringList validNames;
    for (const auto& task : tasks) {
        const QString name = text::trimmed(task.taskName);
        if (!name.isEmpty())
            validNames.append(name);
    }

    QList<PendingAction> cards;
    for (const auto& suggestion : synthesis.suggestions) {
        QString title = text::trimmed(suggestion.title);
        if (text::graphemeCount(title) < 5 || title.startsWith(QLatin1Char('{')) || title.startsWith(QLatin1Char('[')))
            continue;

        const std::optional<QString> sourceTask = resolveSourceTask(suggestion.sourceTask, validNames);

        std::optional<QString> project = projectID;
        if (sourceTask && relationshipMemory) {
            const auto segment = std::find_if(tasks.begin(), tasks.end(), [&](const TaskSegment& task) {
                return task.taskName == *sourceTask || task.taskName.contains(*sourceTask)
                    || sourceTask->contains(task.taskName);
            });
            if (segment != tasks.end()) {
                if (auto found = relationshipMemory->projectID(segment->taskName + QLatin1Char(' ') + segment->description))
                    project = std::move(found);
            }
        }

        std::optional<QString> candidate;
        const QString namedRecipient = text::trimmed(suggestion.recipientName.value_or(QString()));
        if (!namedRecipient.isEmpty())
            candidate = namedRecipient;
        else if (relationshipMemory)
            candidate = relationshipMemory->personName(title + QLatin1Char(' ') + suggestion.detail.value_or(QString()));

        std::optional<QString> recipientName;
        std::optional<QString> recipientReason;
        if (candidate && relationshipMemory) {
            const RelationshipAction action = relationshipActionFromRaw(suggestion.recipientAction.value_or(QString()))
                                                  .value_or(relationshipAction(title));
            const RecipientPolicyDecision decision = relationshipMemory->evaluateRecipient(*candidate, project, action);
            switch (decision.kind) {
            case RecipientPolicyDecision::Kind::allowed:
                recipientName = candidate;
                recipientReason = decision.reason;
                break;
            case RecipientPolicyDecision::Kind::removeRecipient:
            case RecipientPolicyDecision::Kind::needsConfirmation:
                title = removingRecipient(*candidate, title);
                recipientReason = decision.reason;
                break;
            case RecipientPolicyDecision::Kind::reject:
                logLine(synthesisLogTag, QStringLiteral("收件人门禁拒绝建议：") + title + QStringLiteral(" · ") + decision.reason);
                continue;
            }
        } else if (candidate) {
            recipientName = candidate; // no relationship memory to check against
        }

        PendingAction card;
        card.id = newUUIDString();
        card.title = title;
        card.actionType = mappedType(suggestion.type);
        card.priority = std::clamp<qint64>(suggestion.priority, 1, 3);
        card.sourceTaskName = sourceTask;
        card.detail = suggestion.detail;
        card.deliverable = suggestion.deliverable;
        card.confidence = suggestion.confidence;
        card.projectID = project;
        card.recipientName = recipientName;
        card.recipientReason = recipientReason;
        card.acceptanceCriteria = normalizedList(suggestion.acceptanceCriteria);
        card.confirmationNotes = normalizedList(suggestion.confirmationNotes);
        cards.append(std::move(card));
    }

    SynthesisResult result;
    result.synthesisSucceeded = true;
    if (!synthesis.narrative.isEmpty())
        result.narrative = synthesis.narrative;
    if (!synthesis.coreGoal.isEmpty())
        result.coreGoal = synthesis.coreGoal;
    result.goalProgress = synthesis.goalProgress.value_or(QList<VLMClient::GoalProgressUpdate>{});
    result.suggestionCount = synthesis.suggestions.size();
    result.filteredCount = result.suggestionCount;

    if (cards.isEmpty()) {
        logLine(synthesisLogTag, QStringLiteral("VLM 本次未给出建议，按「宁可不给」处理（不用启发式凑数）"));
        return result;
    }
    QList<PendingAction> kept = PendingActionFilter::applyLogging(cards, QStringLiteral("synthesis"), rules);
    if (kept.isEmpty()) {
        logLine(synthesisLogTag, QStringLiteral("建议全部未通过过滤（自指/重复/低可信度），本次不给建议"));
        return result;
    }
    if (kept.size() > maxCards)
        kept.resize(maxCards);
    result.actions = std::move(kept);
    result.filteredCount = result.suggestionCount - result.actions.size();
    return result;
}

} // namespace vesk
