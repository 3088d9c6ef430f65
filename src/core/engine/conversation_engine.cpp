#include "core/engine/conversation_engine.h"

#include "core/agentdb/agent_compaction_store.h"
#include "core/engine/conversation_agent_turns.h"
#include "core/engine/conversation_summaries.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/agentdb/execution_event_ledger.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/agentdb/turn_trace_store.h"
#include "core/base/date_coding.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "core/engine/session_draft_undo_handler.h"
#include "core/gateway/api_key_resolver.h"
#include "core/identity/task_merge_ledger.h"
#include "core/memory/memory_entry_undo_handler.h"
#include "core/memory/memory_safety_scanner.h"
#include "core/memory/memory_store.h"
#include "core/oplog/history_search_index.h"
#include "core/oplog/operation_log.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/oplog/operation_undo_service.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/relationships/relationship_tool_host.h"
#include "core/relationships/relationship_undo_handler.h"
#include "core/runner/conversation_agent_runner.h"
#include "core/runner/review_chat_client.h"
#include "core/skills/builtin_skills.h"
#include "core/skills/skill_patch_tool_host.h"
#include "core/skills/skill_undo_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesk {

namespace {

const QString engineLogTag = QStringLiteral("[Conversation]");

QString engineErrorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}


// A legacy map keyed by IDs: an array alternating ID string and value, or (also accepted) an
// object keyed by the ID strings. Anything else, or an ID that is not a UUID, fails the file.
template <class Value, class Read>
QHash<QUuid, Value> readLegacyMap(const QJsonValue& json, Read read)
{
    QHash<QUuid, Value> map;
    auto key = [](const QString& text) {
        const QUuid id = QUuid::fromString(text);
        if (id.isNull())
            throw DecodeError("legacy map key is not a UUID");
        return id;
    };
    if (json.isUndefined() || json.isNull())
        return map;
    if (json.isObject()) {
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(key(it.key()), read(it.value()));
        return map;
    }
    if (!json.isArray())
        throw DecodeError("legacy map is neither an array nor an object");
    const QJsonArray array = json.toArray();
    if (array.size() % 2 != 0)
        throw DecodeError("legacy map has a key without a value");
    for (qsizetype i = 0; i < array.size(); i += 2) {
        if (!array.at(i).isString())
            throw DecodeError("legacy map key is not a string");
        map.insert(key(array.at(i).toString()), read(array.at(i + 1)));
    }
    return map;
}

QJsonObject requireObject(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError("expected an object");
    return value.toObject();
}

QJsonArray requireArray(const QJsonValue& value)
{
    if (!value.isArray())
        throw DecodeError("expected an array");
    return value.toArray();
}

} // namespace

