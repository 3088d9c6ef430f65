#pragma once

#include "core/engine/skill_rollback_outcome.h"
#include "core/skills/skill_library.h"
#include "core/skills/skill_version_service.h"
#include "core/skills/slash_skill_command.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AgentDatabase;
class Clock;
class ConversationSessionAccess;
class ConversationToolHost;
class OperationJournal;
class SkillVersionStore;

// The skills of the chat: the library an agent turn reads (its catalog loaded afresh for every
// turn, its broken skills reported once in the conversation), the skill a "/" command invoked for
// the session's running turn, the versioned edits and their rollback, journalled so that they can
// be undone.
//
// Main thread only. Refers to the conversations and the journal, which must outlive it; shares
// the agent database (absent: no versions, no rollback). Failures are outcomes or receipts, never
// thrown.
class ConversationSkills final {
public:
    // Wraps the skill read layer of a turn (the skill patch tool); absent: no such layer.
    using PatchLayer = std::function<std::shared_ptr<ConversationToolHost>(std::shared_ptr<ConversationToolHost> base)>;
    // The outermost host of one turn and the skills it read so far.
    struct Turn {
        std::shared_ptr<ConversationToolHost> host;
        std::function<QStringList()> usedSkills;
    };

    ConversationSkills(ConversationSessionAccess& sessions, OperationJournal& journal, std::shared_ptr<AgentDatabase> database,
                       Clock& clock);
    ~ConversationSkills();

    const std::optional<SkillLibrary>& library() const { return library_; }
    void setLibrary(std::optional<SkillLibrary> library) { library_ = std::move(library); }
    // The skill patch layer, outermost, over the skill read layer when the folder holds skills.
    void setPatchLayer(PatchLayer layer) { patchLayer_ = std::move(layer); }
    bool hasPatchLayer() const { return static_cast<bool>(patchLayer_); }
    // The catalog the last turn loaded; none before the first or without a library.
    const std::optional<SkillCatalog>& catalog() const { return catalog_; }
    // The versioned edits of the library over the agent database; absent without either.
    std::optional<SkillVersionService> versionService() const;

    // Loads the catalog for a turn of the session, reports new issues there, and layers the skill
    // tools over `base` when the folder holds skills.
    Turn prepareTurn(const QUuid& sessionID, std::shared_ptr<ConversationToolHost> base);
    // A "/" command at the start of the words: the refusal to post instead of running the turn,
    // or nothing (an invocation is kept for the session's turn).
    std::optional<QString> invokeFromText(const QString& userText, const QUuid& sessionID);
    void endTurn(const QUuid& sessionID) { invoked_.remove(sessionID); }
    // The prompt block of the skill invoked for the session's turn.
    std::optional<QString> invokedBlock(const QUuid& sessionID) const;
    // The invoked skill first, then those the turn read, each once.
    QStringList usedNames(const Turn& turn, const QUuid& sessionID) const;
    // The reply with the used skills it does not name yet appended.
    static QString namingUsed(const QString& reply, const QStringList& used);
    // At most eight skills while the composer's text begins with "/", read at the call.
    QList<SlashSuggestion> slashSuggestions(const QString& text) const;
    // Rolls the skill back to `version` as a new version; with an existing session, journals the
    // change there (undoable) and posts its receipt.
    SkillRollbackOutcome rollback(const QString& name, int version, const std::optional<QUuid>& sessionID);

private:
    void reportIssues(const SkillCatalog& catalog, const QUuid& sessionID);

    ConversationSessionAccess& sessions_;
    OperationJournal& journal_;
    std::shared_ptr<AgentDatabase> database_;
    Clock& clock_;
    std::optional<SkillLibrary> library_;
    mutable std::shared_ptr<SkillVersionStore> versionStore_;
    std::optional<SkillCatalog> catalog_;
    QSet<QString> reportedIssues_;
    QHash<QUuid, SlashSkillInvocation> invoked_;
    PatchLayer patchLayer_;
};

} // namespace vesk
