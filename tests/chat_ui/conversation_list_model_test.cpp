// The sidebar's conversations over the application's chat engine: the sections and the new-
// conversation row, rename, pin, unread, archive and restore kept across a restart, the running
// mark, the confirmations, and the rename sheet's rules.
#include "chat_ui/chat_ui_fixture.h"
#include "core/base/day_change_notifier.h"

#include "ui/chat/chat_rows_model.h"
#include "ui/chat/chat_text.h"
#include "ui/chat/rename_conversation_model.h"

#include <QSignalSpy>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Page = NavigationRouter::Page;

class ConversationListModelTest : public test::ChatUiFixture {
protected:
    QUuid start(const QString& text)
    {
        const QUuid id = engine().sessionStore().startNewSession(text).id;
        EXPECT_TRUE(settled());
        clock.advance(1min);
        return id;
    }
    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
    static QStringList titles(const QVariantList& rows)
    {
        QStringList list;
        for (const QVariant& row : rows)
            list.append(row.toMap().value(QStringLiteral("title")).toString());
        return list;
    }
};

TEST_F(ConversationListModelTest, RenamePinUnreadAndArchiveSurviveARestart)
{
    answer(QStringLiteral("好"));
    EXPECT_FALSE(conversations->hasConversations());
    const QUuid first = start(QStringLiteral("第一段对话"));
    const QUuid second = start(QStringLiteral("第二段对话"));
    const QUuid third = start(QStringLiteral("第三段对话"));
    EXPECT_EQ(titles(conversations->recentRows()),
              (QStringList{QStringLiteral("第三段对话"), QStringLiteral("第二段对话"), QStringLiteral("第一段对话")}));

    conversations->requestRename(idText(first));
    ASSERT_TRUE(conversations->renameSheet());
    conversations->renameSheet()->setText(QStringLiteral("周报  "));
    conversations->renameSheet()->save();
    QCoreApplication::processEvents();
    EXPECT_FALSE(conversations->renameSheet()) << "a rename that took closes the sheet";
    conversations->setPinned(idText(first), true);
    conversations->markUnread(idText(second));
    conversations->requestArchive(idText(third));
    EXPECT_EQ(conversations->pendingArchive().value(QStringLiteral("title")).toString(), QStringLiteral("第三段对话"));
    conversations->confirmArchive();

    EXPECT_EQ(titles(conversations->pinnedRows()), QStringList{QStringLiteral("周报")});
    EXPECT_EQ(titles(conversations->recentRows()), QStringList{QStringLiteral("第二段对话")});
    EXPECT_EQ(titles(conversations->archivedRows()), QStringList{QStringLiteral("第三段对话")});

    stopApplication();
    startApplication();
    EXPECT_EQ(titles(conversations->pinnedRows()), QStringList{QStringLiteral("周报")});
    ASSERT_EQ(conversations->recentRows().size(), 1);
    EXPECT_TRUE(conversations->recentRows().first().toMap().value(QStringLiteral("unread")).toBool());
    EXPECT_EQ(titles(conversations->archivedRows()), QStringList{QStringLiteral("第三段对话")});

    // Restoring brings it back; opening clears the unread mark; the chosen one shows selected.
    conversations->restore(idText(third));
    EXPECT_TRUE(conversations->archivedRows().isEmpty());
    conversations->open(idText(second));
    EXPECT_EQ(router.selectedPage(), Page::chats);
    EXPECT_EQ(engine().sessionStore().activeSessionID(), second);
    QVariantMap opened;
    for (const QVariant& row : conversations->recentRows()) {
        if (row.toMap().value(QStringLiteral("id")).toString() == idText(second))
            opened = row.toMap();
    }
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_TRUE(opened.value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(opened.value(QStringLiteral("unread")).toBool());
    EXPECT_FALSE(conversations->newConversationActive());
    conversations->newConversation();
    EXPECT_FALSE(engine().sessionStore().activeSessionID());
    EXPECT_TRUE(conversations->newConversationActive());
}

TEST_F(ConversationListModelTest, ConfirmationsActOnTheConversationShownAndCancellingChangesNothing)
{
    answer(QStringLiteral("好"));
    const QUuid first = start(QStringLiteral("甲"));
    const QUuid second = start(QStringLiteral("乙"));
    conversations->requestDelete(idText(first));
    conversations->cancelConfirmation();
    EXPECT_TRUE(engine().sessionStore().session(first));
    conversations->requestArchive(idText(second));
    conversations->cancelConfirmation();
    EXPECT_TRUE(conversations->archivedRows().isEmpty());

    // The active conversation archived: nothing active afterwards, the new-conversation row lit.
    conversations->open(idText(second));
    conversations->requestArchive(idText(second));
    conversations->confirmArchive();
    EXPECT_FALSE(engine().sessionStore().activeSessionID());
    EXPECT_TRUE(conversations->newConversationActive());
    // Deleting from the archived sheet removes it for good.
    conversations->requestDelete(idText(second));
    EXPECT_EQ(conversations->pendingDelete().value(QStringLiteral("title")).toString(), QStringLiteral("乙"));
    conversations->confirmDelete();
    EXPECT_FALSE(engine().sessionStore().session(second));
    EXPECT_TRUE(conversations->archivedRows().isEmpty());
    EXPECT_TRUE(conversations->pendingDelete().isEmpty());

    conversations->copyIdentifier(idText(first));
    EXPECT_EQ(copied, QStringList{idText(first)});
    EXPECT_EQ(copied.first().size(), 36);
}

// A title cut from a long first message: the row's tip gives the message whole, in one line,
// not the cut title again, and a screen reader hears it whole as the row's description; a title
// the user gave stays as it is, with no description.
TEST_F(ConversationListModelTest, TheTipOfACutTitleGivesItWhole)
{
    answer(QStringLiteral("好"));
    const QString asked = QStringLiteral("请帮我把本周三个项目的评审意见整理成一页摘要，按风险从高到低排\n第二行");
    const QUuid id = start(asked);
    const auto row = [&] { return conversations->recentRows().first().toMap(); };
    const auto tipTitle = [&] { return row().value(QStringLiteral("tooltip")).toString().split(u'\n').first(); };
    const auto description = [&] { return row().value(QStringLiteral("accessibilityDescription")).toString(); };
    ASSERT_TRUE(titles(conversations->recentRows()).first().endsWith(QChar(0x2026)));
    const QString whole = QStringLiteral("请帮我把本周三个项目的评审意见整理成一页摘要，按风险从高到低排 第二行");
    EXPECT_EQ(tipTitle(), whole);
    EXPECT_EQ(description(), whole);
    engine().sessionStore().renameSession(id, QStringLiteral("评审摘要…"));
    EXPECT_EQ(tipTitle(), QStringLiteral("评审摘要…"));
    EXPECT_EQ(description(), QString());
}

TEST_F(ConversationListModelTest, ARunningConversationShowsItsMarkAndWhatItDoes)
{
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(QStringLiteral("好")).heldBy(gate));
    const QUuid id = engine().sessionStore().startNewSession(QStringLiteral("跑起来")).id;
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    engine().sessionStore().markSessionUnread(id);
    QVariantMap row = conversations->recentRows().first().toMap();
    EXPECT_TRUE(row.value(QStringLiteral("running")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("accessibilityLabel")).toString(), QStringLiteral("跑起来，正在执行"));
    const QStringList tooltip = row.value(QStringLiteral("tooltip")).toString().split(QLatin1Char('\n'));
    EXPECT_TRUE(tooltip.value(1).startsWith(QStringLiteral("执行中 · "))) << tooltip.join('|').toStdString();
    EXPECT_EQ(tooltip.last(), QStringLiteral("未读"));
    gate->open();
    ASSERT_TRUE(settled());
    row = conversations->recentRows().first().toMap();
    EXPECT_FALSE(row.value(QStringLiteral("running")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("accessibilityLabel")).toString(), QStringLiteral("跑起来，未读"));
}

