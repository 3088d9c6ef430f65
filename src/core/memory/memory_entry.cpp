#include "core/memory/memory_entry.h"

#include "core/base/enum_names.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"

#include <QRegularExpression>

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

QString shownMemoryChangeText(const QString& text)
{
    if (!VeskLanguage::current().isEnglish())
        return text;
    static const QRegularExpression line(QStringLiteral("^(用户档案|工作笔记) (?:新增「(.*)」|删除「(.*)」|「(.*)」→「(.*)」)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const auto shownLine = [](const QString& piece) {
        const QRegularExpressionMatch m = line.match(piece);
        if (!m.hasMatch())
            return L10n::string(piece);
        const QString block = L10n::string(m.captured(1));
        // The placeholder of a masked entry is Vesk's own text; an entry's text is the user's.
        const auto entry = [&](int group) {
            const QString written = m.captured(group);
            return written == QStringLiteral("（已屏蔽的可疑条目）") ? L10n::string(written) : written;
        };
        if (m.capturedStart(2) >= 0)
            return L10n::format(QStringLiteral("%@ 新增「%@」"), block, entry(2));
        if (m.capturedStart(3) >= 0)
            return L10n::format(QStringLiteral("%@ 删除「%@」"), block, entry(3));
        return L10n::format(QStringLiteral("%@ 「%@」→「%@」"), block, entry(4), entry(5));
    };
    for (const QString& head : {QStringLiteral("已更新记忆："), QStringLiteral("已保存："), QStringLiteral("你在设置页更新了记忆：")}) {
        if (!text.startsWith(head))
            continue;
        QString rest = text.mid(head.size());
        const QString unlogged = QStringLiteral("（没有对话可以记录这一步，所以无法撤销）");
        const bool noUndo = rest.endsWith(unlogged);
        if (noUndo)
            rest.chop(unlogged.size());
        QStringList lines;
        for (const QString& piece : rest.split(QStringLiteral("；")))
            lines.append(shownLine(piece));
        QString shown = L10n::format(head + QStringLiteral("%@"), lines.join(L10n::listSeparator()));
        if (noUndo)
            shown += L10n::string(unlogged);
        return shown;
    }
    return shownLine(text);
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
