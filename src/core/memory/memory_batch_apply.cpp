// The batch write of the memory store: validation on a working copy, the block totals, the net
// difference with its journal effect and change lines, all in one transaction.
#include "core/memory/memory_store.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace vesk {

namespace {

const QString memHostilePlaceholder = QString::fromUtf8("（已屏蔽的可疑条目）");

// A half of a surrogate pair has no UTF-8 form: stored, it would come back as "?".
QString unpairedSurrogateReason()
{
    return text::u("content 里有无法保存的残缺字符（不成对的 UTF-16 代理项），请去掉或改正后再写");
}

// The text as a key for exact duplicates: NFKC, white-space runs as one space, ends trimmed; the
// letter case is kept.
QString memDuplicateKey(const QString& text)
{
    QString normalised = text;
    UErrorCode status = U_ZERO_ERROR;
    if (const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status); U_SUCCESS(status) && nfkc) {
        const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        const icu::UnicodeString result = nfkc->normalize(source, status);
        if (U_SUCCESS(status))
            normalised = QString(reinterpret_cast<const QChar*>(result.getBuffer()), result.length());
    }
    return normalised.simplified();
}

QString memShortDisplay(const QString& text)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text::graphemeCount(flat) > 40)
        return text::graphemePrefix(flat, 40) + QString::fromUtf8("…");
    return flat;
}

int memUsageOf(const QList<MemoryEntry>& entries, MemoryBlock block)
{
    QStringList texts;
    for (const MemoryEntry& entry : entries) {
        if (entry.block == block)
            texts.append(entry.text);
    }
    return MemoryLimits::usage(texts);
}

qsizetype memCountOf(const QList<MemoryEntry>& entries, MemoryBlock block)
{
    return std::count_if(entries.cbegin(), entries.cend(), [block](const MemoryEntry& e) { return e.block == block; });
}

struct memNetChange {
    OperationChange change;
    QString line;
};

// The working copy one batch is validated on; lives for one apply.
struct MemoryApplyWorkspace {
    QList<MemoryEntry> entries;
    QStringList notices;
    QSet<MemoryBlock> touchedBlocks;
    QList<QUuid> touchedIDs;
    int added = 0;

    void touch(const MemoryEntry& entry)
    {
        touchedBlocks.insert(entry.block);
        if (!touchedIDs.contains(entry.id))
            touchedIDs.append(entry.id);
    }

