#include "core/reconcile/task_relation_classifier.h"

#include "core/base/text_units.h"
#include "core/identity/action_text_rules.h"
#include "core/identity/action_text_similarity.h"
#include "core/identity/action_text_tokens.h"
#include "core/identity/task_identity_rules.h"
#include "core/reconcile/text_order.h"

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

using text::u;

QStringList sortedByScalar(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end(), reconcile::scalarLess);
    return list;
}

} // namespace

QString TaskRelationClassifier::shownTokens(const QStringList& tokens)
{
    return tokens.mid(0, 3).join(u("、"));
}

const QSet<QString>& TaskRelationClassifier::genericCJK()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* word : {"任务", "待办", "确认", "今天", "明天", "后天", "工作", "完成", "处理", "相关",
                                 "问题", "需要", "进行", "一个", "我们", "你的", "建议", "整理", "检查", "更新",
                                 "添加", "创建", "删除", "这个", "那个", "可以", "已经", "还是", "以及", "然后"})
            set.insert(u(word));
        return set;
    }();
    return words;
}

bool TaskRelationClassifier::isHan(const QString& character)
{
    if (character.isEmpty())
        return false;
    for (const QChar unit : character) {
        const char16_t c = unit.unicode();
        if (!((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)))
            return false;
    }
    return true;
}

bool TaskRelationClassifier::writtenWithHan(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar unit) {
        const char16_t c = unit.unicode();
        return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
    });
}

QString TaskRelationClassifier::tokenText(const QString& title, const std::optional<QString>& sourceTaskName)
{
    return title + QLatin1Char(' ') + sourceTaskName.value_or(QString());
}

TaskRelationTokenSet TaskRelationClassifier::tokenSet(const QString& text)
{
    TaskRelationTokenSet set;
    for (const auto& token : ActionTextTokens::latinTokens(text, 3, false, {})) {
        if (!set.latin.contains(token.token))
            set.latin.insert(token.token, token.display);
    }

    QStringList run;
    const auto closeRun = [&] {
        const qsizetype length = run.size();
        for (qsizetype n = 2; n <= std::min<qsizetype>(length, 4); ++n) {
            for (qsizetype start = 0; start + n <= length; ++start) {
                QString window;
                for (qsizetype i = start; i < start + n; ++i)
                    window += run[i];
                if (n == 2) {
                    if (!genericCJK().contains(window))
                        set.hanBigrams.insert(window);
                } else {
                    set.hanLongGrams.insert(window);
                }
            }
        }
        run.clear();
    };
    for (const QString& character : text::graphemes(text)) {
        if (isHan(character))
            run.append(character);
        else
            closeRun();
    }
    closeRun();
    return set;
}

TaskRelationTokenSet TaskRelationClassifier::tokenSet(const TaskIdentityFields& fields)
{
    return tokenSet(tokenText(fields.title, fields.sourceTaskName));
}

QStringList TaskRelationClassifier::sharedTokens(const TaskRelationTokenSet& a, const TaskRelationTokenSet& b)
{
    QSet<QString> latin;
    for (auto it = a.latin.keyBegin(); it != a.latin.keyEnd(); ++it) {
        if (b.latin.contains(*it))
            latin.insert(*it);
    }
    const QSet<QString> longShared = QSet<QString>(a.hanLongGrams).intersect(b.hanLongGrams);
    const QSet<QString> bigramShared = QSet<QString>(a.hanBigrams).intersect(b.hanBigrams);
    if (latin.isEmpty() && longShared.isEmpty() && bigramShared.size() < 2)
        return {};
    return sortedByScalar(latin) + sortedByScalar(longShared) + sortedByScalar(bigramShared);
}

QStringList TaskRelationClassifier::sharedTokens(const TaskIdentityFields& a, const TaskIdentityFields& b)
{
    return sharedTokens(tokenSet(a), tokenSet(b));
}

QStringList TaskRelationClassifier::titleSharedTokens(const TaskIdentityFields& a, const TaskIdentityFields& b)
{
    return sharedTokens(tokenSet(a.title), tokenSet(b.title));
}

