#include "work_profile_ui_fixture.h"

#include "core/base/preferences.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/relationships/relationship_memory_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QSignalSpy>

namespace vesk {
namespace {

using test::spinUntil;

class WorkProfilePageTest : public test::WorkProfileUiFixture {
protected:
    QStringList chipTexts() const
    {
        QStringList texts;
        for (const QVariant& chip : page->chips())
            texts.append(chip.toMap().value(QStringLiteral("text")).toString() + (chip.toMap().value(QStringLiteral("active")).toBool() ? "*" : ""));
        return texts;
    }
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

TEST_F(WorkProfilePageTest, ChipsGoalRowsAndTheClearActionFollowTheStores)
{
    WorkProfilePageModel& model = makePage();
    ASSERT_TRUE(spinUntil([&] { return state->knowledgeBase().lastRefreshAt().has_value(); }));
    const qsizetype people = state->relationshipMemory().people().size();
    const qsizetype projects = state->relationshipMemory().projects().size();
    EXPECT_EQ(chipTexts().mid(0, 2), (QStringList{"未设显示名", "目标 0 条"}));
    EXPECT_EQ(chipTexts().at(3), QStringLiteral("知识库 %1").arg(state->knowledgeBase().referenceCount())
                                     + (state->knowledgeBase().referenceCount() > 0 ? "*" : ""));

    model.setUserRoleContext(QStringLiteral("\n\n"));
    EXPECT_FALSE(model.roleCalibrated());
    model.setUserRoleContext(QStringLiteral("负责评测"));
    EXPECT_TRUE(model.roleCalibrated());
    model.setDisplayName(QStringLiteral("  佩米 "));
    EXPECT_EQ(state->settings().displayName(), QStringLiteral("  佩米 ")); // stored as typed
    for (int i = 1; i <= 5; ++i)
        goals().addFocusGoal(QStringLiteral("  目标 %1\n").arg(i), QString());
    goals().addFocusGoal(QStringLiteral("   "), QString());
    const QString paused = goals().addFocusGoal(QStringLiteral("暂停的"), QString());
    goals().updateFocusGoal(paused, [](FocusGoal& g) { g.isActive = false; });
    goals().updateFocusGoal(goals().focusGoals().first().id,
                            [](FocusGoal& g) { g.deadline = QDateTime(QDate(2026, 3, 9), QTime(18, 0)); });
    EXPECT_EQ(chipTexts().mid(0, 2), (QStringList{"佩米*", "目标 5 条*"}));
    EXPECT_EQ(model.activeGoalCount(), 5);
    const QVariantList rows = model.goalRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("position")).toString(), QStringLiteral("01"));
    EXPECT_EQ(rows[0].toMap().value(QStringLiteral("text")).toString(), QStringLiteral("目标 1"));
    EXPECT_FALSE(rows[0].toMap().value(QStringLiteral("deadline")).toString().contains(QStringLiteral("18")));
    EXPECT_FALSE(rows[0].toMap().value(QStringLiteral("deadline")).toString().isEmpty());
    EXPECT_EQ(rows[3].toMap().value(QStringLiteral("position")).toString(), QStringLiteral("04"));
    EXPECT_TRUE(rows[1].toMap().value(QStringLiteral("deadline")).toString().isEmpty());

    // People and projects are read when the page comes on screen.
    ProjectRecord project;
    project.id = QStringLiteral("p1");
    project.name = QStringLiteral("评测平台");
    state->relationshipMemory().upsert(project);
    model.refresh();
    EXPECT_EQ(model.projectCount(), QStringLiteral("%1 个").arg(projects + 1));
    EXPECT_EQ(chipTexts().at(2), QStringLiteral("联系人 %1 · 项目 %2*").arg(people).arg(projects + 1));

    state->settings().setNameAliases(QStringLiteral("Pemi"));
    model.setConfirmClearContext(true);
    model.clearContext();
    EXPECT_FALSE(model.confirmClearContext());
    EXPECT_TRUE(goals().focusGoals().isEmpty()); // paused goals go too
    EXPECT_EQ(state->settings().userRoleContext(), QString());
    EXPECT_EQ(state->settings().displayName(), QStringLiteral("  佩米 "));
    EXPECT_EQ(state->settings().nameAliases(), QStringLiteral("Pemi"));
    EXPECT_EQ(state->relationshipMemory().projects().size(), projects + 1);
    EXPECT_TRUE(model.goalRows().isEmpty());

