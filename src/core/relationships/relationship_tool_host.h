#pragma once

#include "core/conversation/turn_receipt_collector.h"
#include "core/memory/memory_entry.h"
#include "core/relationships/relationship_memory_store.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vesk {

// The item codes of update_relationships results.
namespace ConversationRelationshipCode {
inline const QString updated = QStringLiteral("relationship_updated");
inline const QString unchanged = QStringLiteral("relationship_unchanged");
inline const QString rejected = QStringLiteral("relationship_rejected");
} // namespace ConversationRelationshipCode

// The receipt lines a turn's relationship results leave: one collector with the relationship
// wording. A value; copies record independently.
struct ConversationRelationshipReceiptCollector {
    TurnReceiptCollector inner{TurnReceiptConfig::relationships()};

    void record(const ConversationToolResult& result) { inner.record(result); }
    bool isEmpty() const { return inner.isEmpty(); }
    bool hasUpdate() const { return inner.hasUpdate(); }
    QString render() const { return inner.render(); }
    bool operator==(const ConversationRelationshipReceiptCollector&) const = default;
};

// The receipt lines of memory, relationship and skill results together, in that order.
struct ConversationSideEffectReceiptCollector {
    TurnReceiptCollector inner = TurnReceiptCollector::combined();

    // Whether the tool's results belong here: the journalled side-effect tools ("memory",
    // "update_relationships", "patch_skill").
    static bool handles(const QString& toolName);

    void record(const ConversationToolResult& result) { inner.record(result); }
    bool isEmpty() const { return inner.isEmpty(); }
    bool hasUpdate() const { return inner.hasUpdate(); }
    QString render() const { return inner.render(); }
    bool operator==(const ConversationSideEffectReceiptCollector&) const = default;
};

// Offers the chat model query_relationships and update_relationships over the relationship store
// and hands every other call and question to the host it wraps. The query reads one copy of the
// graph per call and never writes; the update parses, screens and applies a batch of at most
// `maxOperations` operations in one store transaction (all or nothing) and reports the change as
// an OperationEffect the engine journals, with receipt text for the reply. The model can only
// propose relations and set them invalid: confirming, granting actions, deleting records and
// changing a project's visibility stay the user's. Every refusal is a failed result with a
// Chinese reason; nothing throws. Keeps nothing between calls. Main thread, like every host.
class RelationshipToolHost : public ConversationToolHost {
public:
    static constexpr int maxOperations = 20;
    static constexpr int maxAliases = 8;

    using Screening = std::function<std::shared_ptr<const MemoryContentScreening>()>;

    // One change the model asked for; `person` and `project` are the model's texts, resolved
    // against the graph only when the operation is applied.
    struct UpsertPerson {
        QString name;
        QStringList aliases;
        std::optional<QString> role;
        bool operator==(const UpsertPerson&) const = default;
    };
    struct UpsertProject {
        QString name;
        QStringList aliases;
        std::optional<QString> kind;
        std::optional<QString> owner;
        bool operator==(const UpsertProject&) const = default;
    };
    struct Link {
        QString person;
        QString project;
        QString relation;
        std::optional<QString> evidence;
        RelationshipFactSource source = RelationshipFactSource::modelInference;
        bool operator==(const Link&) const = default;
    };
    struct Unlink {
        QString person;
        QString project;
        bool operator==(const Unlink&) const = default;
    };
    using Operation = std::variant<UpsertPerson, UpsertProject, Link, Unlink>;

    // `forcedSource`, set by the background memory review, makes every link a model inference
    // and screens every text with that source. `now` dates the records an update touches (asked
    // once per update); `screening` gives the content screen in force (asked once per update).
    RelationshipToolHost(std::shared_ptr<ConversationToolHost> base, std::shared_ptr<RelationshipMemoryStore> store,
                         std::optional<MemorySource> forcedSource, std::function<QDateTime()> now, Screening screening);

    // The base's tools, then each relationship tool unless a tool of its name is listed already.
    QList<ConversationToolDescriptor> listTools() override;
    // The relationship tools answer at once, after the catalog's preflight against listTools();
    // every other call goes to the base.
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return base_->workContextSnapshot(); }
    QList<AgentTarget> installedAgentTargets() override { return base_->installedAgentTargets(); }
    QList<AgentExecutionRun> executionRuns() override { return base_->executionRuns(); }
    QString contextBrief(const QUuid& sessionID) override { return base_->contextBrief(sessionID); }

    // query_relationships: the matching people and projects, the relations that name them and the
    // records those relations name, as a JSON object for the model.
    ConversationToolResult query(const ConversationToolCall& call) const;
    // update_relationships: the updated, unchanged or rejected result. Its summary and refusal are
    // the chat's receipt: in the running language.
    ConversationToolResult update(const ConversationToolCall& call) const;
    // The forms of the receipt's summary, notices and refusals as an earlier version wrote them in
    // Chinese, for L10n::fromComposed (the change lines are RelationshipDelta::lineKeys()).
    static const QStringList& receiptKeys();

    // The model's arguments as operations, or the refusal (RelationshipUpdateAbort's reason).
    static std::variant<QList<Operation>, RelationshipUpdateAbort> parse(const ConversationJSON& arguments);
    // The first text the content screen refuses, as the screen words it; nothing when all pass.
    std::optional<QString> screen(const QList<Operation>& operations) const;
    // Applies one operation to the graph in place; things that change nothing add a notice.
    // Throws RelationshipUpdateAbort.
    static void apply(const Operation& operation, RelationshipMemorySnapshot& graph, const QDateTime& now,
                      QStringList& notices);

    // Lower-cased, every white-space character removed (also inside): how names and aliases
    // compare in both tools.
    static QString normalize(const QString& text);
    // "yyyy-MM-dd" in the system's time zone.
    static QString dayString(const QDateTime& date);

private:
    std::shared_ptr<ConversationToolHost> base_;
    std::shared_ptr<RelationshipMemoryStore> store_;
    std::optional<MemorySource> forcedSource_;
    std::function<QDateTime()> now_;
    Screening screening_;
};

} // namespace vesk
