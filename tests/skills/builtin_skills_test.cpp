#include "skills_test_support.h"

#include "core/base/log.h"
#include "core/skills/builtin_skills.h"
#include "core/skills/slash_skill_command.h"

#include <QDateTime>

using namespace vesk;
using namespace vesk::test;
using text::u;

namespace {

using BuiltinSkillsTest = SkillsFolderTest;

QByteArray builtinBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(BuiltinSkillsTest, ShippedSkillIsExactAndLoads)
{
    ASSERT_EQ(BuiltinSkills::all().size(), 1);
    const BuiltinSkill& skill = BuiltinSkills::all().first();
    EXPECT_EQ(skill.name, u("派发前检查"));
    EXPECT_EQ(skill.markdown.split(QLatin1Char('\n')).size(), 18);
    EXPECT_TRUE(skill.markdown.contains(u("\n   - 要做什么（目标和范围）；\n")));
    EXPECT_FALSE(skill.markdown.endsWith(QLatin1Char('\n')));

    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    const auto loaded = library().read(u("派发前检查"));
    ASSERT_TRUE(std::holds_alternative<AgentSkill>(loaded));
    EXPECT_TRUE(std::get<AgentSkill>(loaded).instructions.startsWith(u("# 派发前检查\n\n适用：")));
}

TEST_F(BuiltinSkillsTest, InstallsOnceAndNeverOverwritesTheUsersCopy)
{
    const QString marker = QDir(skillsPath()).filePath(BuiltinSkills::markerFileName);
    const QString file = QDir(skillsPath()).filePath(u("派发前检查/SKILL.md"));
    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    EXPECT_EQ(builtinBytes(file), BuiltinSkills::all().first().markdown.toUtf8());
    EXPECT_EQ(builtinBytes(marker), u("[\"pre-dispatch-check\",\"派发前检查\"]").toUtf8());

    // A second start writes nothing, not even the marker.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000, Qt::UTC);
    {
        QFile markerFile(marker);
        ASSERT_TRUE(markerFile.open(QIODevice::ReadWrite));
        ASSERT_TRUE(markerFile.setFileTime(old, QFileDevice::FileModificationTime));
    }
    writeFile(u("派发前检查/SKILL.md"), "edited");
    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    EXPECT_EQ(QFileInfo(marker).lastModified().toUTC(), old);
    EXPECT_EQ(builtinBytes(file), QByteArray("edited"));

    // Deleted by the user: stays deleted.
    ASSERT_TRUE(QDir(QFileInfo(file).path()).removeRecursively());
    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).path()));
}

