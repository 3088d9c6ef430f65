#include "core/skills/builtin_skills.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/base/text_units.h"
#include "core/skills/skill_library.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace vesk {

namespace {

const char* const builtinDispatchCheckMarkdown =
    "---\n"
    "name: 派发前检查\n"
    "description: 把任务派给外部 Agent 之前，先确认任务说明写清了要做什么、做到什么算完成（验收标准）和限制，缺的先补齐，再准备派发核对。\n"
    "---\n"
    "# 派发前检查\n"
    "\n"
    "适用：用户要把一项或几项任务派给外部 Agent（Qoder、千问办公等）。外部 Agent 看不到你和用户的对话，只看得到任务说明，所以说明必须自己说得清。\n"
    "\n"
    "1. 先确定是哪几项任务。用户已经勾选、引用了消息或点过名时，直接用对应的范围；说不清是哪一项时，用 query_tasks 查询，或者直接问用户，不要猜。\n"
    "2. 逐项看任务说明，是否写明三件事：\n"
    "   - 要做什么（目标和范围）；\n"
    "   - 做到什么程度算完成（验收标准）；\n"
    "   - 必须遵守的限制（不能动的文件、截止时间、交付形式）。\n"
    "3. 有缺项时，先把缺的是哪几项告诉用户并询问，不要自己编造验收标准。用户补充之后，用 edit_tasks 把内容写进任务说明。\n"
    "4. 说明齐了，再用 prepare_dispatch 生成核对。目标 Agent 只能选已检测到的执行目标；用户没说派给谁，先问。\n"
    "5. prepare_dispatch 只生成核对页。真正派发要等用户在核对页确认——你不能替用户确认，回复里也不要说“已派发”。\n"
    "\n"
    "回复里简要说明：补了哪几项说明、核对页已经备好、等用户确认。";

// A folder, a file or a link to an existing item under the name: the user's own wins.
bool builtinPathTaken(const QString& path)
{
    return QFileInfo::exists(path);
}

// What an install that failed part-way leaves: the skill's own folder with no SKILL.md and nothing
// else in it but our writer's temporaries of that file ("SKILL.md.XXXXXX", which a process killed
// mid-write leaves; a full disk lets the folder be made and then refuses the file). That is nobody's
// skill, so the skill is written into it again, whatever the marker says. A folder of the name that
// holds anything else, hidden files included, is the user's and stays as it is.
bool leftByFailedInstall(const QString& skillFolder)
{
    const QFileInfo folder(skillFolder);
    if (!folder.isDir() || folder.isSymLink())
        return false;
    static const QRegularExpression temporary(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(SkillLibrary::fileName)));
    const QFileInfoList entries =
        QDir(skillFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return std::all_of(entries.begin(), entries.end(), [](const QFileInfo& entry) {
        return entry.isFile() && !entry.isSymLink() && temporary.match(entry.fileName()).hasMatch();
    });
}

struct BuiltinNameOrder {
    bool operator()(const QString& a, const QString& b) const { return skilltext::codePointLess(a, b); }
};

} // namespace

const QList<BuiltinSkill>& BuiltinSkills::all()
{
    static const QList<BuiltinSkill> skills{
        BuiltinSkill{text::u("派发前检查"), text::u(builtinDispatchCheckMarkdown)},
    };
    return skills;
}

void BuiltinSkills::install(const QString& skillsDirectory, const QList<BuiltinSkill>& builtins)
{
    const QDir folder(skillsDirectory);
    const QString markerPath = folder.filePath(markerFileName);
    std::set<QString, BuiltinNameOrder> handled;
    if (const std::optional<QByteArray> bytes = JsonFile::readFile(markerPath)) {
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        const QJsonArray names = document.array();
        const bool allStrings = document.isArray() && std::all_of(names.begin(), names.end(), [](const QJsonValue& v) {
            return v.isString();
        });
        if (allStrings) {
            for (const QJsonValue& name : names)
                handled.insert(name.toString());
        }
    }
    if (builtins.isEmpty())
        return;

    bool added = false;
    for (const BuiltinSkill& skill : builtins) {
        const QString skillFolder = folder.filePath(skill.name);
        const bool unfinished = leftByFailedInstall(skillFolder);
        if (handled.count(skill.name) > 0 && !unfinished)
            continue;
        if (!unfinished && builtinPathTaken(skillFolder)) {
            handled.insert(skill.name);
            added = true;
            continue;
        }
        QString error;
        if (!PrivateStorage::makeFolder(skillFolder, &error)
            || !JsonFile::writeBytes(QDir(skillFolder).filePath(SkillLibrary::fileName), skill.markdown.toUtf8(),
                                     &error, JsonFile::Folders::mustExist)) {
            logLine(QStringLiteral("Skills"), text::u("内置技能 ") + skill.name + text::u(" 安装失败：") + error);
            continue;
        }
        added = handled.insert(skill.name).second || added;
    }
    if (!added)
        return;
    PrivateStorage::makeFolder(skillsDirectory);
    QJsonArray names;
    for (const QString& name : handled)
        names.append(name);
    JsonFile::writeBytes(markerPath, QJsonDocument(names).toJson(QJsonDocument::Compact), nullptr,
                         JsonFile::Folders::mustExist);
}

} // namespace vesk
