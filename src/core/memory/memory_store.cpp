#include "core/memory/memory_store.h"

#include "core/base/log.h"

#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/memory/memory_safety_scanner.h"
#include "core/memory/memory_snapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesk {

namespace {

std::optional<MemoryEntry> memEntryOfRow(const AgentSQLRow& row)
{
    const std::optional<QString> idText = row.string(QStringLiteral("id"));
    const std::optional<QUuid> id = idText ? uuidFromString(*idText) : std::nullopt;
    const std::optional<QString> blockText = row.string(QStringLiteral("block"));
    const std::optional<MemoryBlock> block = blockText ? memoryBlockFromRaw(*blockText) : std::nullopt;
    const std::optional<QString> text = row.string(QStringLiteral("text"));
    const std::optional<QString> sourceText = row.string(QStringLiteral("source"));
    const std::optional<MemorySource> source = sourceText ? memorySourceFromRaw(*sourceText) : std::nullopt;
    const std::optional<QDateTime> created = row.date(QStringLiteral("created_at"));
    const std::optional<QDateTime> updated = row.date(QStringLiteral("updated_at"));
    if (!id || !block || !text || !source || !created || !updated)
        return std::nullopt;
    return MemoryEntry::make(*id, *block, *text, *source, *created, *updated);
}

int memBlockUsage(const QList<MemoryEntry>& entries, MemoryBlock block)
{
    QStringList texts;
    for (const MemoryEntry& entry : entries) {
        if (entry.block == block)
            texts.append(entry.text);
    }
    return MemoryLimits::usage(texts);
}

const QString memSelectSnapshot = QStringLiteral("SELECT body, frozen FROM memory_session_snapshots WHERE session_id = ?");

// A stored snapshot row: its body when it is text, with the entry list decoded from `frozen`.
std::optional<MemoryStore::FrozenSnapshot> memSnapshotOfRows(const QList<AgentSQLRow>& rows)
{
    if (rows.isEmpty())
        return std::nullopt;
    const std::optional<QString> body = rows.first().string(QStringLiteral("body"));
    if (!body)
        return std::nullopt;
    const std::optional<QByteArray> frozen = rows.first().data(QStringLiteral("frozen"));
    // A snapshot frozen before the markers had ids gets them here, drawn afresh by each process:
    // its plain closing marker could be forged by an entry in a form the defanging does not know.
    return MemoryStore::FrozenSnapshot{MemorySnapshot::withMarkerIDs(*body), frozen ? MemoryStore::decodeFrozen(*frozen) : std::nullopt};
}

} // namespace

QString memoryWriteFailure(const std::exception& error)
{
    if (const auto* database = dynamic_cast<const AgentDatabaseError*>(&error))
        logLine(QStringLiteral("[MemoryStore]"), text::u("记忆写入失败：") + database->description());
    return text::u("记忆写入失败：") + databaseFailureReason(error);
}

MemoryStore::MemoryStore(std::shared_ptr<AgentDatabase> database)
    : database_(std::move(database))
    , screening_(std::make_shared<MemorySafetyScreener>())
    , now_([] { return QDateTime::currentDateTimeUtc(); })
{
}

std::shared_ptr<const MemoryContentScreening> MemoryStore::screening() const
{
    std::lock_guard guard(lock_);
    return screening_;
}

void MemoryStore::setScreening(std::shared_ptr<const MemoryContentScreening> screening)
{
    std::lock_guard guard(lock_);
    screening_ = std::move(screening);
    verdicts_.clear();
}

std::function<QDateTime()> MemoryStore::now() const
{
    std::lock_guard guard(lock_);
    return now_;
}

void MemoryStore::setNow(std::function<QDateTime()> now)
{
    std::lock_guard guard(lock_);
    now_ = std::move(now);
}

QDateTime MemoryStore::clockNow() const
{
    // Called outside the lock: the clock may be slow or take locks of its own.
    return now()();
}

QList<MemoryEntry> MemoryStore::loadEntries(AgentSQLSession& session)
{
    QList<MemoryEntry> entries;
    session.forEachRow(QStringLiteral("SELECT * FROM memory_entries ORDER BY created_at, seq"), {},
                       [&entries](const AgentSQLRow& row) {
                           if (std::optional<MemoryEntry> entry = memEntryOfRow(row))
                               entries.append(std::move(*entry));
                       });
    return entries;
}

QList<MemoryEntry> MemoryStore::tagged(QList<MemoryEntry> entries, const MemoryContentScreening& screening)
{
    for (MemoryEntry& entry : entries) {
        const MemoryScreeningVerdict verdict = screening.screen(entry.text, entry.block, entry.source);
        if (verdict.rejection)
            entry.blockedReason = verdict.rejection;
    }
    return entries;
}

