#pragma once

#include "core/tools/conversation_json.h"
#include "core/tools/operation_effect.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace vesk {

// The two blocks of long-term memory, in listing order.
enum class MemoryBlock { profile, notes };

QString toRaw(MemoryBlock block); // "profile", "notes"
std::optional<MemoryBlock> memoryBlockFromRaw(const QString& raw);
QString displayName(MemoryBlock block); // "用户档案", "工作笔记"
int characterLimit(MemoryBlock block);  // 1500, 2500
// A text about memory changes written here in Chinese (a change line "用户档案 新增「…」", lines
// joined with "；", behind "已更新记忆：", "已保存：" or the engine's "你在设置页更新了记忆："), in the running language: the fixed words and
// the block names in English, the entries' own texts as written. Any other text is looked up whole.
QString shownMemoryChangeText(const QString& text);
inline const QList<MemoryBlock> allMemoryBlocks{MemoryBlock::profile, MemoryBlock::notes};

// Where an entry's content came from.
enum class MemorySource { screen, conversation, inferred };

QString toRaw(MemorySource source); // "screen", "conversation", "inferred"
std::optional<MemorySource> memorySourceFromRaw(const QString& raw);
QString displayName(MemorySource source); // "屏幕", "对话", "推断"
// The sources a chat turn may write with: conversation and inferred.
QSet<MemorySource> conversationWritableSources();

inline size_t qHash(MemorySource source, size_t seed = 0) { return ::qHash(int(source), seed); }
inline size_t qHash(MemoryBlock block, size_t seed = 0) { return ::qHash(int(block), seed); }

namespace MemoryLimits {
inline constexpr int profile = 1500;
inline constexpr int notes = 2500;
inline constexpr int maxOperationsPerBatch = 20;
inline int limit(MemoryBlock block) { return characterLimit(block); }
// What the texts occupy joined with a one-character separator, counted in user-perceived
// characters. Every limit check uses this.
int usage(const QStringList& texts);
} // namespace MemoryLimits

// One stored fact.
struct MemoryEntry {
    QUuid id;
    MemoryBlock block = MemoryBlock::profile;
    QString text;
    MemorySource source = MemorySource::inferred;
    QDateTime createdAt;
    QDateTime updatedAt;
    // Never stored: filled on every read with the current screening's reason for rejecting the
    // text (or "frozen-blocked" for entries rebuilt from a frozen snapshot).
    std::optional<QString> blockedReason;

    static inline const QString objectKind = QStringLiteral("memoryEntry");

    // An absent update time is the creation time.
    static MemoryEntry make(QUuid id, MemoryBlock block, QString text, MemorySource source, QDateTime createdAt,
                            std::optional<QDateTime> updatedAt = std::nullopt,
                            std::optional<QString> blockedReason = std::nullopt);

    bool isBlocked() const { return blockedReason.has_value(); }
    // "block", "text", "source" and "createdAt" (seconds since 1970): the journalled state.
    QMap<QString, ConversationJSON> operationFields() const;
    OperationObjectRef objectRef() const;

    bool operator==(const MemoryEntry&) const = default;
};

// The verdict of a content screener: allowed, or rejected with a reason for the writer.
struct MemoryScreeningVerdict {
    std::optional<QString> rejection; // none: allow

    static MemoryScreeningVerdict allow() { return {}; }
    static MemoryScreeningVerdict reject(QString reason) { return {std::move(reason)}; }
    bool isAllowed() const { return !rejection; }
    bool operator==(const MemoryScreeningVerdict&) const = default;
};

// Checks a text before it is stored or shown. Any thread.
class MemoryContentScreening {
public:
    virtual ~MemoryContentScreening() = default;
    virtual MemoryScreeningVerdict screen(const QString& text, std::optional<MemoryBlock> block,
                                          MemorySource source) const = 0;
};

// Allows everything.
class MemoryNoScreening : public MemoryContentScreening {
public:
    MemoryScreeningVerdict screen(const QString&, std::optional<MemoryBlock>, MemorySource) const override
    {
        return MemoryScreeningVerdict::allow();
    }
};

enum class MemoryAction { add, replace, remove };
QString toRaw(MemoryAction action);
std::optional<MemoryAction> memoryActionFromRaw(const QString& raw);

// One requested change. Replace and remove name their target by `entryID` or else by `match`.
struct MemoryOperation {
    MemoryAction action = MemoryAction::add;
    std::optional<MemoryBlock> block;
    std::optional<QString> text;
    std::optional<QString> match;
    std::optional<MemorySource> source;
    std::optional<QUuid> entryID;

    static MemoryOperation add(MemoryBlock block, QString text, std::optional<MemorySource> source = std::nullopt);
    static MemoryOperation replace(QString match, QString text, std::optional<MemoryBlock> block = std::nullopt,
                                   std::optional<MemorySource> source = std::nullopt);
    static MemoryOperation remove(QString match, std::optional<MemoryBlock> block = std::nullopt);
    static MemoryOperation replaceID(QUuid id, QString text, std::optional<MemorySource> source = std::nullopt);
    static MemoryOperation removeID(QUuid id);

    bool operator==(const MemoryOperation&) const = default;
};

// Operations applied in order and atomically; `defaultSource` for adds that name none.
struct MemoryBatch {
    QList<MemoryOperation> operations;
    MemorySource defaultSource = MemorySource::inferred;

    bool operator==(const MemoryBatch&) const = default;
};

// The refusal of a batch, with a Chinese reason for the writer.
struct MemoryRejection {
    enum class Kind {
        invalid,
        notFound,
        ambiguous,
        overLimit,
        wouldEmptyBlock,
        derivableFact,
        sourceNotAllowed,
        screening,
        storage
    };

    Kind kind = Kind::invalid;
    std::optional<int> operationIndex; // 1-based; none for a one-operation batch or a batch-wide refusal
    QString reason;

    bool operator==(const MemoryRejection&) const = default;
};

QString toRaw(MemoryRejection::Kind kind);

struct MemoryBlockState {
    MemoryBlock block = MemoryBlock::profile;
    QList<MemoryEntry> entries; // creation order

    int used() const;
    int limit() const { return characterLimit(block); }
    bool operator==(const MemoryBlockState&) const = default;
};

struct MemoryApplyResult {
    enum class Status { updated, unchanged, rejected };

    Status status = Status::unchanged;
    std::optional<MemoryRejection> rejection;
    std::optional<OperationEffect> effect;
    QStringList changeLines;
    QStringList notices;
    MemoryBlockState profile{MemoryBlock::profile, {}};
    MemoryBlockState notes{MemoryBlock::notes, {}};

    const MemoryBlockState& state(MemoryBlock block) const
    {
        return block == MemoryBlock::profile ? profile : notes;
    }
    // "已更新记忆：" and the change lines joined by "；" for an update; none otherwise.
    std::optional<QString> receiptLine() const;

    bool operator==(const MemoryApplyResult&) const = default;
};

QString toRaw(MemoryApplyResult::Status status);

} // namespace vesk