    // The relationship memory opens over the page with a model of its own, gone once it closes.
    model.setShowRelationshipMemory(true);
    EXPECT_EQ(relationshipShows, 1);
    ASSERT_TRUE(model.showRelationshipMemory());
    const QPointer<QObject> sheet = model.relationshipsSheet();
    ASSERT_TRUE(sheet);
    model.setShowRelationshipMemory(false);
    EXPECT_FALSE(model.relationshipsSheet());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
}

TEST_F(WorkProfilePageTest, AChosenFolderIsReadForRealAndItsLossIsShown)
{
    WorkProfilePageModel& model = makePage();
    const QString folder = home.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    write(QDir(folder).filePath(QStringLiteral("spec.md")), "# 评测规范\n\n指标口径见附录。\n\n## 附录\n\n准确率按样本计。");
    write(QDir(folder).filePath(QStringLiteral("notes.txt")), "周会纪要");
    write(QDir(folder).filePath(QStringLiteral("image.png")), "not text");

    // Cancelling changes nothing.
    model.chooseFolder();
    EXPECT_EQ(chooser.titles.size(), 1);
    EXPECT_EQ(model.selectedFolder(), QString());

    chooser.answer = folder;
    model.chooseFolder();
    EXPECT_EQ(model.selectedFolder(), folder);
    EXPECT_EQ(state->settings().knowledgeBaseFolderPath(), folder);
    // The built-in README and the two documents of the chosen folder.
    ASSERT_TRUE(spinUntil([&] { return state->knowledgeBase().referenceCount() >= 3; }));
    EXPECT_TRUE(model.knowledgeHasReferences());
    EXPECT_TRUE(model.knowledgeBadge().startsWith(QStringLiteral("资料 ")));
    EXPECT_TRUE(state->knowledgeBase().context(QStringLiteral("准确率"), 2000, false)->contains(QStringLiteral("样本")));

    ASSERT_TRUE(QDir(folder).removeRecursively());
    model.reindex();
    ASSERT_TRUE(spinUntil([&] { return !model.knowledgeError().isEmpty(); }));
    EXPECT_EQ(model.knowledgeError(), QStringLiteral("所选知识库目录不存在，请重新选择"));
    EXPECT_EQ(model.selectedFolder(), folder);

    model.dropExternalFolder();
    EXPECT_EQ(model.selectedFolder(), QString());
    EXPECT_EQ(state->settings().knowledgeBaseFolderPath(), QString());
    ASSERT_TRUE(spinUntil([&] { return model.knowledgeError().isEmpty(); }));
}

TEST_F(WorkProfilePageTest, OpeningTheBuiltInFolderSaysSoWhenItFails)
{
    WorkProfilePageModel& model = makePage();
    model.openBuiltInFolder();
    ASSERT_EQ(workspace->openedUrls.size(), 1);
    EXPECT_EQ(workspace->openedUrls.first().toLocalFile(), state->knowledgeBase().defaultFolder());
    EXPECT_TRUE(QFile::exists(QDir(state->knowledgeBase().defaultFolder()).filePath(QStringLiteral("README.md"))));
    EXPECT_EQ(model.knowledgeError(), QString());

    workspace->openSucceeds = false;
    model.openBuiltInFolder();
    EXPECT_EQ(model.knowledgeError(), QStringLiteral("无法打开内置目录：") + state->knowledgeBase().defaultFolder());
}

TEST_F(WorkProfilePageTest, TheGoalsSheetIsMadeForEachShowingAndClosingItPrunesBlankGoals)
{
    WorkProfilePageModel& model = makePage();
    EXPECT_EQ(model.goalsSheet(), nullptr);
    model.setShowGoalsSheet(true);
    auto* sheetModel = qobject_cast<FocusGoalsSheetModel*>(model.goalsSheet());
    ASSERT_NE(sheetModel, nullptr);
    sheetModel->addEmptyGoal();
    sheetModel->closed();
    model.setShowGoalsSheet(false);
    EXPECT_EQ(model.goalsSheet(), nullptr);
    EXPECT_TRUE(goals().focusGoals().isEmpty());
}

// A full disk: the profile field and the goal that could not be saved say so on the page and in the
// sheet, keep what was typed, and the next save that fits writes it and clears the message.
TEST_F(WorkProfilePageTest, AProfileOrGoalThatCouldNotBeSavedIsSaidOnThePageAndTheSheet)
{
    WorkProfilePageModel& model = makePage();
    FocusGoalsSheetModel& goalsSheet = makeSheet();
    ASSERT_TRUE(spinUntil([&] { return state->knowledgeBase().lastRefreshAt().has_value(); }));
    QThreadPool::globalInstance()->waitForDone();
    model.setDisplayName(QStringLiteral("佩米"));
    const QString file = state->settings().preferences().filePath();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(model.saveError(), QString());
    QSignalSpy pageSpy(&model, &WorkProfilePageModel::saveErrorChanged);
    QSignalSpy sheetSpy(&goalsSheet, &FocusGoalsSheetModel::saveErrorChanged);
    {
        const test::ScopedFileSizeLimit diskFull(QFileInfo(file).size());
        model.setUserRoleContext(QStringLiteral("负责评测与上线节奏，每周向业务方汇报进展"));
        EXPECT_TRUE(model.saveError().startsWith(QStringLiteral("工作资料没有保存："))) << model.saveError().toStdString();
        goalsSheet.addEmptyGoal();
        goalsSheet.setGoalText(goals().focusGoals().first().id, QStringLiteral("三月底前完成评测报告"));
        EXPECT_TRUE(goalsSheet.saveError().startsWith(QStringLiteral("目标没有保存："))) << goalsSheet.saveError().toStdString();
    }
    EXPECT_EQ(model.userRoleContext(), QStringLiteral("负责评测与上线节奏，每周向业务方汇报进展"));
    EXPECT_EQ(goals().focusGoals().first().text, QStringLiteral("三月底前完成评测报告"));
    EXPECT_GE(pageSpy.count(), 1);
    EXPECT_GE(sheetSpy.count(), 1);

    goalsSheet.setGoalNote(goals().focusGoals().first().id, QStringLiteral("附数据"));
    EXPECT_EQ(goalsSheet.saveError(), QString());
    EXPECT_EQ(model.saveError(), QString());
    Preferences reread(file);
    EXPECT_EQ(reread.stringValue(QStringLiteral("vesk_user_role_context")).value_or(QString()), model.userRoleContext());
    EXPECT_TRUE(reread.dataValue(QStringLiteral("vesk_focus_goals")).value_or(QByteArray()).contains("附数据"));
}

} // namespace
} // namespace vesk
