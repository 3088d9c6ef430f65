#include "core/agentdb/agent_schema.h"

namespace vesk::AgentSchema {

namespace {

const char* const conversations = R"(CREATE TABLE conversation_sessions (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    draft_task_ids TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE conversation_messages (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    session_id TEXT NOT NULL REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    role TEXT NOT NULL,
    text TEXT NOT NULL,
    created_at REAL NOT NULL,
    recommended_refs TEXT,
    quoted_message_id TEXT,
    quoted_snippet TEXT,
    turn INTEGER
);
CREATE INDEX idx_conversation_messages_session ON conversation_messages(session_id, seq);
CREATE TABLE conversation_drafts (
    id TEXT PRIMARY KEY,
    body TEXT NOT NULL
);
CREATE TABLE conversation_panel_states (
    session_id TEXT PRIMARY KEY REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    body TEXT NOT NULL
);
CREATE TABLE conversation_summaries (
    session_id TEXT PRIMARY KEY REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    text TEXT NOT NULL,
    covered_through_turn INTEGER NOT NULL
);
CREATE TABLE conversation_result_sets (
    session_id TEXT NOT NULL REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    id TEXT NOT NULL,
    body TEXT NOT NULL,
    PRIMARY KEY (session_id, position)
);
CREATE TABLE agent_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);)";

const char* const compactions = R"(CREATE TABLE conversation_compactions (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    session_id TEXT NOT NULL REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    summary TEXT NOT NULL,
    first_kept_message_id TEXT NOT NULL,
    covered_message_count INTEGER NOT NULL,
    created_at REAL NOT NULL
);
CREATE INDEX idx_conversation_compactions_session ON conversation_compactions(session_id, seq);)";

const char* const operationLog = R"(CREATE TABLE operation_log (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    session_id TEXT NOT NULL REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    batch_id TEXT NOT NULL,
    turn INTEGER,
    kind TEXT NOT NULL,
    source TEXT NOT NULL,
    title TEXT NOT NULL,
    object_kind TEXT NOT NULL,
    object_id TEXT NOT NULL,
    changes TEXT NOT NULL,
    message_id TEXT,
    created_at REAL NOT NULL,
    undone_at REAL,
    undo_of TEXT
);
CREATE INDEX idx_operation_log_session ON operation_log(session_id, seq);
CREATE INDEX idx_operation_log_message ON operation_log(message_id);
CREATE INDEX idx_operation_log_object ON operation_log(object_kind, object_id);)";

const char* const memory = R"(CREATE TABLE memory_entries (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    block TEXT NOT NULL CHECK (block IN ('profile', 'notes')),
    text TEXT NOT NULL,
    source TEXT NOT NULL CHECK (source IN ('screen', 'conversation', 'inferred')),
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL
);
CREATE INDEX idx_memory_entries_block ON memory_entries(block, created_at, seq);
CREATE TABLE memory_session_snapshots (
    session_id TEXT PRIMARY KEY REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    created_at REAL NOT NULL
);)";

const char* const relationships = R"(CREATE TABLE relationship_people (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    aliases TEXT NOT NULL DEFAULT '[]',
    organization_role TEXT,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL
);
CREATE TABLE relationship_projects (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    aliases TEXT NOT NULL DEFAULT '[]',
    kind TEXT NOT NULL,
    visibility TEXT NOT NULL,
    owner_name TEXT,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL
);
CREATE TABLE relationship_links (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    person_id TEXT NOT NULL,
    project_id TEXT NOT NULL,
    relation TEXT NOT NULL,
    allowed_actions TEXT NOT NULL DEFAULT '[]',
    source TEXT NOT NULL,
    confidence REAL NOT NULL,
    status TEXT NOT NULL,
    evidence TEXT,
    valid_until REAL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL
);
CREATE INDEX idx_relationship_links_person ON relationship_links(person_id);
CREATE INDEX idx_relationship_links_project ON relationship_links(project_id);
CREATE TABLE relationship_corrections (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    action_id TEXT NOT NULL,
    original_title TEXT NOT NULL,
    reason TEXT NOT NULL,
    person_id TEXT,
    project_id TEXT,
    note TEXT,
    created_at REAL NOT NULL
);
CREATE TABLE relationship_invalidations (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    record_kind TEXT NOT NULL,
    record_id TEXT NOT NULL,
    original_text TEXT NOT NULL,
    reason TEXT NOT NULL,
    created_at REAL NOT NULL
);)";

