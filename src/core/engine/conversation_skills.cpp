#include "core/engine/conversation_skills.h"

#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/engine/conversation_session_access.h"
#include "core/engine/operation_journal.h"
#include "core/skills/skill_patch_tool_host.h"
#include "core/skills/skill_tool_host.h"
#include "core/skills/skill_version_store.h"

#include <variant>

namespace vesk {

ConversationSkills::ConversationSkills(ConversationSessionAccess& sessions, OperationJournal& journal,
                                       std::shared_ptr<AgentDatabase> database, Clock& clock)
    : sessions_(sessions)
    , journal_(journal)
    , database_(std::move(database))
    , clock_(clock)
{
}

ConversationSkills::~ConversationSkills() = default;

std::optional<SkillVersionService> ConversationSkills::versionService() const
{
    if (!library_ || !database_)
        return std::nullopt;
    if (!versionStore_)
        versionStore_ = std::make_shared<SkillVersionStore>(database_);
    Clock* clock = &clock_;
    return SkillVersionService(*library_, versionStore_, [clock] { return clock->now(); });
}

ConversationSkills::Turn ConversationSkills::prepareTurn(const QUuid& sessionID, std::shared_ptr<ConversationToolHost> base)
{
    auto none = [] { return QStringList(); };
    if (!library_) {
        catalog_.reset();
        return Turn{base, none};
    }
    catalog_ = library_->load();
    reportIssues(*catalog_, sessionID);
    if (catalog_->skills.isEmpty())
        return Turn{base, none};
    auto reader = std::make_shared<SkillToolHost>(base, *library_);
    std::shared_ptr<ConversationToolHost> outer = reader;
    if (patchLayer_)
        outer = patchLayer_(outer);
    std::weak_ptr<SkillToolHost> weakReader = reader;
    return Turn{outer, [weakReader] {
                    const std::shared_ptr<SkillToolHost> host = weakReader.lock();
                    return host ? host->usedSkills() : QStringList();
                }};
}

std::optional<QString> ConversationSkills::invokeFromText(const QString& userText, const QUuid& sessionID)
{
    if (!library_)
        return std::nullopt;
    const std::optional<SlashSkillResolution> resolved = SlashSkillCommand::resolve(userText, *library_);
    if (!resolved)
        return std::nullopt;
    if (const QString* refusal = resolved->rejection())
        return *refusal;
    invoked_.insert(sessionID, *resolved->invocation());
    return std::nullopt;
}

QList<SlashSuggestion> ConversationSkills::slashSuggestions(const QString& text) const
{
    if (!text.startsWith(QLatin1Char('/')) || !library_)
        return {};
    // The folder's issues are reported when a turn loads it; the composer only lists what is valid.
    return SlashSkillCommand::suggestions(text, library_->load().skills, SlashSkillCommand::maxSuggestions);
}

void ConversationSkills::reportIssues(const SkillCatalog& catalog, const QUuid& sessionID)
{
    QSet<QString> present;
    for (const SkillIssue& issue : catalog.issues)
        present.insert(issue.directoryName + QLatin1Char('|') + issue.reason);
    reportedIssues_.intersect(present);
    QStringList lines;
    for (const SkillIssue& issue : catalog.issues) {
        const QString key = issue.directoryName + QLatin1Char('|') + issue.reason;
        if (reportedIssues_.contains(key))
            continue;
        reportedIssues_.insert(key);
        lines.append(QStringLiteral("· ") + issue.message());
    }
    if (lines.isEmpty())
        return;
    sessions_.noteReceipt(L10n::format(QStringLiteral("有 %lld 个技能不能用，已跳过："), qint64(lines.size())) + u'\n'
                              + lines.join(QLatin1Char('\n')),
                          sessionID);
}

std::optional<QString> ConversationSkills::invokedBlock(const QUuid& sessionID) const
{
    const auto it = invoked_.constFind(sessionID);
    if (it == invoked_.constEnd())
        return std::nullopt;
    return SlashSkillPrompt::block(*it);
}

QStringList ConversationSkills::usedNames(const Turn& turn, const QUuid& sessionID) const
{
    QStringList names;
    if (const auto it = invoked_.constFind(sessionID); it != invoked_.constEnd())
        names.append(it->skill.name);
    for (const QString& name : turn.usedSkills()) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

QString ConversationSkills::namingUsed(const QString& reply, const QStringList& used)
{
    QStringList missing;
    for (const QString& name : used) {
        if (!reply.contains(name))
            missing.append(name);
    }
    if (missing.isEmpty())
        return reply;
    return reply + QStringLiteral("\n\n")
           + L10n::format(QStringLiteral("（本次使用技能：%@）"), missing.join(P(QStringLiteral("、"), QStringLiteral(", "))));
}

SkillRollbackOutcome ConversationSkills::rollback(const QString& name, int version, const std::optional<QUuid>& sessionID)
{
    const std::optional<SkillVersionService> service = versionService();
    if (!service)
        return SkillRollbackOutcome::failed(L10n::string(QStringLiteral("技能目录或数据库暂不可用")));
    const SkillChangeOutcome outcome = service->rollback(name, version);
    if (const auto* error = std::get_if<SkillPatchError>(&outcome))
        return SkillRollbackOutcome::failed(error->message());
    const SkillChangeApplied& change = std::get<SkillChangeApplied>(outcome);
    if (sessionID && sessions_.hasSession(*sessionID)) {
        // The receipt takes only the rollback: a turn running in the session keeps its own
        // operations for its own reply.
        journal_.withIsolatedLinks(*sessionID, [&] {
            journal_.recordBatch(OperationBatch{*sessionID, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                sessions_.currentTurn(*sessionID), OperationSource::user, sessions_.now(),
                                                {change.effect()}});
            sessions_.noteReceipt(SkillPatchReceipt::rolledBack(change, version), *sessionID);
        });
    }
    return SkillRollbackOutcome::rolledBack(change.version);
}

} // namespace vesk