QList<MemoryEntry> MemoryStore::readEntries() const
{
    try {
        return database_->read([](AgentSQLSession& session) { return loadEntries(session); });
    } catch (const std::exception&) {
        // A closed or unreadable database reads as empty memory; writes report their failure.
        return {};
    }
}

QList<MemoryEntry> MemoryStore::entries(std::optional<MemoryBlock> block) const
{
    QList<MemoryEntry> loaded = readEntries();
    if (block)
        loaded.removeIf([&](const MemoryEntry& entry) { return entry.block != *block; });
    return taggedByCurrentScreening(std::move(loaded));
}

QList<MemoryEntry> MemoryStore::taggedByCurrentScreening(QList<MemoryEntry> entries) const
{
    const auto keyOf = [](const MemoryEntry& entry) {
        return toRaw(entry.block) + QLatin1Char('\n') + toRaw(entry.source) + QLatin1Char('\n') + entry.text;
    };
    std::shared_ptr<const MemoryContentScreening> current;
    QList<qsizetype> unknown;
    {
        std::lock_guard guard(lock_);
        current = screening_;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto known = verdicts_.constFind(keyOf(entries[i]));
            if (known == verdicts_.cend())
                unknown.append(i);
            else if (*known)
                entries[i].blockedReason = *known;
        }
    }
    if (unknown.isEmpty())
        return entries;
    // Screened outside the lock: the scan is the slow part.
    QList<std::pair<QString, std::optional<QString>>> learned;
    for (const qsizetype i : unknown) {
        MemoryEntry& entry = entries[i];
        const std::optional<QString> rejection = current->screen(entry.text, entry.block, entry.source).rejection;
        if (rejection)
            entry.blockedReason = rejection;
        learned.append({keyOf(entry), rejection});
    }
    std::lock_guard guard(lock_);
    if (screening_ != current)
        return entries; // replaced meanwhile: these verdicts belong to the old one
    // The bound grows with the memory read at once: a cap below one whole read would empty the
    // cache on every read and screen every text again each time.
    if (verdicts_.size() + learned.size() > std::max(verdictCapacity, 2 * entries.size()))
        verdicts_.clear();
    for (auto& [key, verdict] : learned)
        verdicts_.insert(std::move(key), std::move(verdict));
    return entries;
}

