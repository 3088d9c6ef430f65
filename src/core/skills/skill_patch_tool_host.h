#pragma once

#include "core/conversation/turn_receipt_collector.h"
#include "core/skills/skill_version_service.h"
#include "core/toolhost/conversation_tool_host.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace vesk {

// The item codes of skill results.
namespace ConversationSkillCode {
inline const QString patched = QStringLiteral("skill_patched");
inline const QString conflict = QStringLiteral("skill_patch_conflict");
inline const QString rejected = QStringLiteral("skill_patch_rejected");
} // namespace ConversationSkillCode

// The chat texts of a patch and of a rollback, in the running language.
namespace SkillPatchReceipt {
// "已修补技能：name（第 N 版，+a -r 行）", then the change summary and the reason when present.
QString patched(const SkillChangeApplied& change);
// "已回滚技能：name 回到第 N 版的内容（现为第 M 版）".
QString rolledBack(const SkillChangeApplied& change, int restoredNumber);
// Their forms as an earlier version wrote them in Chinese, for L10n::fromComposed.
const QStringList& composedKeys();
} // namespace SkillPatchReceipt

// The receipt lines a turn's skill results leave: one collector with the skill wording.
struct ConversationSkillReceiptCollector {
    TurnReceiptCollector inner{TurnReceiptConfig::skill()};

    void record(const ConversationToolResult& result) { inner.record(result); }
    bool isEmpty() const { return inner.isEmpty(); }
    bool hasUpdate() const { return inner.hasUpdate(); }
    QString render() const { return inner.render(); }
    bool operator==(const ConversationSkillReceiptCollector&) const = default;
};

// Offers the chat model "patch_skill" over the wrapped read_skill host. Remembers the text the
// model last saw of each skill this turn (read or written), so a patch over a file that changed
// since is refused, and accepts at most three successful patches per turn. One per agent turn;
// main thread; never throws.
class SkillPatchToolHost : public ConversationToolHost {
public:
    static constexpr int maxPatchesPerTurn = 3;

    SkillPatchToolHost(std::shared_ptr<ConversationToolHost> base, SkillVersionService service);

    // The one patch_skill descriptor, built once per process.
    static const ConversationToolDescriptor& descriptor();

    // The wrapped list, with patch_skill appended unless a tool of its name is listed already.
    QList<ConversationToolDescriptor> listTools() override;
    ConversationToolExecution execute(const ConversationToolCall& call) override;
    std::optional<WorkContextSnapshot> workContextSnapshot() override { return base_->workContextSnapshot(); }
    QList<AgentTarget> installedAgentTargets() override { return base_->installedAgentTargets(); }
    QList<AgentExecutionRun> executionRuns() override { return base_->executionRuns(); }
    QString contextBrief(const QUuid& sessionID) override { return base_->contextBrief(sessionID); }

    int patches() const { return patches_; }
    // Keyed by the composed skill name.
    const QHash<QString, QString>& readTexts() const { return readTexts_; }
    const SkillVersionService& service() const { return service_; }

private:
    ConversationToolResult patch(const ConversationToolCall& call);
    void rememberRead(const ConversationToolExecution& execution);
    static ConversationToolResult refusal(const ConversationToolCall& call, bool conflict, const QString& message);

    std::shared_ptr<ConversationToolHost> base_;
    SkillVersionService service_;
    QHash<QString, QString> readTexts_;
    int patches_ = 0;
};

} // namespace vesk