// The Chinese and English forms are one skill: installed in the language of the first run, never
// doubled by a run in the other language, and a user's edit or deletion of either form wins.
TEST_F(BuiltinSkillsTest, TwinsAreOneSkillWhicheverLanguageInstallsFirst)
{
    enum class Between { nothing, edit, remove };
    const QByteArray edited("---\nname: pre-dispatch-check\ndescription: mine\n---\nmy steps");
    const struct {
        const char* label;
        const char* oldMarker; // left by an earlier version, or nothing
        const char* userFolder; // a folder present before the first run, or nothing
        VeskLanguage first;
        Between between;
        VeskLanguage second;
        QStringList skills;     // what the library lists after the second run
        const char* description; // of the first skill listed
    } cases[] = {
        {"English first", nullptr, nullptr, VeskLanguage::en, Between::nothing, VeskLanguage::zhHans,
         {u("pre-dispatch-check")}, "Before handing tasks to an external agent"},
        {"Chinese first", nullptr, nullptr, VeskLanguage::zhHans, Between::nothing, VeskLanguage::en, {u("派发前检查")},
         "把任务派给外部 Agent 之前"},
        {"English edited", nullptr, nullptr, VeskLanguage::en, Between::edit, VeskLanguage::zhHans,
         {u("pre-dispatch-check")}, "mine"},
        {"English deleted", nullptr, nullptr, VeskLanguage::en, Between::remove, VeskLanguage::zhHans, {}, nullptr},
        {"Chinese deleted under an older version", "[\"派发前检查\"]", nullptr, VeskLanguage::en, Between::nothing,
         VeskLanguage::en, {}, nullptr},
        {"Chinese folder without a marker", nullptr, "派发前检查", VeskLanguage::en, Between::nothing, VeskLanguage::zhHans,
         {u("派发前检查")}, "步骤说明"},
    };
    const QString englishFile = QDir(skillsPath()).filePath(u("pre-dispatch-check/SKILL.md"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(QDir(skillsPath()).removeRecursively());
        if (c.oldMarker)
            writeFile(BuiltinSkills::markerFileName, c.oldMarker);
        if (c.userFolder)
            writeSkill(u(c.userFolder), u(c.userFolder), u("步骤说明"));
        BuiltinSkills::install(skillsPath(), BuiltinSkills::all(c.first));
        if (c.between == Between::edit) {
            writeFile(u("pre-dispatch-check/SKILL.md"), edited);
        } else if (c.between == Between::remove) {
            ASSERT_TRUE(QDir(QFileInfo(englishFile).path()).removeRecursively());
        }
        BuiltinSkills::install(skillsPath(), BuiltinSkills::all(c.second));

        const SkillCatalog catalog = library().load();
        EXPECT_TRUE(catalog.issues.isEmpty());
        QStringList names;
        for (const AgentSkill& skill : catalog.skills)
            names.append(skill.name);
        EXPECT_EQ(names, c.skills);
        if (c.description && !catalog.skills.isEmpty()) {
            EXPECT_TRUE(catalog.skills.first().description.startsWith(u(c.description)))
                << catalog.skills.first().description.toStdString();
        }
        if (c.between == Between::edit) {
            EXPECT_EQ(builtinBytes(englishFile), edited);
        }
        // Both names are recorded, so an older version that knows only the Chinese name leaves
        // an English install alone too.
        if (!c.oldMarker) {
            EXPECT_EQ(builtinBytes(QDir(skillsPath()).filePath(BuiltinSkills::markerFileName)),
                      u("[\"pre-dispatch-check\",\"派发前检查\"]").toUtf8());
        }
    }
}

TEST_F(BuiltinSkillsTest, EnglishSkillIsWholeAndOfferedAsItsCommand)
{
    ASSERT_EQ(BuiltinSkills::all(VeskLanguage::en).size(), 1);
    const BuiltinSkill& skill = BuiltinSkills::all(VeskLanguage::en).first();
    EXPECT_EQ(skill.twins, QStringList{u("派发前检查")});
    EXPECT_EQ(BuiltinSkills::all(VeskLanguage::zhHans).first().twins, QStringList{skill.name});
    // The same steps as the Chinese form, the same tools, no Chinese left.
    EXPECT_EQ(skill.markdown.split(QLatin1Char('\n')).size(),
              BuiltinSkills::all(VeskLanguage::zhHans).first().markdown.split(QLatin1Char('\n')).size());
    for (const char* tool : {"query_tasks", "edit_tasks", "prepare_dispatch"})
        EXPECT_TRUE(skill.markdown.contains(u(tool))) << tool;
    for (const QChar c : skill.markdown)
        ASSERT_LT(c.unicode(), 0x2E80) << "a Chinese character in the English skill";

    BuiltinSkills::install(skillsPath(), BuiltinSkills::all(VeskLanguage::en));
    const QList<SlashSuggestion> offered =
        SlashSkillCommand::suggestions(u("/pre"), library().load().skills, SlashSkillCommand::maxSuggestions);
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.first().completion, u("/pre-dispatch-check "));
    const auto resolved = SlashSkillCommand::resolve(u("/pre-dispatch-check tomorrow's two tasks"), library());
    ASSERT_TRUE(resolved && resolved->invocation());
    EXPECT_TRUE(resolved->invocation()->skill.instructions.startsWith(u("# Pre-dispatch check\n\nUse when:")));
}

TEST_F(BuiltinSkillsTest, DamagedMarkerIsEmptyAndRewritten)
{
    const QList<BuiltinSkill> builtins{{QStringLiteral("present"), QStringLiteral("new text")},
                                       {QStringLiteral("absent"), QStringLiteral("---\nname: absent\n---\n")}};
    const QString marker = QDir(skillsPath()).filePath(BuiltinSkills::markerFileName);
    for (const QByteArray& damaged : {QByteArray("not json"), QByteArray("{\"a\":1}"), QByteArray("[\"present\",1]")}) {
        SCOPED_TRACE(damaged.constData());
        (void)QDir(QDir(skillsPath()).filePath(QStringLiteral("absent"))).removeRecursively();
        writeFile(QStringLiteral("present/SKILL.md"), "mine");
        writeFile(BuiltinSkills::markerFileName, damaged);
        BuiltinSkills::install(skillsPath(), builtins);
        EXPECT_EQ(builtinBytes(QDir(skillsPath()).filePath(QStringLiteral("present/SKILL.md"))), QByteArray("mine"));
        EXPECT_EQ(builtinBytes(QDir(skillsPath()).filePath(QStringLiteral("absent/SKILL.md"))),
                  QByteArray("---\nname: absent\n---\n"));
        EXPECT_EQ(builtinBytes(marker), QByteArray("[\"absent\",\"present\"]"));
    }
}

TEST_F(BuiltinSkillsTest, FailedWriteIsLoggedUnrecordedAndRetried)
{
    // A file where the skills folder should be: no folder can be made below it.
    QFile blocker(skillsPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    EXPECT_TRUE(log.contains(u("[Skills] 内置技能 派发前检查 安装失败：")));
    ASSERT_TRUE(QFile::remove(skillsPath()));
    EXPECT_FALSE(QFileInfo::exists(QDir(skillsPath()).filePath(BuiltinSkills::markerFileName)));

    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    EXPECT_TRUE(QFileInfo::exists(QDir(skillsPath()).filePath(u("派发前检查/SKILL.md"))));
}

} // namespace
