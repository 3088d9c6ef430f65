#include "settings_ui_fixture.h"

#include "core/engine/conversation_engine.h"
#include "core/skills/skill_library.h"
#include "core/skills/skill_version_service.h"
#include "ui/skill_versions/skill_versions_page_model.h"

#include <QDir>
#include <QFile>

#include <variant>

namespace vesk {
namespace {

class SkillVersionsPageTest : public test::SettingsUiFixture {
protected:
    void SetUp() override
    {
        test::SettingsUiFixture::SetUp();
        skills = state->conversations().skills().library()->directory();
        write(QStringLiteral("weekly"), "---\nname: weekly\ndescription: 周报\n---\n1. 查询任务\n");
    }
    void write(const QString& folder, const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(QDir(skills).filePath(folder)));
        QFile file(QDir(skills).filePath(folder + QStringLiteral("/SKILL.md")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    SkillVersionsPageModel& makePage()
    {
        SettingsViewModel& settings = makeModel();
        page = qobject_cast<SkillVersionsPageModel*>(settings.pageModel(QStringLiteral("skills")));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    QVariantMap version(int index) const { return page->versions().at(index).toMap(); }

    QString skills;
    SkillVersionsPageModel* page = nullptr;
};

TEST_F(SkillVersionsPageTest, HistoryDiffAndRollbackOfAPatchedSkill)
{
    write(QStringLiteral("broken"), "no front matter");
    SkillVersionsPageModel& model = makePage();
    ASSERT_TRUE(model.available());
    bool found = false;
    for (const QVariant& skill : model.skills())
        found = found || skill.toMap().value(QStringLiteral("name")).toString() == QStringLiteral("weekly");
    EXPECT_TRUE(found);
    ASSERT_EQ(model.issues().size(), 1);
    EXPECT_TRUE(model.issues().first().startsWith(QStringLiteral("· 「broken」")));

    model.select(QStringLiteral("weekly"));
    EXPECT_TRUE(model.versions().isEmpty());
    EXPECT_FALSE(model.hasUnrecordedEdits());

    const SkillChangeOutcome patched = state->conversations().skills().versionService()->patch(
        QStringLiteral("weekly"), QStringLiteral("查询任务"), QStringLiteral("查询并核对任务"), std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<SkillChangeApplied>(patched));
    model.select(QStringLiteral("weekly"));
    ASSERT_EQ(model.versions().size(), 2);
    EXPECT_EQ(version(0).value(QStringLiteral("number")).toInt(), 2);
    EXPECT_TRUE(version(0).value(QStringLiteral("hasPrevious")).toBool());
    EXPECT_FALSE(version(1).value(QStringLiteral("hasPrevious")).toBool());

    model.showDiff(1, 2);
    EXPECT_EQ(model.diffTitle(), QStringLiteral("第 1 版 → 第 2 版"));
    EXPECT_TRUE(model.diffText().contains(QStringLiteral("查询并核对任务")));
    model.showDiff(7, 0);
    EXPECT_EQ(model.diffTitle(), QString());
    EXPECT_EQ(model.message(), QStringLiteral("读不到这两个版本，无法比较。"));

    model.askRollback(1);
    EXPECT_EQ(model.pendingRollback(), 1);
    model.cancelRollback();
    EXPECT_EQ(model.versions().size(), 2);
    model.askRollback(1);
    model.confirmRollback();
    EXPECT_EQ(model.message(), QStringLiteral("已回滚技能「weekly」到第 1 版，现为第 3 版。"));
    ASSERT_EQ(model.versions().size(), 3);
    EXPECT_EQ(version(0).value(QStringLiteral("number")).toInt(), 3);
    EXPECT_TRUE(state->conversations().skills().versionService()->rawText(QStringLiteral("weekly"))->contains(QStringLiteral("1. 查询任务")));

    // The file already holds version 3, the newest: comparing it with the file shows no
    // difference, and rolling back to it is asked, refused and said on the page; nothing is added.
    model.showDiff(3, 0);
    EXPECT_EQ(model.diffTitle(), QStringLiteral("第 3 版 → 文件当前内容"));
    EXPECT_EQ(model.diffText(), QStringLiteral("（没有差异）"));
    model.askRollback(3);
    EXPECT_EQ(model.pendingRollback(), 3);
    model.confirmRollback();
    EXPECT_TRUE(model.message().startsWith(QStringLiteral("没有回滚："))) << model.message().toStdString();
    EXPECT_EQ(model.diffTitle(), QString());
    EXPECT_EQ(model.versions().size(), 3);
    EXPECT_FALSE(model.hasUnrecordedEdits());
    // Edited by hand: the newest version compared with the file shows the edit.
    write(QStringLiteral("weekly"), "---\nname: weekly\ndescription: 周报\n---\n1. 手改的步骤\n");
    model.reload();
    ASSERT_TRUE(model.hasUnrecordedEdits());
    model.showDiff(3, 0);
    EXPECT_TRUE(model.diffText().contains(QStringLiteral("手改的步骤"))) << model.diffText().toStdString();
    model.askRollback(3);
    EXPECT_EQ(model.pendingRollback(), 3);
    model.cancelRollback();

    // A skill whose folder went away is deselected by the next reload.
    ASSERT_TRUE(QDir(QDir(skills).filePath(QStringLiteral("weekly"))).removeRecursively());
    model.reload();
    EXPECT_EQ(model.selected(), QString());
    EXPECT_TRUE(model.versions().isEmpty());
}

} // namespace
} // namespace vesk