TEST_F(ConversationListModelTest, TheFoldsOfTheSectionsAreKeptForTheNextLaunch)
{
    EXPECT_TRUE(conversations->pinnedExpanded());
    EXPECT_TRUE(conversations->recentExpanded());
    conversations->setRecentExpanded(false);
    stopApplication();
    startApplication();
    EXPECT_TRUE(conversations->pinnedExpanded());
    EXPECT_FALSE(conversations->recentExpanded());
}

// A refresh rebuilds only the rows whose conversation changed; a row kept from before still
// follows the day and the language: after midnight the untouched conversation reads "昨天" in the
// sections, its tip and the shown list, and "Yesterday" once the language is English.
TEST_F(ConversationListModelTest, AKeptRowFollowsTheDayAndTheLanguage)
{
    answer(QStringLiteral("好"));
    const QUuid first = start(QStringLiteral("昨天的对话"));
    const auto rowOf = [&](const QUuid& id, bool fromShownList) {
        if (!fromShownList) {
            for (const QVariant& row : conversations->recentRows()) {
                if (row.toMap().value(QStringLiteral("id")).toString() == idText(id))
                    return row.toMap();
            }
            return QVariantMap();
        }
        ChatRowsModel* shown = conversations->shownModel();
        for (int i = 0; i < shown->rowCount(); ++i) {
            const QVariantMap row = shown->data(shown->index(i), Qt::UserRole + 1).toMap();
            if (row.value(QStringLiteral("id")).toString() == idText(id))
                return row;
        }
        return QVariantMap();
    };
    EXPECT_EQ(rowOf(first, false).value(QStringLiteral("time")).toString(), QStringLiteral("10:00"));

    clock.advance(24h);
    const QUuid second = start(QStringLiteral("今天的对话"));
    for (const bool fromShownList : {false, true}) {
        const QVariantMap row = rowOf(first, fromShownList);
        EXPECT_EQ(row.value(QStringLiteral("time")).toString(), QStringLiteral("昨天")) << fromShownList;
        EXPECT_EQ(row.value(QStringLiteral("tooltip")).toString().split(u'\n').value(1), QStringLiteral("昨天"));
        EXPECT_EQ(rowOf(second, fromShownList).value(QStringLiteral("time")).toString(), QStringLiteral("10:01"));
    }

    VeskLanguage::setCurrent(VeskLanguage::en);
    engine().sessionStore().markSessionUnread(second);
    for (const bool fromShownList : {false, true})
        EXPECT_EQ(rowOf(first, fromShownList).value(QStringLiteral("time")).toString(), QStringLiteral("Yesterday"));
}