bool TaskRelationClassifier::sameContext(const TaskIdentityFields& a, const TaskIdentityFields& b, bool sameWindow,
                                         bool sameSession)
{
    if (sameWindow || sameSession)
        return true;
    const auto projectA = ActionTextSimilarity::dedupNormalized(a.projectID);
    const auto projectB = ActionTextSimilarity::dedupNormalized(b.projectID);
    if (projectA && projectB && *projectA == *projectB)
        return true;
    return SuggestionDuplicateRules::isSameSourceTask(a.sourceTaskName, b.sourceTaskName);
}

TaskRelationAssessment TaskRelationClassifier::classify(const TaskIdentityFields& observation,
                                                        const TaskIdentityFields& candidate, bool sameWindow,
                                                        bool sameSession)
{
    const auto assessment = TaskIdentityRules::assess(observation, candidate);
    if (assessment.isHardConflict())
        return {TaskRelation::different, assessment.reason, {}};
    if (assessment.verdict == TaskIdentityRules::Verdict::same)
        return {TaskRelation::same, u("标题归一化相同，SAME 合并留给后续工单"), {}};
    if (!sameContext(observation, candidate, sameWindow, sameSession))
        return {TaskRelation::different, u("缺少同项目/来源/窗口/会话上下文，不归组"), {}};

    const QStringList tokens = sharedTokens(observation, candidate);
    if (!assessment.deliverableDiffers()) {
        return {TaskRelation::unsure,
                tokens.isEmpty() ? u("交付物差异不足，依据不足") : u("同一工作主题但交付物未明确不同，交给关系判定"), tokens};
    }
    if (!tokens.isEmpty())
        return {TaskRelation::related, u("同项目/来源/窗口/会话且共享实体「") + shownTokens(tokens) + u("」，交付物不同"), tokens};
    return {TaskRelation::unsure, u("没有共享的可识别实体，依据不足"), {}};
}

std::optional<TaskRelationAssessment> TaskRelationClassifier::handledMatch(const TaskObservation& observation,
                                                                           const TaskCatalogItem& candidate,
                                                                           const TaskReconcilerPolicy& policy,
                                                                           bool sameSession)
{
    if (!candidate.isHandled() || candidate.id == observation.id)
        return std::nullopt;
    const TaskIdentityFields a = observation.identityFields();
    const TaskIdentityFields b = candidate.identityFields();
    if (TaskIdentityRules::assess(a, b).isHardConflict())
        return std::nullopt;

    const QString keyA = ActionTextRules::dedupKey(observation.title);
    const QString keyB = ActionTextRules::dedupKey(candidate.title);
    if (keyA.isEmpty() || keyB.isEmpty())
        return std::nullopt;
    if (keyA == keyB)
        return TaskRelationAssessment{TaskRelation::same, u("已处理目标标题归一化相同"), {}};

    const bool context = sameContext(a, b, false, sameSession);
    const double similarity = ActionTextSimilarity::titleSimilarity(observation.title, candidate.title);
    const QStringList shared = sharedTokens(a, b);
    if (context && similarity >= policy.handledTitleSimilarity) {
        const auto percent = static_cast<qint64>(std::trunc(similarity * 100.0));
        return TaskRelationAssessment{TaskRelation::same, u("已处理目标标题高度相似（") + QString::number(percent) + u("%）"),
                                      shared};
    }
    if (context && !shared.isEmpty() && similarity >= policy.handledTokenSimilarity)
        return TaskRelationAssessment{TaskRelation::same, u("已处理目标共享实体且内容一致"), shared};
    if (!shared.isEmpty() && similarity >= policy.suspectSimilarity) {
        return TaskRelationAssessment{TaskRelation::unsure,
                                      u("与已处理目标「") + candidate.title + u("」有共享实体（") + shownTokens(shared) + u("），依据不足"),
                                      shared};
    }
    return std::nullopt;
}

bool TaskRelationClassifier::isSameLiveSession(const std::optional<QString>& sourceKey,
                                               const std::optional<QString>& catalogSourceKey)
{
    if (!sourceKey || !catalogSourceKey)
        return false;
    const auto a = TaskObservationSource::liveSessionID(sourceKey);
    const auto b = TaskObservationSource::liveSessionID(catalogSourceKey);
    return a && b && *a == *b;
}

bool TaskRelationClassifier::isSameLiveSession(const TaskObservationSource& source,
                                               const std::optional<QString>& catalogSourceKey)
{
    if (source.kind != TaskObservationSource::Kind::live || !source.sessionID || source.sessionID->isEmpty())
        return false;
    const auto session = TaskObservationSource::liveSessionID(catalogSourceKey);
    return session && *session == *source.sessionID;
}