    std::variant<qsizetype, MemoryRejection> locate(const MemoryOperation& operation) const
    {
        using Kind = MemoryRejection::Kind;
        if (operation.entryID) {
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (entries[i].id == *operation.entryID)
                    return i;
            }
            return MemoryRejection{Kind::notFound, std::nullopt, text::u("这条记忆已经不存在（可能刚被删除或撤销）")};
        }
        const QString match = operation.match ? text::trimmed(*operation.match) : QString();
        if (match.isEmpty())
            return MemoryRejection{Kind::invalid, std::nullopt,
                                   toRaw(operation.action) + text::u(" 需要 match：能唯一定位那一条的原文片段")};
        // Raw, case-sensitive substring; canonically equivalent sequences count as equal.
        const QString composedMatch = match.normalized(QString::NormalizationForm_C);
        QList<qsizetype> candidates;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const MemoryEntry& entry = entries[i];
            if (operation.block && entry.block != *operation.block)
                continue;
            if (entry.text.contains(match) || entry.text.normalized(QString::NormalizationForm_C).contains(composedMatch))
                candidates.append(i);
        }
        if (candidates.isEmpty())
            return MemoryRejection{Kind::notFound, std::nullopt,
                                   text::u("没有条目包含「") + match + text::u("」；请对照下面的当前条目重新写 match")};
        if (candidates.size() == 1)
            return candidates.first();
        QStringList listed;
        for (const qsizetype index : candidates)
            listed.append(text::u("「") + memShortDisplay(entries[index].text) + text::u("」"));
        return MemoryRejection{Kind::ambiguous, std::nullopt,
                               text::u("有 ") + QString::number(candidates.size()) + text::u(" 条都包含「") + match
                                   + text::u("」：") + listed.join(text::u("、")) + text::u("。请用更长、更具体的片段")};
    }

    std::optional<MemoryRejection> run(const MemoryBatch& batch, const QSet<MemorySource>& allowedSources,
                                       const DerivableFactPolicy& policy, const MemoryContentScreening& screening,
                                       const QDateTime& now)
    {
        using Kind = MemoryRejection::Kind;
        if (batch.operations.isEmpty())
            return MemoryRejection{Kind::invalid, std::nullopt, text::u("没有给出任何动作")};
        if (batch.operations.size() > MemoryLimits::maxOperationsPerBatch)
            return MemoryRejection{Kind::invalid, std::nullopt,
                                   text::u("一次最多 ") + QString::number(MemoryLimits::maxOperationsPerBatch)
                                       + text::u(" 个动作，请分批")};
        const bool single = batch.operations.size() == 1;
        for (qsizetype position = 0; position < batch.operations.size(); ++position) {
            const std::optional<int> index = single ? std::nullopt : std::optional<int>(int(position) + 1);
            auto refuse = [index](Kind kind, QString reason) { return MemoryRejection{kind, index, std::move(reason)}; };
            const MemoryOperation& operation = batch.operations[position];

            if (operation.action == MemoryAction::add) {
                if (!operation.block)
                    return refuse(Kind::invalid, text::u("add 需要指定 block（profile 或 notes）"));
                const MemoryBlock block = *operation.block;
                const MemorySource source = operation.source.value_or(batch.defaultSource);
                if (!allowedSources.contains(source))
                    return refuse(Kind::sourceNotAllowed,
                                  text::u("来源「") + displayName(source) + text::u("」在这里不能写入记忆"));
                const QString text = operation.text ? text::trimmed(*operation.text) : QString();
                if (text.isEmpty())
                    return refuse(Kind::invalid, text::u("content 不能为空"));
                if (!text.isValidUtf16())
                    return refuse(Kind::invalid, unpairedSurrogateReason());
                if (const MemoryScreeningVerdict verdict = screening.screen(text, block, source); verdict.rejection)
                    return refuse(Kind::screening, *verdict.rejection);
                if (std::optional<QString> violation = MemoryTimeFactRule::violation(text, policy, source))
                    return refuse(Kind::derivableFact, *violation);
                const QString key = memDuplicateKey(text);
                const auto duplicate = std::find_if(entries.cbegin(), entries.cend(), [&](const MemoryEntry& e) {
                    return e.block == block && memDuplicateKey(e.text) == key;
                });
                if (duplicate != entries.cend()) {
                    notices.append(text::u("「") + memShortDisplay(duplicate->text) + text::u("」已在") + displayName(block)
                                   + text::u("里，没有重复添加"));
                    continue;
                }
                const QDateTime created = now.addMSecs(added);
                entries.append(MemoryEntry::make(QUuid::createUuid(), block, text, source, created));
                ++added;
                touch(entries.last());
                continue;
            }

            const std::variant<qsizetype, MemoryRejection> located = locate(operation);
            if (const auto* rejection = std::get_if<MemoryRejection>(&located))
                return refuse(rejection->kind, rejection->reason);
            const qsizetype target = std::get<qsizetype>(located);

            if (operation.action == MemoryAction::remove) {
                touch(entries[target]);
                entries.removeAt(target);
                continue;
            }

            MemoryEntry& entry = entries[target];
            const MemorySource source = operation.source.value_or(entry.source);
            if (!allowedSources.contains(source))
                return refuse(Kind::sourceNotAllowed,
                              text::u("来源「") + displayName(source) + text::u("」在这里不能写入记忆"));
            const QString text = operation.text ? text::trimmed(*operation.text) : QString();
            if (text.isEmpty())
                return refuse(Kind::invalid, text::u("content 不能为空"));
            if (!text.isValidUtf16())
                return refuse(Kind::invalid, unpairedSurrogateReason());
            if (const MemoryScreeningVerdict verdict = screening.screen(text, entry.block, source); verdict.rejection)
                return refuse(Kind::screening, *verdict.rejection);
            if (std::optional<QString> violation = MemoryTimeFactRule::violation(text, policy, source))
                return refuse(Kind::derivableFact, *violation);
            const QString key = memDuplicateKey(text);
            const bool duplicatesAnother = std::any_of(entries.cbegin(), entries.cend(), [&](const MemoryEntry& e) {
                return e.id != entry.id && e.block == entry.block && memDuplicateKey(e.text) == key;
            });
            if (duplicatesAnother)
                return refuse(Kind::invalid, text::u("替换后会和") + displayName(entry.block)
                                                 + text::u("里已有的另一条完全重复；要合并请 remove 掉其中一条"));
            if (memDuplicateKey(entry.text) == key && source == entry.source)
                continue;
            entry.text = text;
            entry.source = source;
            entry.updatedAt = now;
            touch(entry);
        }
        return std::nullopt;
    }

    std::optional<MemoryRejection> checkTotals(const QList<MemoryEntry>& before) const
    {
        for (const MemoryBlock block : allMemoryBlocks) {
            if (!touchedBlocks.contains(block))
                continue;
            const qsizetype countBefore = memCountOf(before, block);
            if (memCountOf(entries, block) == 0 && countBefore >= 2)
                return MemoryRejection{MemoryRejection::Kind::wouldEmptyBlock, std::nullopt,
                                       text::u("不允许一次清空整个「") + displayName(block) + text::u("」（现有 ")
                                           + QString::number(countBefore)
                                           + text::u(" 条）。要精简请保留有用的部分；用户要全部清掉请到设置页操作")};
            const int usedAfter = memUsageOf(entries, block);
            if (usedAfter > MemoryLimits::limit(block) && usedAfter > memUsageOf(before, block))
                return MemoryRejection{MemoryRejection::Kind::overLimit, std::nullopt,
                                       text::u("写入后「") + displayName(block) + text::u("」会占 ")
                                           + QString::number(usedAfter) + QLatin1Char('/')
                                           + QString::number(MemoryLimits::limit(block))
                                           + text::u(" 字，超出上限。请先在同一次 operations 里合并或精简旧条目（replace / "
                                                     "remove），再写入新内容")};
        }
        return std::nullopt;
    }

    QList<memNetChange> netChanges(const QList<MemoryEntry>& before, const QSet<QUuid>& hostile) const
    {
        auto find = [](const QList<MemoryEntry>& list, const QUuid& id) -> const MemoryEntry* {
            for (const MemoryEntry& entry : list) {
                if (entry.id == id)
                    return &entry;
            }
            return nullptr;
        };
        QList<memNetChange> changes;
        for (const QUuid& id : touchedIDs) {
            const MemoryEntry* old = find(before, id);
            const MemoryEntry* now = find(entries, id);
            const OperationObjectRef object{MemoryEntry::objectKind, uuidString(id)};
            const std::optional<OperationChange> change =
                OperationChange::diff(object, old ? OperationState{true, old->operationFields()} : OperationState::absent(),
                                      now ? OperationState{true, now->operationFields()} : OperationState::absent());
            if (!change)
                continue;
            const bool masked = hostile.contains(id);
            auto shown = [masked](const MemoryEntry& entry) { return masked ? memHostilePlaceholder : memShortDisplay(entry.text); };
            const QString blockName = displayName((now ? now : old)->block);
            QString line;
            if (!old)
                line = blockName + text::u(" 新增「") + memShortDisplay(now->text) + text::u("」");
            else if (!now)
                line = blockName + text::u(" 删除「") + shown(*old) + text::u("」");
            else
                line = blockName + text::u(" 「") + shown(*old) + text::u("」→「") + shown(*now) + text::u("」");
            changes.append(memNetChange{*change, line});
        }
        return changes;
    }
};