// Left open over midnight with nothing else happening, the list reads the day before's times anew.
TEST_F(ConversationListModelTest, TheRowsTurnToYesterdayAtMidnight)
{
    answer(QStringLiteral("好"));
    const QUuid id = start(QStringLiteral("昨天的对话"));
    ConversationListModel::Dependencies d;
    d.sessions = &engine().sessionStore();
    d.progress = &engine().progress();
    d.router = &router;
    d.preferences = &VeskConfig::preferences();
    d.clock = &clock;
    d.dayChange = &state->dayChange();
    ConversationListModel list(std::move(d));
    const auto time = [&] {
        for (const QVariant& row : list.recentRows()) {
            if (row.toMap().value(QStringLiteral("id")).toString() == idText(id))
                return row.toMap().value(QStringLiteral("time")).toString();
        }
        return QString();
    };
    ASSERT_EQ(time(), QStringLiteral("10:00"));
    clock.advance(24h);
    QCoreApplication::processEvents();
    EXPECT_EQ(time(), QStringLiteral("昨天"));
}

TEST(ChatTextTest, TimesReadAsTodayYesterdayOrTheDay)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now(QDate(2026, 3, 10), QTime(10, 0), zone);
    const struct {
        QDateTime date;
        const char* expected;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 10), QTime(9, 5), zone), "09:05"},
        {QDateTime(QDate(2026, 3, 9), QTime(23, 59), zone), "昨天"},
        {QDateTime(QDate(2026, 3, 7), QTime(8, 0), zone), "3/7"},
        {QDateTime(QDate(2026, 3, 11), QTime(8, 0), zone), "3/11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatText::relativeTime(c.date, now, zone), QString::fromUtf8(c.expected)) << c.expected;
    using Step = TurnActivityStep;
    EXPECT_EQ(ChatText::runningSubtitle({}), QStringLiteral("执行中"));
    EXPECT_EQ(ChatText::runningSubtitle({Step(QStringLiteral("a"), QStringLiteral("查询任务"), Step::StepState::running, 1),
                                         Step(QStringLiteral("b"), QStringLiteral("安排日程"), Step::StepState::succeeded, 1)}),
              QStringLiteral("执行中 · 查询任务"));
    EXPECT_EQ(ChatText::runningSubtitle({Step(QStringLiteral("a"), QString(), Step::StepState::running, 1)}), QStringLiteral("执行中"));
    EXPECT_EQ(ChatText::stopBadgeTitle(ConversationAgentStopReason::awaitingReview), std::nullopt);
    EXPECT_EQ(ChatText::stopBadgeTitle(ConversationAgentStopReason::loopDetected), QStringLiteral("无进展停下"));
    EXPECT_EQ(ChatText::stopBadgeTitle(ConversationAgentStopReason::budgetExceeded), QStringLiteral("预算耗尽"));
    ConversationTurnProgress progress{QUuid(), QString(),
                                      ConversationTurnProgress::ToolRunning{QStringLiteral("search_history"), QStringLiteral("c")}};
    EXPECT_EQ(ChatText::processStatusText(progress), QStringLiteral("Vesk 正在搜索历史…"));
    progress.phase = ConversationTurnProgress::ToolFinished{QStringLiteral("foo_bar"), QStringLiteral("c"), false};
    EXPECT_EQ(ChatText::processStatusText(progress), QStringLiteral("Vesk foo_bar未成功，正在继续…"));
    progress.phase = ConversationTurnProgress::ModelStarted{5};
    EXPECT_EQ(ChatText::processStatusText(progress), QStringLiteral("Vesk 正在思考…"));
}

