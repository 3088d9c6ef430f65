#pragma once

#include "core/skills/skill_library.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QStringList>

#include <memory>

namespace vesk {

// Offers the chat model "read_skill" over the skill library and passes every other call and
// question to the host it wraps. One per agent turn, main thread; usedSkills is the turn's list
// of skills read successfully, each once, in order of the first read.
class SkillToolHost : public ConversationToolHost {
public:
    SkillToolHost(std::shared_ptr<ConversationToolHost> base, SkillLibrary library);

    // The one read_skill descriptor, built once per process.
    static const ConversationToolDescriptor& descriptor();
    // The fixed note the model reads with every skill.
    static QString readNote();

    // The wrapped list with read_skill last.
    QList<ConversationToolDescriptor> listTools() override;
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return base_->workContextSnapshot(); }
    QList<AgentTarget> installedAgentTargets() override { return base_->installedAgentTargets(); }
    QList<AgentExecutionRun> executionRuns() override { return base_->executionRuns(); }
    QString contextBrief(const QUuid& sessionID) override { return base_->contextBrief(sessionID); }

    const QStringList& usedSkills() const { return usedSkills_; }
    const SkillLibrary& library() const { return library_; }
    const std::shared_ptr<ConversationToolHost>& base() const { return base_; }

private:
    ConversationToolResult readSkill(const ConversationToolCall& call);

    std::shared_ptr<ConversationToolHost> base_;
    SkillLibrary library_;
    QStringList usedSkills_;
};

// The system-prompt block that lists the skills and says how to use (and, when offered, patch) them.
namespace SkillPrompt {
inline constexpr int maxListed = 40;
inline constexpr int maxDescriptionLength = 200;
// Nothing for an empty list.
std::optional<QString> block(const QList<AgentSkill>& skills, bool canPatch);
} // namespace SkillPrompt

} // namespace vesk