std::optional<MemoryEntry> MemoryStore::entry(const QUuid& id) const
{
    for (const MemoryEntry& entry : entries()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

MemoryBlockState MemoryStore::state(MemoryBlock block) const
{
    return {block, entries(block)};
}

MemoryApplyResult MemoryStore::currentState(const MemoryRejection& rejection) const
{
    MemoryApplyResult result;
    result.status = MemoryApplyResult::Status::rejected;
    result.rejection = rejection;
    for (const MemoryEntry& entry : entries())
        (entry.block == MemoryBlock::profile ? result.profile : result.notes).entries.append(entry);
    return result;
}

void MemoryStore::persist(const QList<MemoryEntry>& entries, const QList<MemoryEntry>& before, AgentSQLSession& session)
{
    QHash<QUuid, const MemoryEntry*> remaining;
    for (const MemoryEntry& entry : entries)
        remaining.insert(entry.id, &entry);
    QHash<QUuid, const MemoryEntry*> previous;
    for (const MemoryEntry& entry : before) {
        previous.insert(entry.id, &entry);
        if (!remaining.contains(entry.id))
            session.execute(QStringLiteral("DELETE FROM memory_entries WHERE id = ?"), {AgentSQLValue::uuid(entry.id)});
    }
    for (const MemoryEntry& entry : entries) {
        const MemoryEntry* old = previous.value(entry.id);
        if (!old) {
            session.execute(QStringLiteral("INSERT INTO memory_entries(id, block, text, source, created_at, updated_at) "
                                           "VALUES (?, ?, ?, ?, ?, ?)"),
                            {AgentSQLValue::uuid(entry.id), toRaw(entry.block), entry.text, toRaw(entry.source),
                             AgentSQLValue::date(entry.createdAt), AgentSQLValue::date(entry.updatedAt)});
        } else if (!(*old == entry)) {
            session.execute(
                QStringLiteral("UPDATE memory_entries SET block = ?, text = ?, source = ?, updated_at = ? WHERE id = ?"),
                {toRaw(entry.block), entry.text, toRaw(entry.source), AgentSQLValue::date(entry.updatedAt),
                 AgentSQLValue::uuid(entry.id)});
        }
    }
}

std::optional<QString> MemoryStore::restoreEntry(const QUuid& id, const QMap<QString, ConversationJSON>& fields)
{
    auto stringField = [&fields](const char* key) { return fields.value(QString::fromLatin1(key)).stringValue(); };
    const std::optional<QString> text = stringField("text");
    // Plain values with flags: the optional enumerations upset the optimiser's uninitialised-use check.
    const std::optional<QString> blockText = stringField("block");
    const std::optional<MemoryBlock> parsedBlock = blockText ? memoryBlockFromRaw(*blockText) : std::nullopt;
    const bool hasBlock = parsedBlock.has_value();
    const MemoryBlock block = parsedBlock.value_or(MemoryBlock::profile);
    const std::optional<QString> sourceText = stringField("source");
    const std::optional<MemorySource> parsedSource = sourceText ? memorySourceFromRaw(*sourceText) : std::nullopt;
    const bool hasSource = parsedSource.has_value();
    const MemorySource source = parsedSource.value_or(MemorySource::inferred);
    const ConversationJSON createdAt = fields.value(QStringLiteral("createdAt"));
    try {
        return database_->transaction([&](AgentSQLSession& session) -> std::optional<QString> {
            const QList<MemoryEntry> before = loadEntries(session);
            QList<MemoryEntry> after = before;
            auto existing = std::find_if(after.begin(), after.end(), [&](const MemoryEntry& e) { return e.id == id; });
            if (existing != after.end()) {
                if (text)
                    existing->text = *text;
                if (hasBlock)
                    existing->block = block;
                if (hasSource)
                    existing->source = source;
                existing->updatedAt = clockNow();
            } else {
                if (!text || !hasBlock || !hasSource || createdAt.kind() != ConversationJSON::Kind::number)
                    return text::u("记录的内容不完整，无法恢复这条记忆");
                const QDateTime created =
                    QDateTime::fromMSecsSinceEpoch(qint64(std::llround(createdAt.numberValue() * 1000)), Qt::UTC);
                after.append(MemoryEntry::make(id, block, *text, source, created, clockNow()));
            }
            for (const MemoryBlock each : allMemoryBlocks) {
                const int used = memBlockUsage(after, each);
                if (used > MemoryLimits::limit(each) && used > memBlockUsage(before, each))
                    return text::u("恢复后「") + displayName(each) + text::u("」会达到 ") + QString::number(used)
                        + QLatin1Char('/') + QString::number(MemoryLimits::limit(each))
                        + text::u(" 字，超出上限；请先精简现有记忆");
            }
            persist(after, before, session);
            return std::nullopt;
        });
    } catch (const std::exception& error) {
        return memoryWriteFailure(error);
    }
}

std::optional<QString> MemoryStore::removeEntry(const QUuid& id)
{
    try {
        database_->transaction([&](AgentSQLSession& session) {
            session.execute(QStringLiteral("DELETE FROM memory_entries WHERE id = ?"), {AgentSQLValue::uuid(id)});
        });
        return std::nullopt;
    } catch (const std::exception& error) {
        return memoryWriteFailure(error);
    }
}

QByteArray MemoryStore::encodeFrozen(const QList<FrozenEntry>& entries)
{
    QJsonArray array;
    for (const FrozenEntry& entry : entries) {
        QJsonObject object{{QStringLiteral("id"), uuidString(entry.id)},
                           {QStringLiteral("block"), toRaw(entry.block)},
                           {QStringLiteral("text"), entry.text},
                           {QStringLiteral("blocked"), entry.blocked}};
        if (entry.source)
            object.insert(QStringLiteral("source"), toRaw(*entry.source));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<MemoryStore::FrozenEntry>> MemoryStore::decodeFrozen(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<FrozenEntry> entries;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const std::optional<QUuid> id = uuidFromString(object.value(QStringLiteral("id")).toString());
        const std::optional<MemoryBlock> block = memoryBlockFromRaw(object.value(QStringLiteral("block")).toString());
        const QJsonValue text = object.value(QStringLiteral("text"));
        const QJsonValue blocked = object.value(QStringLiteral("blocked"));
        if (!value.isObject() || !id || !block || !text.isString() || !blocked.isBool())
            return std::nullopt;
        FrozenEntry entry{*id, *block, text.toString(), blocked.toBool(), std::nullopt};
        const QJsonValue source = object.value(QStringLiteral("source"));
        if (!source.isUndefined()) {
            entry.source = memorySourceFromRaw(source.toString());
            if (!entry.source)
                return std::nullopt;
        }
        entries.append(entry);
    }
    return entries;
}

MemoryStore::FrozenSnapshot MemoryStore::frozenSnapshot(const QUuid& sessionID)
{
    {
        std::lock_guard guard(lock_);
        if (auto cached = snapshotCache_.constFind(sessionID); cached != snapshotCache_.constEnd())
            return *cached;
    }
    try {
        const std::optional<FrozenSnapshot> stored = database_->read([&](AgentSQLSession& session) {
            return memSnapshotOfRows(session.query(memSelectSnapshot, {AgentSQLValue::uuid(sessionID)}));
        });
        if (stored) {
            std::lock_guard guard(lock_);
            snapshotCache_.insert(sessionID, *stored);
            return *stored;
        }
    } catch (const std::exception&) {
        // Unreadable: freeze anew below.
    }

    const QList<MemoryEntry> current = entries();
    FrozenSnapshot built{MemorySnapshot::render(current), QList<FrozenEntry>()};
    for (const MemoryEntry& entry : current)
        built.entries->append(FrozenEntry{entry.id, entry.block, entry.text, entry.isBlocked(), entry.source});
    const QByteArray frozenJson = encodeFrozen(*built.entries);
    const QDateTime frozenAt = clockNow();
    try {
        const FrozenSnapshot stored = database_->transaction([&](AgentSQLSession& session) {
            session.execute(QStringLiteral("INSERT OR IGNORE INTO memory_session_snapshots(session_id, body, created_at, "
                                           "frozen) VALUES (?, ?, ?, ?)"),
                            {AgentSQLValue::uuid(sessionID), built.body, AgentSQLValue::date(frozenAt),
                             QString::fromUtf8(frozenJson)});
            // Of two first freezes at once, both end with the row stored first.
            return memSnapshotOfRows(session.query(memSelectSnapshot, {AgentSQLValue::uuid(sessionID)})).value_or(built);
        });
        std::lock_guard guard(lock_);
        snapshotCache_.insert(sessionID, stored);
        return stored;
    } catch (const std::exception&) {
        // Not cached, so that the next call tries again.
        return built;
    }
}

std::optional<QSet<QUuid>> MemoryStore::liveEntryIDs()
{
    try {
        return database_->read([](AgentSQLSession& session) {
            QSet<QUuid> ids;
            session.forEachRow(QStringLiteral("SELECT id FROM memory_entries"), {}, [&ids](const AgentSQLRow& row) {
                if (const std::optional<QString> text = row.string(QStringLiteral("id")))
                    if (const std::optional<QUuid> id = uuidFromString(*text))
                        ids.insert(*id);
            });
            return ids;
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString MemoryStore::snapshotText(const QUuid& sessionID)
{
    const FrozenSnapshot snapshot = frozenSnapshot(sessionID);
    if (!snapshot.entries || snapshot.entries->isEmpty())
        return snapshot.body;
    const std::optional<QSet<QUuid>> live = liveEntryIDs();
    if (!live)
        return snapshot.body;
    QList<MemoryEntry> remaining;
    for (const FrozenEntry& frozen : *snapshot.entries) {
        if (!live->contains(frozen.id))
            continue;
        remaining.append(MemoryEntry::make(frozen.id, frozen.block, frozen.text,
                                           frozen.source.value_or(MemorySource::inferred),
                                           QDateTime::fromSecsSinceEpoch(0, Qt::UTC), std::nullopt,
                                           frozen.blocked ? std::optional<QString>(QStringLiteral("frozen-blocked"))
                                                          : std::nullopt));
    }
    if (remaining.size() == snapshot.entries->size())
        return snapshot.body;
    return MemorySnapshot::render(remaining, MemorySnapshot::idOf(snapshot.body).value_or(QString()));
}

bool MemoryStore::hasFrozenSnapshot(const QUuid& sessionID)
{
    {
        std::lock_guard guard(lock_);
        if (snapshotCache_.contains(sessionID))
            return true;
    }
    try {
        return database_->read([&](AgentSQLSession& session) {
            return !session
                        .query(QStringLiteral("SELECT 1 AS x FROM memory_session_snapshots WHERE session_id = ?"),
                               {AgentSQLValue::uuid(sessionID)})
                        .isEmpty();
        });
    } catch (const std::exception&) {
        return false;
    }
}

void MemoryStore::dropUnfilterableSnapshots()
{
    std::lock_guard guard(lock_);
    snapshotCache_.removeIf([](const auto& item) { return !item.value().entries.has_value(); });
}

bool MemoryStore::isHostileState(const QMap<QString, ConversationJSON>& fields, MemorySource fallbackSource) const
{
    const std::optional<QString> text = fields.value(QStringLiteral("text")).stringValue();
    if (!text)
        return false;
    const std::optional<QString> blockText = fields.value(QStringLiteral("block")).stringValue();
    const std::optional<QString> sourceText = fields.value(QStringLiteral("source")).stringValue();
    const std::optional<MemoryBlock> block = blockText ? memoryBlockFromRaw(*blockText) : std::nullopt;
    const MemorySource source =
        (sourceText ? memorySourceFromRaw(*sourceText) : std::nullopt).value_or(fallbackSource);
    return !screening()->screen(*text, block, source).isAllowed();
}

} // namespace vesk