const char* const historySearch = R"(CREATE TABLE recognition_records (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_key TEXT NOT NULL,
    record_key TEXT NOT NULL UNIQUE,
    kind TEXT NOT NULL,
    title TEXT NOT NULL,
    text TEXT NOT NULL,
    occurred_at REAL NOT NULL
);
CREATE INDEX idx_recognition_records_session ON recognition_records(session_key);
CREATE INDEX idx_recognition_records_time ON recognition_records(occurred_at);
CREATE INDEX idx_conversation_messages_created ON conversation_messages(created_at);)";

const char* const skillVersions = R"(CREATE TABLE skill_versions (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    skill_name TEXT NOT NULL,
    number INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('original', 'manual', 'patch', 'rollback', 'undo')),
    content TEXT NOT NULL,
    note TEXT,
    restored_from INTEGER,
    created_at REAL NOT NULL,
    UNIQUE (skill_name, number)
);)";

const char* const executionEvents = R"(CREATE TABLE execution_result_events (
    run_id TEXT NOT NULL,
    state TEXT NOT NULL,
    session_id TEXT,
    outcome TEXT NOT NULL DEFAULT 'claimed',
    handled_at REAL NOT NULL,
    PRIMARY KEY (run_id, state)
);)";

const char* const messageOrigin = "ALTER TABLE conversation_messages ADD COLUMN origin TEXT;";

const char* const memorySnapshotEntries = "ALTER TABLE memory_session_snapshots ADD COLUMN frozen TEXT;";

const char* const turnTraces = R"(CREATE TABLE turn_traces (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    turn_id TEXT NOT NULL UNIQUE,
    session_id TEXT NOT NULL REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    created_at REAL NOT NULL,
    stop_reason TEXT NOT NULL,
    body TEXT NOT NULL,
    attachment TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_turn_traces_session ON turn_traces(session_id, seq);)";

const char* const turnCheckpoints = R"(CREATE TABLE turn_checkpoints (
    session_id TEXT PRIMARY KEY REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    turn_id TEXT NOT NULL,
    created_at REAL NOT NULL,
    updated_at REAL NOT NULL,
    body TEXT NOT NULL
);
CREATE INDEX idx_turn_checkpoints_turn ON turn_checkpoints(turn_id);
CREATE TABLE turn_write_steps (
    step_id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL REFERENCES conversation_sessions(id) ON DELETE CASCADE,
    turn_id TEXT NOT NULL,
    tool_name TEXT NOT NULL,
    created_at REAL NOT NULL,
    result TEXT NOT NULL
);
CREATE INDEX idx_turn_write_steps_turn ON turn_write_steps(turn_id);)";

const char* const sessionPin = "ALTER TABLE conversation_sessions ADD COLUMN pinned_at REAL;";

const char* const sessionArchiveUnread = "ALTER TABLE conversation_sessions ADD COLUMN archived_at REAL;\n"
                                         "ALTER TABLE conversation_sessions ADD COLUMN unread_at REAL;";

// A turn's reply keeps why the turn stopped (a stopped turn is not an ordinary answer after a
// restart), and a receipt keeps the run it reports on.
const char* const messageStopAndRun = "ALTER TABLE conversation_messages ADD COLUMN stop_reason TEXT;\n"
                                      "ALTER TABLE conversation_messages ADD COLUMN run_id TEXT;";

// A message keeps the files attached to it, so its cards are there after a restart.
const char* const messageAttachments = "ALTER TABLE conversation_messages ADD COLUMN attachments TEXT;";

AgentMigration migration(qint64 version, const char* name, const char* sql)
{
    return AgentMigration::sql(version, QString::fromLatin1(name), QString::fromUtf8(sql));
}

} // namespace

const QList<AgentMigration>& migrations()
{
    static const QList<AgentMigration> list{
        migration(1, "conversations", conversations),
        migration(2, "compactions", compactions),
        migration(3, "operation_log", operationLog),
        migration(4, "memory", memory),
        migration(5, "relationships", relationships),
        migration(6, "history_search", historySearch),
        migration(7, "skill_versions", skillVersions),
        migration(8, "execution_events", executionEvents),
        migration(9, "message_origin", messageOrigin),
        migration(10, "memory_snapshot_entries", memorySnapshotEntries),
        migration(11, "turn_traces", turnTraces),
        migration(12, "turn_checkpoints", turnCheckpoints),
        migration(13, "session_pin", sessionPin),
        migration(14, "session_archive_unread", sessionArchiveUnread),
        migration(15, "message_stop_reason_run", messageStopAndRun),
        migration(16, "message_attachments", messageAttachments),
    };
    return list;
}

} // namespace vesk::AgentSchema