QString memEffectTitle(const QList<memNetChange>& changes, const QSet<QUuid>& hostile)
{
    const qsizetype n = changes.size();
    if (n == 0)
        return text::u("记忆");
    const QString suffix = n == 1 ? QString() : text::u(" 等 ") + QString::number(n) + text::u(" 处");
    const OperationChange& first = changes.first().change;
    const std::optional<QUuid> firstID = uuidFromString(first.object.id);
    if (firstID && hostile.contains(*firstID))
        return text::u("已屏蔽的可疑条目") + suffix;
    std::optional<QString> base = first.after.fields.value(QStringLiteral("text")).stringValue();
    if (!base)
        base = first.before.fields.value(QStringLiteral("text")).stringValue();
    QString title = base.value_or(text::u("记忆"));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text::graphemeCount(title) >= 25)
        title = text::graphemePrefix(title, 24) + QString::fromUtf8("…");
    return title + suffix;
}

// The verdicts of one apply, kept for the texts that come up again: the stored entries are judged
// for the hostile set and again for the result, and an added text appears in the result too.
class MemScreeningMemo : public MemoryContentScreening {
public:
    explicit MemScreeningMemo(std::shared_ptr<const MemoryContentScreening> inner)
        : inner_(std::move(inner))
    {
    }
    MemoryScreeningVerdict screen(const QString& text, std::optional<MemoryBlock> block,
                                  MemorySource source) const override
    {
        const QString key = (block ? toRaw(*block) : QString()) + QChar(0x1F) + toRaw(source) + QChar(0x1F) + text;
        if (const auto known = verdicts_.constFind(key); known != verdicts_.constEnd())
            return *known;
        const MemoryScreeningVerdict verdict = inner_->screen(text, block, source);
        verdicts_.insert(key, verdict);
        return verdict;
    }
    const MemoryContentScreening* inner() const { return inner_.get(); }

private:
    std::shared_ptr<const MemoryContentScreening> inner_;
    mutable QHash<QString, MemoryScreeningVerdict> verdicts_;
};

