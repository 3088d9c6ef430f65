#include "skills_test_support.h"

#include "core/base/log.h"
#include "core/config/vesk_language.h"
#include "core/skills/builtin_skills.h"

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
    // One skill, the same in every running language.
    const VeskLanguage running = VeskLanguage::current();
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::zhHans}) {
        VeskLanguage::setCurrent(language);
        ASSERT_EQ(BuiltinSkills::all().size(), 1);
        const BuiltinSkill& skill = BuiltinSkills::all().first();
        EXPECT_EQ(skill.name, u("派发前检查"));
        EXPECT_EQ(skill.markdown.split(QLatin1Char('\n')).size(), 18);
        EXPECT_TRUE(skill.markdown.contains(u("\n   - 要做什么（目标和范围）；\n")));
        EXPECT_FALSE(skill.markdown.endsWith(QLatin1Char('\n')));
    }
    VeskLanguage::setCurrent(running);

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
    EXPECT_EQ(builtinBytes(marker), u("[\"派发前检查\"]").toUtf8());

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

// An English copy that an earlier version installed is the user's skill now: left where it is,
// listed with the user's others, and the marker that names the shipped skill keeps it from
// being written beside it.
TEST_F(BuiltinSkillsTest, EarlierEnglishCopyStaysAsTheUsersSkill)
{
    const QByteArray english("---\nname: pre-dispatch-check\ndescription: Before handing tasks\n---\nsteps");
    writeFile(u("pre-dispatch-check/SKILL.md"), english);
    writeFile(BuiltinSkills::markerFileName, u("[\"pre-dispatch-check\",\"派发前检查\"]").toUtf8());
    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    EXPECT_EQ(builtinBytes(QDir(skillsPath()).filePath(u("pre-dispatch-check/SKILL.md"))), english);
    EXPECT_FALSE(QFileInfo::exists(QDir(skillsPath()).filePath(u("派发前检查"))));
    QStringList names;
    for (const AgentSkill& skill : library().load().skills)
        names.append(skill.name);
    EXPECT_EQ(names, QStringList{u("pre-dispatch-check")});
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

// A first start on a full disk makes the skill's folder and then cannot write its SKILL.md (nor the
// marker). The next start with space installs the skill instead of recording the empty folder as
// the user's; a folder left so under a name an earlier start already recorded is filled too.
TEST_F(BuiltinSkillsTest, AnInstallAFullDiskRefusedIsDoneOnTheNextStart)
{
    const QString folder = QDir(skillsPath()).filePath(u("派发前检查"));
    const QString file = QDir(folder).filePath(SkillLibrary::fileName);
    const QString marker = QDir(skillsPath()).filePath(BuiltinSkills::markerFileName);
    const auto installedAndListed = [&] {
        EXPECT_EQ(builtinBytes(file), BuiltinSkills::all().first().markdown.toUtf8());
        EXPECT_EQ(builtinBytes(marker), u("[\"派发前检查\"]").toUtf8());
        const SkillCatalog catalog = library().load();
        ASSERT_EQ(catalog.skills.size(), 1);
        EXPECT_EQ(catalog.skills.first().name, u("派发前检查"));
        EXPECT_TRUE(catalog.issues.isEmpty());
    };

    {
        LogCapture log;
        {
            const ScopedFileSizeLimit diskFull(0);
            BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
        }
        EXPECT_TRUE(log.contains(u("[Skills] 内置技能 派发前检查 安装失败：")));
    }
    ASSERT_TRUE(QFileInfo(folder).isDir());
    ASSERT_FALSE(QFileInfo::exists(file));
    ASSERT_FALSE(QFileInfo::exists(marker));
    BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
    installedAndListed();

    // What an earlier start left behind, with the name already in the marker: the folder without
    // its file, empty or with a stray temporary of the file's writer in it, is filled again.
    for (const QString& stray : {QString(), u("SKILL.md.Xb3kQz")}) {
        SCOPED_TRACE(stray.toStdString());
        ASSERT_TRUE(QDir(folder).removeRecursively());
        makeFolder(u("派发前检查"));
        if (!stray.isEmpty())
            writeFile(u("派发前检查/") + stray, "---\nname: 派");
        BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
        installedAndListed();
    }
}

// A folder of the skill's name that holds anything but a SKILL.md is the user's, whatever the
// marker says: nothing is written into it.
TEST_F(BuiltinSkillsTest, AFolderOfTheNameWithOtherFilesStaysUntouched)
{
    const QString folder = QDir(skillsPath()).filePath(u("派发前检查"));
    for (const QString& other : {u("notes.txt"), u(".hidden"), u("SKILL.md.bak"), u("SKILL.md.Xb3kQz7"), u("drafts/SKILL.md")}) {
        SCOPED_TRACE(other.toStdString());
        ASSERT_TRUE(QDir(skillsPath()).removeRecursively());
        BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
        ASSERT_TRUE(QFile::remove(QDir(folder).filePath(SkillLibrary::fileName)));
        writeFile(u("派发前检查/") + other, "mine");

        BuiltinSkills::install(skillsPath(), BuiltinSkills::all());
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(SkillLibrary::fileName)));
        EXPECT_EQ(builtinBytes(QDir(folder).filePath(other)), QByteArray("mine"));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    }
}

} // namespace