ConversationEngine::ConversationEngine(const QString& databaseURL, std::optional<QString> legacyJSONURL, Clock& clock,
                                       QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , nowProvider_([&clock] { return clock.now(); })
    , mergeLedger_(TaskMergeLedger::shared())
{
    openStores(databaseURL);
    registerBuiltInUndoHandlers();
    load(legacyJSONURL);
}

ConversationEngine::~ConversationEngine() = default;

std::unique_ptr<ConversationEngine> ConversationEngine::fromDataDirectory(const QString& dataDirectory, Clock& clock)
{
    const QDir folder(dataDirectory);
    return std::make_unique<ConversationEngine>(folder.filePath(QStringLiteral("agent.sqlite")),
                                                folder.filePath(QStringLiteral("conversations.json")), clock);
}

std::unique_ptr<ConversationEngine> ConversationEngine::fromStoreURL(const QString& storeURL, Clock& clock)
{
    const QFileInfo info(storeURL);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return std::make_unique<ConversationEngine>(info.dir().filePath(stem + QStringLiteral(".agent.sqlite")), storeURL,
                                                clock);
}

std::unique_ptr<ConversationEngine> ConversationEngine::forApplication(const QString& dataDirectory, QPointer<APIKeyResolver> keys,
                                                                  const QString& endpoint, Clock& clock)
{
    std::unique_ptr<ConversationEngine> engine = fromDataDirectory(dataDirectory, clock);
    const QString skills = QDir(dataDirectory).filePath(QStringLiteral("skills"));
    BuiltinSkills::install(skills, BuiltinSkills::all());
    engine->skills().setLibrary(SkillLibrary(skills));
    // The relationship tools in every agent turn and in the background review, and skill edits
    // through their version history.
    if (const std::shared_ptr<RelationshipMemoryStore> relationships = engine->relationshipStore()) {
        Clock* now = &clock;
        const std::shared_ptr<MemoryStore> memory = engine->memoryStore();
        const auto layer = [relationships, now, memory](std::shared_ptr<ConversationToolHost> base,
                                                        std::optional<MemorySource> forcedSource) {
            return std::static_pointer_cast<ConversationToolHost>(std::make_shared<RelationshipToolHost>(
                std::move(base), relationships, forcedSource, [now] { return now->now(); },
                [memory]() -> std::shared_ptr<const MemoryContentScreening> {
                    return memory ? memory->screening() : nullptr;
                }));
        };
        engine->agentTurns().setRelationshipToolLayer(
            [layer](std::shared_ptr<ConversationToolHost> base) { return layer(std::move(base), std::nullopt); });
        engine->backgroundMemoryReview().setRelationshipLayer(layer);
    }
    const QPointer<ConversationEngine> weak(engine.get());
    engine->skills().setPatchLayer([weak](std::shared_ptr<ConversationToolHost> base) -> std::shared_ptr<ConversationToolHost> {
        if (std::optional<SkillVersionService> service = weak ? weak->skills().versionService() : std::nullopt)
            return std::make_shared<SkillPatchToolHost>(std::move(base), std::move(*service));
        return base;
    });
    if (keys)
        engine->attachModelProviders(ConversationModelProviders::make(keys, endpoint));
    return engine;
}

void ConversationEngine::attachModelProviders(const ConversationModelProviders& providers)
{
    replyProvider_ = providers.text;
    summaryProvider_ = providers.text;
    structuredReplyProvider_ = providers.structured;
    const ConversationStructuredProvider structured = providers.structured;
    memoryReview_->setProvider([structured](QList<ConversationModelMessage> messages, QList<ConversationToolDescriptor> tools) {
        return structured(std::move(messages), std::move(tools), {});
    });
    agentRunnerEnabled_ = true;
}

void ConversationEngine::openStores(const QString& databaseURL)
{
    std::optional<QString> openFailure;
    try {
        database_ = AgentDatabase::open(databaseURL, AgentSchema::migrations());
    } catch (const std::exception& error) {
        logLine(engineLogTag, QStringLiteral("agent.sqlite 无法打开，本次运行不持久化会话：") + engineErrorText(error));
        // Said where the user chats, not only in the log: every change of this run is lost at quit.
        openFailure = QStringLiteral("对话不会被保存：agent.sqlite 打不开（") + databaseFailureReason(error)
            + QStringLiteral("），本次的对话只留到退出");
    }
    sessions_ = std::make_unique<ConversationSessionStore>(
        database_ ? std::make_unique<AgentConversationStore>(database_, clock_) : nullptr, std::move(openFailure),
        static_cast<const ConversationSnapshotSource&>(*this), static_cast<ConversationSessionEvents&>(*this),
        [this] { return now(); });
    board_ = std::make_unique<ConversationTaskBoard>(
        *sessions_,
        ConversationTaskBoard::Context{[this] { return toolHost_.get(); }, [this] { return now(); },
                                       [this]() -> const TaskMergeLedger& { return *mergeLedger_; }});
    connect(sessions_.get(), &ConversationSessionStore::storageFailureChanged, this, &ConversationEngine::storageFailureChanged);
    if (database_) {
        // The index falls back to substring matching by itself when full-text search cannot be installed.
        historyIndex_ = std::make_shared<HistorySearchIndex>(database_);
        traceStore_ = std::make_shared<TurnTraceStore>(database_);
        checkpointStore_ = std::make_shared<TurnCheckpointStore>(database_, clock_);
        memoryStore_ = std::make_shared<MemoryStore>(database_);
        memoryStore_->setScreening(std::make_shared<MemorySafetyScreener>());
        memoryStore_->setNow([this] { return now(); });
    }
    journal_ = std::make_unique<OperationJournal>(
        database_ ? std::make_shared<OperationLog>(database_) : nullptr, std::make_shared<OperationUndoRegistry>(),
        [this] { return now(); }, [this](const QUuid& sessionID) { return sessions_->currentTurn(sessionID); });
    if (database_)
        relationshipStore_ = std::make_shared<RelationshipMemoryStore>(database_, QString(), clock_);
    memoryReview_ = std::make_unique<BackgroundMemoryReview>(*sessions_, *journal_, memoryStore_, relationshipStore_, clock_,
                                                             [this] { return agentRunnerEnabled_; });
    executionResults_ = std::make_unique<ExecutionResultEvents>(*sessions_, *journal_, std::make_unique<ExecutionEventLedger>(database_),
                                                                [this] { return toolHost_; });
    memory_ = std::make_unique<ConversationMemory>(*sessions_, *journal_, memoryStore_);
    skills_ = std::make_unique<ConversationSkills>(*sessions_, *journal_, database_, clock_);
    summaries_ = std::make_unique<ConversationSummaries>(
        *sessions_, *turnQueue_, database_ ? std::make_unique<AgentCompactionStore>(database_) : nullptr,
        [this] { return summaryProvider_; }, [this] { return agentPathAvailable(); }, [this] { return now(); });
    agentTurns_ = std::make_unique<ConversationAgentTurns>(*this, *summaries_);
}

void ConversationEngine::registerBuiltInUndoHandlers()
{
    OperationUndoRegistry& handlers = journal_->handlers();
    handlers.registerHandler(SessionDraftUndoHandler::kind,
                             std::make_shared<SessionDraftUndoHandler>(QPointer<ConversationEngine>(this)));
    if (memoryStore_)
        MemoryEntryUndoHandler::registerIn(handlers, memoryStore_);
    if (relationshipStore_) {
        Clock* clock = &clock_;
        const std::shared_ptr<MemoryStore> memory = memoryStore_;
        RelationshipUndoHandler::registerIn(handlers, relationshipStore_, [clock] { return clock->now(); },
                                            [memory]() -> std::shared_ptr<const MemoryContentScreening> {
                                                return memory ? memory->screening() : nullptr;
                                            });
    }
    // Asked for on every undo, so a skill change is undone with the library in force then.
    const QPointer<ConversationEngine> engine(this);
    handlers.registerHandler(SkillVersionService::objectKind,
                             std::make_shared<SkillUndoHandler>([engine]() -> std::optional<SkillVersionService> {
                                 return engine ? engine->skills().versionService() : std::nullopt;
                             }));
}

// --- persistence ---------------------------------------------------------------------------------

std::optional<AgentConversationSnapshot> ConversationEngine::decodeLegacy(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const DateEncoding iso = DateEncoding::iso8601;
    try {
        AgentConversationSnapshot snapshot;
        if (!root.contains(QStringLiteral("sessions")) || !root.contains(QStringLiteral("drafts")))
            return std::nullopt;
        for (const QJsonValue& session : requireArray(root.value(QStringLiteral("sessions"))))
            snapshot.sessions.append(ConversationSession::fromJson(requireObject(session), iso));
        snapshot.drafts = readLegacyMap<ConversationDraftTask>(root.value(QStringLiteral("drafts")), [&](const QJsonValue& v) {
            return ConversationDraftTask::fromJson(requireObject(v), iso);
        });
        const QJsonValue active = root.value(QStringLiteral("activeSessionID"));
        if (!active.isUndefined() && !active.isNull()) {
            const QUuid id = QUuid::fromString(active.toString());
            if (!active.isString() || id.isNull())
                return std::nullopt;
            snapshot.activeSessionID = id;
        }
        snapshot.panelStates = readLegacyMap<ConversationPanelState>(
            root.value(QStringLiteral("panelStates")),
            [](const QJsonValue& v) { return ConversationPanelState::fromJson(requireObject(v)); });
        snapshot.summaries = readLegacyMap<SessionSummaryState>(root.value(QStringLiteral("summaries")), [](const QJsonValue& v) {
            const QJsonObject object = requireObject(v);
            const QJsonValue text = object.value(QStringLiteral("text"));
            const QJsonValue covered = object.value(QStringLiteral("coveredThroughTurn"));
            if (!text.isString() || !covered.isDouble())
                throw DecodeError("summary without text or covered turn");
            return SessionSummaryState{text.toString(), static_cast<qint64>(covered.toDouble())};
        });
        snapshot.resultSets = readLegacyMap<QList<ConversationResultSetRecord>>(
            root.value(QStringLiteral("resultSets")), [](const QJsonValue& v) {
                QList<ConversationResultSetRecord> records;
                for (const QJsonValue& record : requireArray(v))
                    records.append(ConversationResultSetRecord::fromJson(requireObject(record)));
                return records;
            });
        const auto selection = readLegacyMap<QSet<QString>>(root.value(QStringLiteral("panelSelection")), [](const QJsonValue& v) {
            QSet<QString> keys;
            for (const QJsonValue& key : requireArray(v)) {
                if (!key.isString())
                    throw DecodeError("panel key is not a string");
                keys.insert(key.toString());
            }
            return keys;
        });
        ConversationTaskBoard::fillMissingPanels(snapshot, selection);
        return snapshot;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ConversationEngine::migrateLegacyJSON(const QString& url)
{
    QFile file(url);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    const std::optional<AgentConversationSnapshot> snapshot = decodeLegacy(bytes);
    if (!snapshot) {
        logLine(engineLogTag, QStringLiteral("旧会话文件无法解析，保持原样未迁移：") + QFileInfo(url).fileName());
        return;
    }
    try {
        sessions_->conversationStore()->importLegacy(*snapshot, AgentConversationStore::fingerprint(bytes));
    } catch (const std::exception& error) {
        logLine(engineLogTag, QStringLiteral("旧会话迁移失败，保持原样：") + engineErrorText(error));
        return;
    }
    QString target = url + QStringLiteral(".pre-agent-db.bak");
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = url + QStringLiteral(".pre-agent-db.bak.") + QString::number(n);
    if (!QFile::rename(url, target))
        logLine(engineLogTag, QStringLiteral("旧会话文件改名备份失败：") + file.errorString());
}

void ConversationEngine::load(const std::optional<QString>& legacyJSONURL)
{
    AgentConversationStore* const store = sessions_->conversationStore();
    std::optional<AgentConversationSnapshot> loaded;
    if (!store) {
        if (legacyJSONURL) {
            QFile file(*legacyJSONURL);
            if (file.open(QIODevice::ReadOnly))
                loaded = decodeLegacy(file.readAll());
        }
    } else {
        if (legacyJSONURL)
            migrateLegacyJSON(*legacyJSONURL);
        try {
            loaded = store->loadSessions();
        } catch (const std::exception& error) {
            loaded.reset();
            sessions_->setReadFailure(QStringLiteral("对话记录读取失败：") + databaseFailureReason(error));
        }
    }
    if (!loaded)
        return;
    // A panel made up here is not in the database yet: its conversation is saved as changed.
    const QHash<QUuid, ConversationPanelState> stored = loaded->panelStates;
    ConversationTaskBoard::fillMissingPanels(*loaded, std::nullopt);
    QSet<QUuid> madeUp;
    for (auto it = loaded->panelStates.constBegin(); it != loaded->panelStates.constEnd(); ++it) {
        if (!stored.contains(it.key()))
            madeUp.insert(it.key());
    }
    std::stable_sort(loaded->sessions.begin(), loaded->sessions.end(),
                     [](const ConversationSession& a, const ConversationSession& b) { return a.updatedAt > b.updatedAt; });
    QSet<QUuid> known;
    for (const ConversationSession& session : std::as_const(loaded->sessions))
        known.insert(session.id);
    sessions_->adopt(std::move(loaded->sessions), loaded->activeSessionID, store != nullptr, madeUp);
    board_->adopt(std::move(loaded->drafts), std::move(loaded->panelStates), std::move(loaded->resultSets));
    summaries_->adopt(std::move(loaded->summaries), known);
}

std::optional<QString> ConversationEngine::storageFailure() const
{
    if (std::optional<QString> failure = sessions_->storageFailure())
        return failure;
    return receiptFailure_;
}

void ConversationEngine::recordReceipts(const QList<OperationReceipt>& receipts)
{
    if (!receiptStore_ || receipts.isEmpty())
        return;
    const std::optional<QString> failure = receiptStore_->record(receipts);
    std::optional<QString> shown = failure ? std::optional(QStringLiteral("操作回执未保存：") + *failure) : std::nullopt;
    if (shown == receiptFailure_)
        return;
    receiptFailure_ = std::move(shown);
    emit storageFailureChanged();
}

} // namespace vesk