void memSplitInto(MemoryApplyResult& result, const QList<MemoryEntry>& entries)
{
    result.profile = {MemoryBlock::profile, {}};
    result.notes = {MemoryBlock::notes, {}};
    for (const MemoryEntry& entry : entries)
        (entry.block == MemoryBlock::profile ? result.profile : result.notes).entries.append(entry);
}

} // namespace

MemoryApplyResult MemoryStore::apply(const MemoryBatch& batch, const QSet<MemorySource>& allowedSources,
                                     const DerivableFactPolicy& derivableFacts)
{
    const MemScreeningMemo judge(screening());
    const QDateTime now = clockNow();
    // The result's blocks are tagged with the screener in force then: the same one, remembered,
    // unless it was replaced meanwhile.
    std::shared_ptr<const MemoryContentScreening> replaced;
    auto current = [&]() -> const MemoryContentScreening& {
        replaced = screening();
        return replaced.get() == judge.inner() ? static_cast<const MemoryContentScreening&>(judge) : *replaced;
    };
    try {
        return database_->transaction([&](AgentSQLSession& session) {
            const QList<MemoryEntry> before = loadEntries(session);
            MemoryApplyResult result;
            MemoryApplyWorkspace workspace{before, {}, {}, {}, 0};

            std::optional<MemoryRejection> rejection =
                workspace.run(batch, allowedSources, derivableFacts, judge, now);
            if (!rejection)
                rejection = workspace.checkTotals(before);
            if (rejection) {
                result.status = MemoryApplyResult::Status::rejected;
                result.rejection = rejection;
                memSplitInto(result, tagged(before, current()));
                return result;
            }

            QSet<QUuid> hostile;
            for (const MemoryEntry& entry : tagged(before, judge)) {
                if (entry.isBlocked())
                    hostile.insert(entry.id);
            }
            const QList<memNetChange> changes = workspace.netChanges(before, hostile);
            result.notices = workspace.notices;
            if (changes.isEmpty()) {
                result.status = MemoryApplyResult::Status::unchanged;
                memSplitInto(result, tagged(before, current()));
                return result;
            }

            persist(workspace.entries, before, session);
            const bool removes = std::any_of(changes.cbegin(), changes.cend(),
                                             [](const memNetChange& change) { return !change.change.after.exists; });
            if (removes) {
                // Sessions frozen without an entry list cannot drop the removed entry from their
                // text, so they lose the text instead of showing removed memory.
                session.execute(QStringLiteral("UPDATE memory_session_snapshots SET body = '' WHERE frozen IS NULL"));
                dropUnfilterableSnapshots();
            }

            result.status = MemoryApplyResult::Status::updated;
            OperationEffect effect{QStringLiteral("memory"), memEffectTitle(changes, hostile), {}};
            for (const memNetChange& change : changes) {
                result.changeLines.append(change.line);
                effect.changes.append(change.change);
            }
            result.effect = effect;
            memSplitInto(result, tagged(workspace.entries, current()));
            return result;
        });
    } catch (const std::exception& error) {
        MemoryApplyResult failed;
        failed.status = MemoryApplyResult::Status::rejected;
        failed.rejection = MemoryRejection{MemoryRejection::Kind::storage, std::nullopt, memoryWriteFailure(error)};
        memSplitInto(failed, entries());
        return failed;
    }
}

} // namespace vesk
