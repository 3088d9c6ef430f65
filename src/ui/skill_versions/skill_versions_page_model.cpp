#include "ui/skill_versions/skill_versions_page_model.h"

#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_engine.h"
#include "core/skills/skill_diff.h"
#include "core/skills/skill_library.h"
#include "core/skills/skill_version_service.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace vesk {

SkillVersionsPageModel::SkillVersionsPageModel(ConversationEngine* engine, QObject* parent)
    : QObject(parent)
    , engine_(engine)
{
    reload();
}

bool SkillVersionsPageModel::available() const
{
    return engine_ && engine_->skills().library().has_value();
}

void SkillVersionsPageModel::reload()
{
    const SkillCatalog catalog = available() ? engine_->skills().library()->load() : SkillCatalog{};
    if (selected_ && std::none_of(catalog.skills.cbegin(), catalog.skills.cend(),
                                  [&](const AgentSkill& skill) { return skill.name == *selected_; }))
        selected_.reset();
    skills_.clear();
    for (const AgentSkill& skill : catalog.skills) {
        skills_.append(QVariantMap{{QStringLiteral("name"), skill.name},
                                   // The built-in skill's description is Vesk's own (its name is the
                                   // command the user types and stays); an edited one no longer matches.
                                   {QStringLiteral("description"), L10n::string(skill.description)},
                                   {QStringLiteral("selected"), selected_ == skill.name}});
    }
    issues_.clear();
    for (const SkillIssue& issue : catalog.issues)
        issues_.append(QStringLiteral("· ") + issue.message());
    emit catalogChanged();
    refreshHistory();
}

void SkillVersionsPageModel::select(const QString& name)
{
    selected_ = name;
    for (QVariant& skill : skills_) {
        QVariantMap map = skill.toMap();
        map.insert(QStringLiteral("selected"), map.value(QStringLiteral("name")).toString() == name);
        skill = map;
    }
    emit catalogChanged();
    setDiffTitle(std::nullopt);
    setMessage(std::nullopt);
    refreshHistory();
}

void SkillVersionsPageModel::refreshHistory()
{
    versions_.clear();
    hasUnrecordedEdits_ = false;
    const std::optional<SkillVersionService> service = engine_ ? engine_->skills().versionService() : std::nullopt;
    if (selected_ && service) {
        const QList<SkillVersion> versions = service->store()->versions(*selected_);
        for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
            versions_.append(QVariantMap{
                {QStringLiteral("number"), it->number},
                {QStringLiteral("label"), L10n::format(QStringLiteral("第 %lld 版"), qint64(it->number))},
                {QStringLiteral("kind"), L10n::string(displayName(it->kind))},
                {QStringLiteral("created"), VeskLanguage::current().locale().toString(
                                                it->createdAt.toLocalTime(), VeskLanguage::current().isEnglish()
                                                                                 ? QStringLiteral("MMM d HH:mm")
                                                                                 : QStringLiteral("M月d日 HH:mm"))},
                // The notes Vesk writes on a version are stored in Chinese; a patch's reason is the
                // model's and stays as it came.
                {QStringLiteral("note"), L10n::fromComposed(it->note.value_or(QString()), {QStringLiteral("回到第 %lld 版")})},
                {QStringLiteral("hasPrevious"), it->number >= 2},
            });
        }
        hasUnrecordedEdits_ = service->hasUnrecordedEdits(*selected_);
    }
    emit historyChanged();
}

void SkillVersionsPageModel::showDiff(int from, int to)
{
    const std::optional<SkillVersionService> service = engine_ ? engine_->skills().versionService() : std::nullopt;
    const std::optional<int> target = to > 0 ? std::optional<int>(to) : std::nullopt;
    const std::optional<SkillDiff> diff = service && selected_ ? service->diff(*selected_, from, target) : std::nullopt;
    if (!diff) {
        setDiffTitle(std::nullopt);
        setMessage(L10n::string(QStringLiteral("读不到这两个版本，无法比较。")));
        return;
    }
    diffText_ = diff->render(2);
    setDiffTitle(target ? L10n::format(QStringLiteral("第 %lld 版 → 第 %lld 版"), qint64(from), qint64(*target))
                        : L10n::format(QStringLiteral("第 %lld 版 → 文件当前内容"), qint64(from)));
    emit diffChanged();
}

void SkillVersionsPageModel::closeDiff()
{
    setDiffTitle(std::nullopt);
}

void SkillVersionsPageModel::askRollback(int number)
{
    pendingRollback_ = number;
    emit pendingChanged();
}

void SkillVersionsPageModel::cancelRollback()
{
    pendingRollback_.reset();
    emit pendingChanged();
}

QString SkillVersionsPageModel::pendingMessage() const
{
    if (!pendingRollback_ || !selected_)
        return {};
    return L10n::format(QStringLiteral("技能「%@」的文件会恢复成第 %lld 版的内容，并记为一个新版本；现在的内容仍保留在历史里，之后可以再回滚回来。"),
                        *selected_, qint64(*pendingRollback_));
}

void SkillVersionsPageModel::confirmRollback()
{
    const std::optional<int> number = pendingRollback_;
    pendingRollback_.reset();
    emit pendingChanged();
    if (!engine_ || !number || !selected_)
        return;
    const QString name = *selected_;
    const SkillRollbackOutcome outcome = engine_->skills().rollback(name, *number, engine_->sessionStore().activeSessionID());
    if (outcome.value == SkillRollbackOutcome::Case::rolledBack) {
        setMessage(L10n::format(QStringLiteral("已回滚技能「%@」到第 %lld 版，现为第 %lld 版。"), name, qint64(*number),
                                qint64(outcome.version.number)));
    } else {
        setMessage(L10n::format(QStringLiteral("没有回滚：%@"), outcome.message));
    }
    setDiffTitle(std::nullopt);
    reload();
}

void SkillVersionsPageModel::setMessage(const std::optional<QString>& text)
{
    if (text == message_)
        return;
    message_ = text;
    emit messageChanged();
}

void SkillVersionsPageModel::setDiffTitle(const std::optional<QString>& title)
{
    if (title == diffTitle_)
        return;
    diffTitle_ = title;
    emit diffChanged();
}

} // namespace vesk