bool TaskRelationClassifier::isSameSource(const TaskObservation& observation, const TaskCatalogItem& candidate,
                                          const TaskObservationSource& source)
{
    if (candidate.sourceKey && (*candidate.sourceKey == source.key() || isSameLiveSession(source, candidate.sourceKey)))
        return true;
    return SuggestionDuplicateRules::isSameSourceTask(observation.sourceTaskName, candidate.sourceTaskName);
}

double TaskRelationClassifier::rankingScore(double titleSimilarity, qsizetype sharedTokenCount, bool sharedContext,
                                            bool sameSourceKey)
{
    double score = 100.0 * titleSimilarity + 10.0 * static_cast<double>(sharedTokenCount);
    if (sharedContext)
        score += 20.0;
    if (sameSourceKey)
        score += 40.0;
    return score;
}

bool TaskRelationClassifier::rankingContext(const TaskObservation& observation, const TaskCatalogItem& item,
                                            const std::optional<QString>& sourceKey)
{
    if (isSameLiveSession(sourceKey, item.sourceKey))
        return true;
    const auto projectA = ActionTextSimilarity::dedupNormalized(observation.projectID);
    const auto projectB = ActionTextSimilarity::dedupNormalized(item.projectID);
    if (projectA && projectB && *projectA == *projectB)
        return true;
    return SuggestionDuplicateRules::isSameSourceTask(observation.sourceTaskName, item.sourceTaskName);
}

QList<TaskCatalogItem> TaskRelationClassifier::rankedCandidates(const TaskObservation& observation,
                                                                const TaskCatalogSnapshot& catalog,
                                                                const std::optional<QString>& sourceKey, qint64 limit)
{
    if (limit < 1)
        return {};
    struct Scored {
        double score;
        qsizetype position;
    };
    const TaskRelationTokenSet own = tokenSet(tokenText(observation.title, observation.sourceTaskName));
    QList<Scored> scored;
    for (qsizetype i = 0; i < catalog.items.size(); ++i) {
        const TaskCatalogItem& item = catalog.items[i];
        if (item.id == observation.id)
            continue;
        const double similarity = ActionTextSimilarity::titleSimilarity(observation.title, item.title);
        const qsizetype shared = sharedTokens(own, tokenSet(tokenText(item.title, item.sourceTaskName))).size();
        const bool sameKey = sourceKey && item.sourceKey && *sourceKey == *item.sourceKey;
        scored.append({rankingScore(similarity, shared, rankingContext(observation, item, sourceKey), sameKey), i});
    }
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return reconcile::scalarLess(catalog.items[a.position].id, catalog.items[b.position].id);
    });
    QList<TaskCatalogItem> out;
    for (qsizetype i = 0; i < scored.size() && i < limit; ++i)
        out.append(catalog.items[scored[i].position]);
    return out;
}

std::optional<QStringList> TaskRelationClassifier::sharedLatinName(const QStringList& texts)
{
    if (texts.isEmpty())
        return std::nullopt;
    QList<QList<ActionTextTokens::Token>> tokens;
    for (const QString& text : texts)
        tokens.append(ActionTextTokens::latinTokens(text, 3, false, {}));
    const auto& first = tokens.first();
    if (first.size() < 2)
        return std::nullopt;
    const auto isStop = [](const QString& key) { return key == QLatin1String("chatgpt") || key == QLatin1String("gpt"); };
    const auto holdsAdjacent = [](const QList<ActionTextTokens::Token>& list, const QString& a, const QString& b) {
        for (qsizetype i = 0; i + 1 < list.size(); ++i) {
            if (list[i].token == a && list[i + 1].token == b)
                return true;
        }
        return false;
    };
    for (qsizetype i = 0; i + 1 < first.size(); ++i) {
        const QString& a = first[i].token;
        const QString& b = first[i + 1].token;
        if (isStop(a) || isStop(b))
            continue;
        bool everywhere = true;
        for (qsizetype t = 1; t < tokens.size() && everywhere; ++t)
            everywhere = holdsAdjacent(tokens[t], a, b);
        if (everywhere)
            return QStringList{first[i].display, first[i + 1].display};
    }
    return std::nullopt;
}

} // namespace vesk