// The storage failures the engine composes read in English with their reason kept; an unknown
// text stays as it is.
TEST(ChatTextTest, StorageFailuresReadInEnglishWithTheirReason)
{
    VeskLanguage::setCurrent(VeskLanguage::en);
    const struct {
        const char* failure;
        const char* english;
    } cases[] = {
        {"对话不会被保存：agent.sqlite 打不开（unable to open），本次的对话只留到退出",
         "Conversations are not being kept: agent.sqlite could not be opened (unable to open). This run's conversations last only until you quit."},
        {"消息未保存：disk full", "Message not saved: disk full"},
        {"对话记录读取失败：locked", "Could not read the conversation history: locked"},
        {"something else", "something else"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatText::storageFailureText(QString::fromUtf8(c.failure)), QString::fromUtf8(c.english)) << c.failure;
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
    EXPECT_EQ(ChatText::storageFailureText(QStringLiteral("消息未保存：disk full")), QStringLiteral("消息未保存：disk full"));
}

// The sidebar's rows as a list model: whatever the change, the model ends with exactly the new rows
// in order; a changed row or one moved row keeps the others (no reset), anything else resets.
TEST(ChatRowsModelTest, EndsWithTheNewRowsAndResetsOnlyWhenItMust)
{
    const auto rows = [](const QString& ids, const QString& changed = QString()) {
        QVariantList list;
        for (const QChar id : ids)
            list.append(QVariantMap{{QStringLiteral("id"), QString(id)},
                                    {QStringLiteral("title"), changed.contains(id) ? QStringLiteral("new") : QStringLiteral("old")}});
        return list;
    };
    const struct {
        const char* before;
        const char* after;
        const char* changed;
        bool resets;
    } cases[] = {
        {"abcd", "abcd", "c", false}, // one row changed in place
        {"abcd", "dabc", "d", false}, // the last moved to the top, changed
        {"abcd", "bcda", "", false},  // the first moved to the end
        {"abcd", "acbd", "", false},  // two neighbours swapped: one move
        {"abcd", "badc", "", true},   // two moves
        {"abcd", "abc", "", true},    // one gone
        {"", "ab", "", true},
        {"ab", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        ChatRowsModel model;
        model.setRows(rows(QString::fromUtf8(c.before)));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        const QVariantList expected = rows(QString::fromUtf8(c.after), QString::fromUtf8(c.changed));
        model.setRows(expected);
        EXPECT_EQ(model.rows(), expected);
        QVariantList shown;
        for (int i = 0; i < model.rowCount(); ++i)
            shown.append(model.data(model.index(i), Qt::UserRole + 1));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(model.count(), expected.size());
        EXPECT_EQ(reset.count(), c.resets ? 1 : 0);
    }
}

TEST(RenameConversationModelTest, TheNameIsCutToSixtyCharactersAndARefusalSaysWhy)
{
    QStringList saved;
    bool closed = false;
    bool accept = false;
    RenameConversationModel sheet(
        QStringLiteral("十二个字的对话标题一二三"),
        [&](const QString& text) {
            saved.append(text);
            return accept;
        },
        [&] { closed = true; });
    EXPECT_EQ(sheet.length(), 12);
    // 100 characters pasted (flags count as one character each) leave the first 60.
    QString pasted;
    for (int i = 0; i < 100; ++i)
        pasted += QStringLiteral("🇨🇳");
    sheet.setText(pasted);
    EXPECT_EQ(sheet.length(), 60);
    EXPECT_EQ(sheet.text().size(), 60 * 4);

    sheet.setText(QStringLiteral("  \n "));
    EXPECT_FALSE(sheet.canSave());
    sheet.save();
    EXPECT_EQ(sheet.error(), QStringLiteral("名称不能为空。"));
    EXPECT_TRUE(saved.isEmpty());
    sheet.setText(QStringLiteral("新名字"));
    EXPECT_TRUE(sheet.error().isEmpty()) << "any edit clears the error";
    sheet.save();
    EXPECT_EQ(sheet.error(), QStringLiteral("名称没有变化，或对话已不存在。"));
    EXPECT_FALSE(closed);
    accept = true;
    sheet.save();
    EXPECT_TRUE(closed);
    EXPECT_EQ(saved, (QStringList{QStringLiteral("新名字"), QStringLiteral("新名字")}));
}

} // namespace
} // namespace vesk
