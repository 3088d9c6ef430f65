#include "skills_test_support.h"

using namespace vesk;
using namespace vesk::test;
using text::u;

namespace {

using SkillLibraryTest = SkillsFolderTest;

QStringList skillNames(const SkillCatalog& catalog)
{
    QStringList names;
    for (const AgentSkill& skill : catalog.skills)
        names.append(skill.name);
    return names;
}

QStringList issueMessages(const SkillCatalog& catalog)
{
    QStringList messages;
    for (const SkillIssue& issue : catalog.issues)
        messages.append(issue.message());
    return messages;
}

TEST_F(SkillLibraryTest, MissingOrEmptyFolderIsAnEmptyCatalog)
{
    EXPECT_EQ(library().load(), SkillCatalog{});
    makeFolder(QString());
    EXPECT_EQ(library().load(), SkillCatalog{});
    EXPECT_EQ(SkillLibrary::standard(temp.path()).directory(), skillsPath());
}

TEST_F(SkillLibraryTest, ListsFoldersInCodePointOrderSkippingHiddenLooseAndLinkedEntries)
{
    writeSkill(QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("second"));
    writeSkill(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("first"));
    writeSkill(QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("upper"));
    // U+1F600 sorts after U+FF21 by code point, before it by UTF-16 unit.
    writeSkill(u("\U0001F600"), u("\U0001F600"), QStringLiteral("emoji"));
    writeSkill(u("Ａ"), u("Ａ"), QStringLiteral("wide"));
    writeSkill(QStringLiteral(".hidden"), QStringLiteral(".hidden"), QStringLiteral("never"));
    writeFile(QStringLiteral(".builtin-installed.json"), "[\"a\"]");
    writeFile(QStringLiteral("notes.txt"), "loose");
    link(QDir(skillsPath()).filePath(QStringLiteral("a")), QStringLiteral("linked-folder"));
    link(QDir(skillsPath()).filePath(QStringLiteral("notes.txt")), QStringLiteral("linked-file"));
    link(QDir(skillsPath()).filePath(QStringLiteral("gone")), QStringLiteral("dangling"));
    makeFolder(QStringLiteral("own-link"));
    link(QDir(skillsPath()).filePath(QStringLiteral("a/SKILL.md")), QStringLiteral("own-link/SKILL.md"));

    const SkillCatalog catalog = library().load();
    EXPECT_EQ(skillNames(catalog), (QStringList{QStringLiteral("C"), QStringLiteral("a"), QStringLiteral("b"), u("Ａ"),
                                                u("\U0001F600")}));
    EXPECT_EQ(issueMessages(catalog), (QStringList{u("「linked-folder」是符号链接，不会被当作技能"),
                                                   u("「own-link」的 SKILL.md 不是普通文件，已跳过")}));
    const AgentSkill& first = catalog.skills.at(1);
    EXPECT_EQ(first.description, QStringLiteral("first"));
    EXPECT_EQ(first.instructions, u("步骤"));
    EXPECT_EQ(first.directory, QDir(skillsPath()).filePath(QStringLiteral("a")));
}

TEST_F(SkillLibraryTest, FileLevelRefusals)
{
    const QByteArray head = "---\nname: x\ndescription: d\n---\n";
    auto sized = [&](const QString& name, qsizetype total) {
        QByteArray bytes = QByteArray(head).replace("x", name.toUtf8());
        bytes.append(QByteArray(total - bytes.size(), 'a'));
        return bytes;
    };
    writeFile(QStringLiteral("exact/SKILL.md"), sized(QStringLiteral("exact"), 16384));
    writeFile(QStringLiteral("over/SKILL.md"), sized(QStringLiteral("over"), 16385));
    makeFolder(QStringLiteral("empty"));
    makeFolder(QStringLiteral("dir/SKILL.md"));
    writeFile(QStringLiteral("latin/SKILL.md"), "---\nname: latin\ndescription: caf\xe9\n---\n");
    QByteArray utf16("\xff\xfe");
    const QString utf16Text = QStringLiteral("---\nname: wide\ndescription: d\n---\n");
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    writeFile(QStringLiteral("wide/SKILL.md"), utf16);
    writeFile(QStringLiteral("bom/SKILL.md"), "\xef\xbb\xbf---\r\nname: bom\r\ndescription: ok\r\n---\r\nline one\r\nline two\r\n");

    const SkillCatalog catalog = library().load();
    EXPECT_EQ(skillNames(catalog), (QStringList{QStringLiteral("bom"), QStringLiteral("exact")}));
    EXPECT_EQ(catalog.skills.first().instructions, QStringLiteral("line one\nline two"));
    const QString utf8Reason = u("的 SKILL.md 读不出来（需要 UTF-8 文本），已跳过");
    EXPECT_EQ(catalog.issues, (QList<SkillIssue>{
                                  {QStringLiteral("dir"), u("的 SKILL.md 不是普通文件，已跳过")},
                                  {QStringLiteral("empty"), u("里面没有 SKILL.md，已跳过")},
                                  {QStringLiteral("latin"), utf8Reason},
                                  {QStringLiteral("over"), u("的 SKILL.md 超过 16 KB，已跳过")},
                                  {QStringLiteral("wide"), utf8Reason},
                              }));
}

TEST_F(SkillLibraryTest, ParseRulesAndReasons)
{
    const QString folder = QStringLiteral("/skills/weekly");
    const QString noFrontmatter = u("的 SKILL.md 开头缺少 frontmatter（--- 包起来的 name 和 description），已跳过");
    struct Case {
        const char* text;
        const char* directory;
        std::optional<const char*> reason; // none: loads
    };
    const QString sixtyFour(64, QLatin1Char('n'));
    const std::string sixtyFourName = sixtyFour.toStdString();
    const std::string sixtyFiveName = sixtyFourName + "n";
    const std::string sixtyFourText = "---\nname: " + sixtyFourName + "\ndescription: d\n---\n";
    const std::string sixtyFiveText = "---\nname: " + sixtyFiveName + "\ndescription: d\n---\n";
    const Case cases[] = {
        {"\n---\nname: weekly\ndescription: d\n---\n", "weekly", "no-frontmatter"},
        {"---\nname: weekly\ndescription: d\n", "weekly", "no-frontmatter"},
        {" \t---\t\nName: \"weekly\"\nDESCRIPTION: d\n  ---  \n", "weekly", std::nullopt},
        {"---\nname: 'weekly\"\ndescription: d\n---\n", "weekly", "的 name「'weekly\"」与目录名不一致，已跳过"},
        {"---\ndescription: d\n---\n", "weekly", "缺少 name（名称），已跳过"},
        {"---\nname: weekly\ndescription: \"  \"\n---\n", "weekly", "缺少 description（说明），已跳过"},
        {"---\nname: weekly\ndescription: d\n---\n", "Weekly", "的 name「weekly」与目录名不一致，已跳过"},
        {"---\nname: e\xcc\x81t\xc3\xa9\ndescription: d\n---\n", "\xc3\xa9t\xc3\xa9", std::nullopt},
        {sixtyFourText.c_str(), sixtyFourName.c_str(), std::nullopt},
        {sixtyFiveText.c_str(), sixtyFiveName.c_str(), "的名称超过 64 个字符，已跳过"},
        {"---\nname: .w\ndescription: d\n---\n", ".w", "的名称不能以点开头，已跳过"},
        {"---\nname: a b\ndescription: d\n---\n", "a b", "的名称不能含空白，已跳过"},
        {"---\nname: a:b\ndescription: d\n---\n", "a:b", "的名称不能含路径分隔符，已跳过"},
        {"---\nname: a\xe2\x80\x8b" "b\ndescription: d\n---\n", "a\xe2\x80\x8b" "b", "的名称不能含控制字符，已跳过"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = SkillLibrary::parse(u(c.text), u(c.directory), folder);
        if (!c.reason) {
            ASSERT_TRUE(std::holds_alternative<AgentSkill>(parsed));
            EXPECT_EQ(std::get<AgentSkill>(parsed).name, u(c.directory));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<SkillIssue>(parsed));
        const QString expected = QLatin1String(*c.reason) == QLatin1String("no-frontmatter") ? noFrontmatter : u(*c.reason);
        EXPECT_EQ(std::get<SkillIssue>(parsed).reason, expected);
    }
}

TEST_F(SkillLibraryTest, FrontmatterBlocksKeysAndBody)
{
    const auto parsed = SkillLibrary::parseFrontmatter(u("---\n"
                                                         "folded: >\n"
                                                         "  first line  \n"
                                                         "\n"
                                                         "\tsecond line\n"
                                                         "literal: |-\n"
                                                         "  one\n"
                                                         "  two\n"
                                                         "  indented: ignored\n"
                                                         "no colon here\n"
                                                         ": empty key\n"
                                                         "key: first\n"
                                                         "KEY: second\n"
                                                         "plain: >x\n"
                                                         "trailing: |\n"
                                                         "---\n"
                                                         "  body\n"
                                                         "\n"));
    ASSERT_TRUE(parsed);
    const QMap<QString, QString> expected{
        {QStringLiteral("folded"), QStringLiteral("first line second line")},
        {QStringLiteral("literal"), QStringLiteral("one\ntwo\nindented: ignored")},
        {QStringLiteral("key"), QStringLiteral("second")},
        {QStringLiteral("plain"), QStringLiteral(">x")},
        {QStringLiteral("trailing"), QString()},
    };
    EXPECT_EQ(parsed->fields, expected);
    EXPECT_EQ(parsed->body, QStringLiteral("  body\n\n"));
}

TEST_F(SkillLibraryTest, ReadByName)
{
    EXPECT_EQ(std::get<SkillReadError>(library().read(QStringLiteral("weekly"))).message(), u("没有可用的技能"));
    writeSkill(QStringLiteral("weekly"), QStringLiteral("weekly"), QStringLiteral("review the week"));
    writeSkill(QStringLiteral("daily"), QStringLiteral("daily"), QStringLiteral("plan the day"));
    makeFolder(QStringLiteral("broken"));

    const auto found = library().read(QStringLiteral(" weekly \n"));
    ASSERT_TRUE(std::holds_alternative<AgentSkill>(found));
    EXPECT_EQ(std::get<AgentSkill>(found).description, QStringLiteral("review the week"));

    const SkillReadError invalid = std::get<SkillReadError>(library().read(QStringLiteral("broken")));
    EXPECT_EQ(invalid, SkillReadError::invalid({QStringLiteral("broken"), u("里面没有 SKILL.md，已跳过")}));
    EXPECT_EQ(invalid.message(), u("技能不可用：「broken」里面没有 SKILL.md，已跳过"));

    const SkillReadError missing = std::get<SkillReadError>(library().read(QStringLiteral("Weekly")));
    EXPECT_EQ(missing.message(), u("没有这个技能；可用的技能：daily、weekly"));

    // Nothing is cached: an edit shows on the next read.
    writeSkill(QStringLiteral("weekly"), QStringLiteral("weekly"), QStringLiteral("edited"));
    EXPECT_EQ(std::get<AgentSkill>(library().read(QStringLiteral("weekly"))).description, QStringLiteral("edited"));
}

} // namespace
