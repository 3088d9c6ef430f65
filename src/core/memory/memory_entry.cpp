#include "core/memory/memory_entry.h"

#include "core/base/enum_names.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"

namespace vesk {

namespace {

const char* const memBlockNames[] = {"profile", "notes"};
const char* const memSourceNames[] = {"screen", "conversation", "inferred"};
const char* const memActionNames[] = {"add", "replace", "remove"};
const char* const memRejectionKindNames[] = {"invalid",         "notFound",         "ambiguous",
                                          "overLimit",       "wouldEmptyBlock",  "derivableFact",
                                          "sourceNotAllowed", "screening",       "storage"};
const char* const memStatusNames[] = {"updated", "unchanged", "rejected"};

} // namespace

QString toRaw(MemoryBlock block)
{
    return enums::rawName(memBlockNames, block);
}

std::optional<MemoryBlock> memoryBlockFromRaw(const QString& raw)
{
    return enums::fromRawName<MemoryBlock>(memBlockNames, raw);
}

QString displayName(MemoryBlock block)
{
    return block == MemoryBlock::profile ? text::u("用户档案") : text::u("工作笔记");
}

int characterLimit(MemoryBlock block)
{
    return block == MemoryBlock::profile ? MemoryLimits::profile : MemoryLimits::notes;
}

QString toRaw(MemorySource source)
{
    return enums::rawName(memSourceNames, source);
}

std::optional<MemorySource> memorySourceFromRaw(const QString& raw)
{
    return enums::fromRawName<MemorySource>(memSourceNames, raw);
}

QString displayName(MemorySource source)
{
    switch (source) {
    case MemorySource::screen:
        return text::u("屏幕");
    case MemorySource::conversation:
        return text::u("对话");
    case MemorySource::inferred:
        return text::u("推断");
    }
    return {};
}

QSet<MemorySource> conversationWritableSources()
{
    return {MemorySource::conversation, MemorySource::inferred};
}

QString toRaw(MemoryAction action)
{
    return enums::rawName(memActionNames, action);
}

std::optional<MemoryAction> memoryActionFromRaw(const QString& raw)
{
    return enums::fromRawName<MemoryAction>(memActionNames, raw);
}

QString toRaw(MemoryRejection::Kind kind)
{
    return enums::rawName(memRejectionKindNames, kind);
}

QString toRaw(MemoryApplyResult::Status status)
{
    return enums::rawName(memStatusNames, status);
}

int MemoryLimits::usage(const QStringList& texts)
{
    if (texts.isEmpty())
        return 0;
    qsizetype total = texts.size() - 1;
    for (const QString& text : texts)
        total += text::graphemeCount(text);
    return int(total);
}

MemoryEntry MemoryEntry::make(QUuid id, MemoryBlock block, QString text, MemorySource source, QDateTime createdAt,
                              std::optional<QDateTime> updatedAt, std::optional<QString> blockedReason)
{
    MemoryEntry entry;
    entry.id = id;
    entry.block = block;
    entry.text = std::move(text);
    entry.source = source;
    entry.updatedAt = updatedAt.value_or(createdAt);
    entry.createdAt = std::move(createdAt);
    entry.blockedReason = std::move(blockedReason);
    return entry;
}

QMap<QString, ConversationJSON> MemoryEntry::operationFields() const
{
    return {{QStringLiteral("block"), ConversationJSON(toRaw(block))},
            {QStringLiteral("text"), ConversationJSON(text)},
            {QStringLiteral("source"), ConversationJSON(toRaw(source))},
            {QStringLiteral("createdAt"), ConversationJSON(double(createdAt.toMSecsSinceEpoch()) / 1000.0)}};
}

OperationObjectRef MemoryEntry::objectRef() const
{
    return {objectKind, uuidString(id)};
}

MemoryOperation MemoryOperation::add(MemoryBlock block, QString text, std::optional<MemorySource> source)
{
    return {MemoryAction::add, block, std::move(text), std::nullopt, source, std::nullopt};
}

MemoryOperation MemoryOperation::replace(QString match, QString text, std::optional<MemoryBlock> block,
                                         std::optional<MemorySource> source)
{
    return {MemoryAction::replace, block, std::move(text), std::move(match), source, std::nullopt};
}

MemoryOperation MemoryOperation::remove(QString match, std::optional<MemoryBlock> block)
{
    return {MemoryAction::remove, block, std::nullopt, std::move(match), std::nullopt, std::nullopt};
}

MemoryOperation MemoryOperation::replaceID(QUuid id, QString text, std::optional<MemorySource> source)
{
    return {MemoryAction::replace, std::nullopt, std::move(text), std::nullopt, source, id};
}

MemoryOperation MemoryOperation::removeID(QUuid id)
{
    return {MemoryAction::remove, std::nullopt, std::nullopt, std::nullopt, std::nullopt, id};
}

int MemoryBlockState::used() const
{
    QStringList texts;
    texts.reserve(entries.size());
    for (const MemoryEntry& entry : entries)
        texts.append(entry.text);
    return MemoryLimits::usage(texts);
}

std::optional<QString> MemoryApplyResult::receiptLine() const
{
    if (status != Status::updated)
        return std::nullopt;
    return text::u("已更新记忆：") + changeLines.join(text::u("；"));
}

} // namespace vesk
