// The chat screen's model over the application's chat engine on a real agent.sqlite, with the
// model on the scripted loopback server: a conversation started and answered with the prompt's
// context brief, sends queued behind a running turn and run in order, a stopped turn, failures
// told in the conversation, the composer's refusal and reset, slash skills, follow-latest
// scrolling and the undo of one reply's changes to the plan.
#include "chat_ui/chat_ui_fixture.h"

#include "core/agentdb/agent_database.h"
#include "core/agentdb/turn_checkpoint_store.h"
#include "core/base/day_change_notifier.h"
#include "core/chat_actions/chat_actions.h"
#include "core/chat_actions/chat_dispatch_review.h"
#include "core/config/l10n.h"
#include "core/timeline/timeline_store.h"

#include <QSignalSpy>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class ChatPageModelTest : public test::ChatUiFixture {};

QVariant role(ChatMessageListModel& list, int row, ChatMessageListModel::Role r)
{
    return list.data(list.index(row), r);
}

// The page's counts of today move to the new day at midnight, with nothing else changing.
TEST_F(ChatPageModelTest, TodaysCountFollowsTheDayChange)
{
    TimelineItem tomorrow;
    tomorrow.id = QStringLiteral("tomorrow-morning");
    tomorrow.title = QStringLiteral("评审会");
    tomorrow.scheduledDate = QDateTime(clock.now().date().addDays(1), QTime(9, 0), QTimeZone::systemTimeZone());
    tomorrow.createdAt = clock.now();
    state->timeline().upsertStoredItem(tomorrow, TaskHistoryRecord::Location::scheduled);
    ChatPageModel::Dependencies d;
    d.engine = &engine();
    d.router = &router;
    d.clock = &clock;
    d.dayChange = &state->dayChange();
    d.actions.workContextSnapshot = [this] { return state->workContextSnapshot(clock.now(), QTimeZone::systemTimeZone()); };
    ChatPageModel page(std::move(d));
    page.viewShown();
    ASSERT_EQ(page.todayCount(), 0);

    clock.advance(24h);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.todayCount(), 1);
}

TEST_F(ChatPageModelTest, AStartedConversationIsAnsweredWithTheContextBriefAndTheComposerFollows)
{
    addPlanItem(QStringLiteral("写周报"), 15);
    // The model reads today's tasks before it answers (a count it did not read is refused).
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath,
                    QList<ScriptedReply>{toolCall("c1", "query_tasks", R"({"scope":"today"})").heldBy(gate),
                                         reply(QStringLiteral("今天有一项：写周报。"))});

    EXPECT_FALSE(chat->hasActiveSession());
    chat->viewShown();
    EXPECT_EQ(chat->todayCount(), 1);
    chat->setEmptyStatePrompt(QStringLiteral("   \n"));
    chat->startFromEmptyState();
    EXPECT_FALSE(chat->hasActiveSession()) << "a blank prompt starts nothing";
    EXPECT_EQ(chat->emptyStatePrompt(), QStringLiteral("   \n"));

    QSignalSpy flare(chat.get(), &ChatPageModel::composerFlareTriggerChanged);
    chat->setEmptyStatePrompt(QStringLiteral("  今天有什么安排？\n"));
    chat->startFromEmptyState();
    ASSERT_TRUE(chat->hasActiveSession());
    EXPECT_EQ(flare.count(), 1);
    EXPECT_TRUE(chat->emptyStatePrompt().isEmpty());
    EXPECT_EQ(chat->title(), active().title);
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    EXPECT_TRUE(chat->isResponding());
    EXPECT_FALSE(chat->liveSteps().isEmpty()) << "the live row shows what the turn does";
    EXPECT_FALSE(chat->statusText().isEmpty());
    ASSERT_EQ(chat->messages()->count(), 1);
    EXPECT_EQ(role(*chat->messages(), 0, ChatMessageListModel::TextRole).toString(), QStringLiteral("今天有什么安排？"));
    EXPECT_TRUE(role(*chat->messages(), 0, ChatMessageListModel::IsUserRole).toBool());

    // The prompt carries the brief of the open plan.
    const QString prompt = promptText(server.requests().first());
    EXPECT_TRUE(prompt.contains(QStringLiteral("以下是用户本机已记录的上下文"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("写周报")));

    gate->open();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(chat->isResponding());
    ASSERT_EQ(chat->messages()->count(), 2);
    // The answer names the plan item the query read.
    const QString answer = role(*chat->messages(), 1, ChatMessageListModel::TextRole).toString();
    EXPECT_TRUE(answer.contains(QStringLiteral("写周报"))) << answer.toStdString();
    EXPECT_FALSE(role(*chat->messages(), 1, ChatMessageListModel::IsUserRole).toBool());
    EXPECT_FALSE(role(*chat->messages(), 1, ChatMessageListModel::CompletedStepsRole).toList().isEmpty())
        << "the reply keeps the steps of its turn";
    // The reply arrived while the screen showed the conversation: it reveals, and ends whole.
    EXPECT_TRUE(role(*chat->messages(), 1, ChatMessageListModel::RevealingRole).toBool());
    const int revealed = role(*chat->messages(), 1, ChatMessageListModel::RevealedCountRole).toInt();
    EXPECT_GT(revealed, 0);
    EXPECT_LT(revealed, answer.size());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    EXPECT_FALSE(role(*chat->messages(), 1, ChatMessageListModel::RevealingRole).toBool());
    EXPECT_EQ(role(*chat->messages(), 1, ChatMessageListModel::RevealedCountRole).toInt(), -1);
}

TEST_F(ChatPageModelTest, ASendDuringARunningTurnQueuesBehindItAndTheTurnsRunInOrder)
{
    auto first = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, QList<ScriptedReply>{reply(QStringLiteral("答一")).heldBy(first), reply(QStringLiteral("答二"))});
    chat->startFromPrompt(QStringLiteral("问一"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));

    chat->setInputText(QStringLiteral("问二"));
    EXPECT_TRUE(chat->canSend());
    chat->send();
    EXPECT_TRUE(chat->inputText().isEmpty());
    EXPECT_EQ(chat->inFlightCount(), 2) << "one running, one queued: the banner counts 1";
    chat->setInputText(QStringLiteral("问三"));
    chat->send();
    EXPECT_EQ(chat->inFlightCount(), 3);
    // Nothing of the queued turns reaches the model while the first runs.
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requests().size(), 1);

    first->open();
    ASSERT_TRUE(settled());
    QStringList texts;
    for (const ConversationMessage& message : active().messages)
        texts.append(message.text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("问一"), QStringLiteral("问二"), QStringLiteral("问三"), QStringLiteral("答一"),
                                  QStringLiteral("答二"), QStringLiteral("答二")}))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(chat->inFlightCount(), 0);
}

TEST_F(ChatPageModelTest, StoppingEndsTheTurnAndTheReplySaysItStopped)
{
    server.setRoute("POST", test::kChatPath, ScriptedReply::neverAnswer());
    chat->startFromPrompt(QStringLiteral("写一份很长的总结"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    EXPECT_TRUE(chat->isResponding());
    chat->setInputText(QStringLiteral("   "));
    EXPECT_FALSE(chat->canSend()) << "only spaces: the button offers stopping";
    chat->stop();
    EXPECT_FALSE(chat->isResponding());
    // The turn notices the stop at its next watch of the clock.
    clock.advance(2s);
    ASSERT_TRUE(settled());
    ASSERT_EQ(chat->messages()->count(), 2);
    EXPECT_EQ(role(*chat->messages(), 1, ChatMessageListModel::StopBadgeRole).toString(), QStringLiteral("已停止"));
    EXPECT_EQ(role(*chat->messages(), 1, ChatMessageListModel::StopKindRole).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(chat->inputText(), QStringLiteral("   ")) << "stopping leaves the field alone";

    // Started again, the reply is still the stopped turn's, not an ordinary answer.
    const QUuid session = *chat->activeSessionID();
    stopApplication();
    startApplication();
    engine().sessionStore().select(session);
    ASSERT_EQ(chat->messages()->count(), 2);
    EXPECT_EQ(role(*chat->messages(), 1, ChatMessageListModel::StopBadgeRole).toString(), QStringLiteral("已停止"));
}

// A completed run of `reply`, done at 10:00 on the test's day.
AgentExecutionRun completedRun(const QString& id, const QString& reply, const QDateTime& at)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("t1");
    package.createdAt = at;
    AgentExecutionRun run(id, QStringLiteral("t1"), AgentTarget::qoder, std::nullopt, std::nullopt, package, at);
    using S = AgentExecutionStatus;
    for (const S next : {S::awaitingConfirmation, S::openingTool, S::delivered, S::completed})
        run.transition(next, AgentExecutionEvidenceSource::adapter, std::nullopt, std::nullopt, std::nullopt, at);
    AgentExecutionResult result;
    result.finalResponse = reply;
    run.setResult(result, at);
    return run;
}

// A receipt names the run it reports on: its fuller text comes from that run alone, one stored
// before receipts carried a run is read by its text and shown as stored, and a model reply that
// reads like a receipt is none, also after a restart.
TEST_F(ChatPageModelTest, AReceiptShowsItsOwnRunAndAModelReplyIsNeverOne)
{
    const QString line = QStringLiteral("Qoder 报告「写周报」已完成（依据对方的执行状态，Vesk 没有核实内容），已自动把它标为完成。如果不对，可以撤销。");
    answer(line);
    chat->startFromPrompt(QStringLiteral("周报写完了吗"));
    ASSERT_TRUE(settled());
    const QUuid session = *chat->activeSessionID();
    // Two runs of the same task on the same tool: only the id tells them apart.
    runs.insert(QStringLiteral("run-a"), completedRun(QStringLiteral("run-a"), QStringLiteral("周报第一版已发出"), clock.now()));
    runs.insert(QStringLiteral("run-b"), completedRun(QStringLiteral("run-b"), QStringLiteral("周报第二版已发出"), clock.now()));
    engine().sessionStore().noteReceipt(line, session, std::nullopt, QStringLiteral("run-b"));
    engine().sessionStore().noteReceipt(line, session);

    const auto check = [&] {
        ChatMessageListModel& list = *chat->messages();
        ASSERT_EQ(list.count(), 4);
        EXPECT_EQ(role(list, 1, ChatMessageListModel::ReceiptKindRole).toString(), QString()) << "the model's reply";
        EXPECT_EQ(role(list, 1, ChatMessageListModel::TextRole).toString(), line);
        EXPECT_EQ(role(list, 2, ChatMessageListModel::ReceiptKindRole).toString(), QStringLiteral("completed"));
        const QString shown = role(list, 2, ChatMessageListModel::TextRole).toString();
        EXPECT_TRUE(shown.startsWith(line + QLatin1Char('\n'))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("周报第二版已发出"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("周报第一版"))) << shown.toStdString();
        EXPECT_EQ(role(list, 3, ChatMessageListModel::ReceiptKindRole).toString(), QStringLiteral("completed"));
        EXPECT_EQ(role(list, 3, ChatMessageListModel::TextRole).toString(), line);
    };
    check();
    chat->copy(role(*chat->messages(), 2, ChatMessageListModel::IdRole).toString());
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied.first().contains(QStringLiteral("周报第二版已发出"))) << "the copy is what is shown";

    stopApplication();
    startApplication();
    engine().sessionStore().select(session);
    check();
}

TEST_F(ChatPageModelTest, EveryFailureOfTheModelShowsInTheConversation)
{
    struct Case {
        const char* name;
        std::function<ScriptedReply()> reply;
        bool serverDown;
    };
    const Case cases[] = {
        {"server error", [] { return ScriptedReply::text(500, "upstream failed"); }, false},
        {"stream cut", [] { return ScriptedReply::chunked({{0ms, "{\"choices\":[{\"mess"}}).withEnd(ScriptedReply::StreamEnd::Drop); }, false},
        {"key rejected", [] { return ScriptedReply::json(401, QByteArray(R"({"error":{"message":"Invalid API-key"}})")); }, false},
        {"server down", [] { return ScriptedReply(); }, true},
    };
    int key = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A key of its own: a rejected key is remembered and would answer for the server.
        state->settings().setApiKey(QStringLiteral("sk-test-%1").arg(++key));
        if (c.serverDown)
            server.stop();
        else
            server.setRoute("POST", test::kChatPath, c.reply());
        chat->startFromPrompt(QString::fromUtf8(c.name));
        ASSERT_TRUE(settled());
        const ConversationSession session = active();
        ASSERT_EQ(session.messages.size(), 2);
        const ConversationMessage failure = session.messages.last();
        EXPECT_EQ(failure.role, ConversationMessage::Role::vesk);
        EXPECT_FALSE(failure.text.trimmed().isEmpty());
        EXPECT_EQ(role(*chat->messages(), 1, ChatMessageListModel::StopBadgeRole).toString(), QStringLiteral("失败"))
            << failure.text.toStdString();
    }
}

// A message the disk refused is marked on its row and the page says why, in the running language;
// once a save succeeds both go.
TEST_F(ChatPageModelTest, AMessageTheDiskRefusedShowsAsNotSaved)
{
    answer(QStringLiteral("好的"));
    chat->startFromPrompt(QStringLiteral("先存下来的"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(chat->storageFailure(), QString());
    engine().agentDatabase()->transaction([](AgentSQLSession& s) {
        s.execute(QStringLiteral("CREATE TRIGGER disk_full BEFORE INSERT ON conversation_messages "
                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    });
    VeskLanguage::setCurrent(VeskLanguage::en);
    QSignalSpy failure(chat.get(), &ChatPageModel::storageFailureChanged);
    chat->setInputText(QStringLiteral("磁盘满时发的"));
    chat->send();
    ASSERT_TRUE(settled());
    EXPECT_GE(failure.count(), 1);
    EXPECT_TRUE(chat->storageFailure().startsWith(QStringLiteral("Message not saved: "))) << chat->storageFailure().toStdString();
    EXPECT_TRUE(chat->storageFailure().contains(QStringLiteral("database or disk is full")));
    ChatMessageListModel& list = *chat->messages();
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_FALSE(role(list, 1, ChatMessageListModel::UnsavedRole).toBool());
    EXPECT_TRUE(role(list, 2, ChatMessageListModel::UnsavedRole).toBool());
    EXPECT_TRUE(role(list, 3, ChatMessageListModel::UnsavedRole).toBool());

    engine().agentDatabase()->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("DROP TRIGGER disk_full")); });
    ASSERT_TRUE(engine().sessionStore().save());
    EXPECT_EQ(chat->storageFailure(), QString());
    EXPECT_FALSE(role(list, 2, ChatMessageListModel::UnsavedRole).toBool());
}

// A database the disk has no room for says so in the window's language, not in SQLite's English.
TEST_F(ChatPageModelTest, AFullDiskIsNamedInTheRunningLanguage)
{
    answer(QStringLiteral("好的"));
    chat->startFromPrompt(QStringLiteral("先存下来的"));
    ASSERT_TRUE(settled());
    // The file may not grow by a page: what a full disk does to SQLite.
    engine().agentDatabase()->transaction([](AgentSQLSession& s) { s.execute(QStringLiteral("PRAGMA max_page_count = 1")); });
    const QString large(20000, QChar(0x5b57));
    for (const auto& [language, expected] :
         {std::pair{VeskLanguage::en, QStringLiteral("Message not saved: The disk is full")},
          std::pair{VeskLanguage::zhHans, QStringLiteral("消息未保存：磁盘已满")}}) {
        VeskLanguage::setCurrent(language);
        chat->setInputText(large);
        chat->send();
        ASSERT_TRUE(settled());
        EXPECT_EQ(chat->storageFailure(), expected);
    }
    engine().agentDatabase()->transaction(
        [](AgentSQLSession& s) { s.execute(QStringLiteral("PRAGMA max_page_count = 1073741823")); });
    ASSERT_TRUE(engine().sessionStore().save());
    EXPECT_EQ(chat->storageFailure(), QString());
}

TEST_F(ChatPageModelTest, ARefusedSendKeepsTheDraftAndASwitchOfConversationClearsTheComposer)
{
    answer(QStringLiteral("好的"));
    chat->startFromPrompt(QStringLiteral("第一段"));
    ASSERT_TRUE(settled());
    const QUuid first = *chat->activeSessionID();
    const QString replyID = first.isNull() ? QString() : chat->messages()->lastMessageID();

    // Text over the message limit: the preflight refuses, the text stays, nothing is sent.
    const QString tooLong(60001, QLatin1Char('a'));
    chat->setInputText(tooLong);
    chat->quote(replyID);
    const qsizetype requests = server.requests().size();
    chat->send();
    EXPECT_FALSE(chat->attachmentNotice().isEmpty());
    EXPECT_EQ(chat->inputText(), tooLong);
    EXPECT_FALSE(chat->quoted().isEmpty());
    EXPECT_EQ(active().messages.size(), 2);
    EXPECT_EQ(server.requests().size(), requests);

    // A quoted reply travels with the next message.
    chat->setInputText(QStringLiteral("  就按这个来 \n"));
    chat->send();
    EXPECT_TRUE(chat->attachmentNotice().isEmpty()) << "a send clears the notice";
    EXPECT_TRUE(chat->quoted().isEmpty());
    ASSERT_TRUE(settled());
    const ConversationMessage sent = active().messages.at(2);
    EXPECT_EQ(sent.text, QStringLiteral("就按这个来"));
    EXPECT_EQ(sent.quotedMessageID, QUuid::fromString(replyID));

    // Another conversation: the composer starts clean and follows the newest message.
    chat->setInputText(QStringLiteral("未发出的字"));
    chat->quote(replyID);
    chat->updateDistanceFromBottom(400);
    EXPECT_FALSE(chat->isFollowingLatest());
    chat->startFromPrompt(QStringLiteral("第二段"));
    EXPECT_NE(*chat->activeSessionID(), first);
    EXPECT_TRUE(chat->inputText().isEmpty());
    EXPECT_TRUE(chat->quoted().isEmpty());
    EXPECT_TRUE(chat->isFollowingLatest());
    ASSERT_TRUE(settled());
    engine().sessionStore().clearActive();
    EXPECT_FALSE(chat->hasActiveSession());
    EXPECT_TRUE(chat->title().isEmpty());
}

TEST_F(ChatPageModelTest, ASlashShowsTheSkillsAndAPickReplacesTheWholeText)
{
    chat->setEmptyStatePrompt(QStringLiteral("hello"));
    EXPECT_TRUE(chat->emptyStateSuggestions().isEmpty());
    chat->setEmptyStatePrompt(QStringLiteral("/"));
    const QVariantList suggestions = chat->emptyStateSuggestions();
    ASSERT_FALSE(suggestions.isEmpty()) << "the built-in skills are offered";
    EXPECT_LE(suggestions.size(), 8);
    const QString completion = suggestions.first().toMap().value(QStringLiteral("completion")).toString();
    EXPECT_TRUE(completion.startsWith(QLatin1Char('/')));
    chat->pickSuggestion(completion, true);
    EXPECT_EQ(chat->emptyStatePrompt(), completion);
    chat->setInputText(QStringLiteral("/") + completion.mid(1, 2));
    EXPECT_FALSE(chat->suggestions().isEmpty());
    chat->pickSuggestion(completion, false);
    EXPECT_EQ(chat->inputText(), completion);
}

// The built-in skill's description is Vesk's own: the slash list shows it in the running language,
// as the skills page does; its name is the command the user types and stays.
TEST_F(ChatPageModelTest, TheSlashListShowsTheBuiltInSkillsDescriptionInTheRunningLanguage)
{
    const QString chinese = QStringLiteral("把任务派给外部 Agent 之前，先确认任务说明写清了要做什么、做到什么算完成（验收标准）和限制，缺的先补齐，再准备派发核对。");
    ASSERT_NE(L10n::englishForm(chinese), chinese);
    for (const auto& [language, description] :
         {std::pair{VeskLanguage::zhHans, chinese}, std::pair{VeskLanguage::en, L10n::englishForm(chinese)}}) {
        VeskLanguage::setCurrent(language);
        chat->setInputText(QString());
        chat->setInputText(QStringLiteral("/"));
        const QVariantList rows = chat->suggestions();
        const auto builtIn = std::find_if(rows.cbegin(), rows.cend(), [](const QVariant& row) {
            return row.toMap().value(QStringLiteral("name")).toString() == QStringLiteral("派发前检查");
        });
        ASSERT_NE(builtIn, rows.cend());
        EXPECT_EQ(builtIn->toMap().value(QStringLiteral("description")).toString(), description);
    }
}

TEST_F(ChatPageModelTest, AUserWhoScrolledUpIsNotPulledDownAndTheButtonBringsThemBack)
{
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(QStringLiteral("好")).heldBy(gate));
    chat->startFromPrompt(QStringLiteral("问"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    QSignalSpy scrolls(chat.get(), &ChatPageModel::scrollToBottomRequested);

    for (const double distance : {50.0, -20.0, std::numeric_limits<double>::infinity()}) {
        chat->updateDistanceFromBottom(distance);
        EXPECT_TRUE(chat->isFollowingLatest()) << distance;
    }
    EXPECT_FALSE(chat->showsBackToBottom());
    chat->updateDistanceFromBottom(50.5);
    EXPECT_FALSE(chat->isFollowingLatest());
    EXPECT_TRUE(chat->showsBackToBottom());

    // The reply lands while the user reads further up: no scroll.
    gate->open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(scrolls.count(), 0);

    chat->backToBottom();
    EXPECT_TRUE(chat->isFollowingLatest());
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_EQ(scrolls.first().at(0).toString(), chat->messages()->lastMessageID());
    EXPECT_TRUE(scrolls.first().at(1).toBool()) << "the button scrolls animated";

    // Following again: the next send scrolls at once, to the live row while it runs.
    scrolls.clear();
    auto second = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(QStringLiteral("再答")).heldBy(second));
    chat->setInputText(QStringLiteral("再问"));
    chat->send();
    ASSERT_FALSE(scrolls.isEmpty());
    EXPECT_EQ(scrolls.last().at(0).toString(), QStringLiteral("typing"));
    second->open();
    ASSERT_TRUE(settled());
}

TEST_F(ChatPageModelTest, AReplysUndoTakesBackExactlyItsChangesToThePlan)
{
    TimelineStore::UnscheduledItemInput input;
    input.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    input.title = QStringLiteral("整理发票");
    state->timeline().addUnscheduledItem(input);
    const QByteArray schedule = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + input.id.toUtf8()
                                + "\"}],\"when\":{\"kind\":\"relative_day\",\"value\":\"tomorrow\",\"time\":\"09:00\"}}";
    server.setRoute("POST", test::kChatPath,
                    QList<ScriptedReply>{toolCall("c1", "query_tasks", R"({"scope":"unscheduled"})"),
                                         toolCall("c2", "schedule_tasks", schedule),
                                         reply(QStringLiteral("已把整理发票排到明天 09:00。"))});
    chat->startFromPrompt(QStringLiteral("明天九点整理发票"));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(state->timeline().isUnscheduled(input.id)) << "the task is on the plan";

    ChatMessageListModel& list = *chat->messages();
    const int last = list.count() - 1;
    EXPECT_EQ(role(list, last, ChatMessageListModel::UndoKindRole).toString(), QStringLiteral("undoable"));
    EXPECT_EQ(role(list, last, ChatMessageListModel::UndoCountRole).toInt(), 1);
    EXPECT_GE(role(list, last, ChatMessageListModel::CompletedStepsRole).toList().size(), 2) << "the turn's steps stay above the reply";
    EXPECT_EQ(role(list, 0, ChatMessageListModel::UndoKindRole).toString(), QString()) << "the user's message has no undo";

    chat->undo(list.data(list.index(last), ChatMessageListModel::IdRole).toString());
    EXPECT_TRUE(state->timeline().isUnscheduled(input.id)) << "back in the unscheduled list at once";
    EXPECT_EQ(role(list, last, ChatMessageListModel::UndoKindRole).toString(), QStringLiteral("undone"));
}

// The user moved the task again in the plan after the reply: the reply's undo must not overwrite
// that, and says why it cannot undo.
TEST_F(ChatPageModelTest, AnUndoAfterTheUserChangedTheTaskSaysItCannotAndKeepsTheChange)
{
    TimelineStore::UnscheduledItemInput input;
    input.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    input.title = QStringLiteral("整理发票");
    state->timeline().addUnscheduledItem(input);
    const QByteArray schedule = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + input.id.toUtf8()
                                + "\"}],\"when\":{\"kind\":\"relative_day\",\"value\":\"tomorrow\",\"time\":\"09:00\"}}";
    server.setRoute("POST", test::kChatPath,
                    QList<ScriptedReply>{toolCall("c1", "schedule_tasks", schedule), reply(QStringLiteral("已排到明天 09:00。"))});
    chat->startFromPrompt(QStringLiteral("明天九点整理发票"));
    ASSERT_TRUE(settled());
    std::optional<TimelineItem> item = state->timeline().storedItem(input.id);
    ASSERT_TRUE(item && item->scheduledDate.isValid());
    TimelineItem moved = *item;
    moved.scheduledDate = item->scheduledDate.addSecs(3 * 3600);
    state->timeline().updateItem(moved);

    ChatMessageListModel& list = *chat->messages();
    const int reply = list.count() - 1;
    chat->undo(list.data(list.index(reply), ChatMessageListModel::IdRole).toString());
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->timeline().storedItem(input.id)->scheduledDate, moved.scheduledDate) << "the user's change stays";
    EXPECT_EQ(role(list, reply, ChatMessageListModel::UndoKindRole).toString(), QStringLiteral("conflict"));
    EXPECT_FALSE(role(list, reply, ChatMessageListModel::UndoReasonRole).toString().isEmpty());
    EXPECT_TRUE(active().messages.last().text.contains(QStringLiteral("未撤销"))) << active().messages.last().text.toStdString();
}

TEST_F(ChatPageModelTest, TheApplicationEndingMidTurnStopsTheTurnCleanly)
{
    server.setRoute("POST", test::kChatPath, ScriptedReply::neverAnswer());
    chat->startFromPrompt(QStringLiteral("慢慢想"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    ASSERT_TRUE(chat->isResponding());
    const QUuid session = *chat->activeSessionID();
    const std::shared_ptr<TurnCheckpointStore> checkpoints = engine().checkpointStore();
    ASSERT_TRUE(checkpoints);
    stopApplication();
    // The turn notices that its engine went and stops, leaving its checkpoint as a stopped turn
    // (it kept waiting for the model before).
    ASSERT_TRUE(test::spinUntil([&] {
        const std::optional<TurnCheckpointRecord> record = checkpoints->record(session);
        return record && record->info.stopReason == ConversationAgentStopReason::cancelled;
    }));
    EXPECT_EQ(clock.sleeperCount(), 0) << "nothing of the turn waits any more";
    // Started again on the same folder, the conversation is there with the user's message.
    startApplication();
    ASSERT_EQ(engine().sessionStore().sessions().size(), 1);
    EXPECT_EQ(engine().sessionStore().sessions().first().messages.first().text, QStringLiteral("慢慢想"));
    EXPECT_TRUE(engine().progress().hasNothingInFlight());
}

// The review card's "取消" only takes the review away: nothing is posted under its "已准备 3 项任务的
// 执行核对。" line (the typed cancel is the one that answers), and the tasks stay where they were.
TEST_F(ChatPageModelTest, TheCardsCancelTakesTheReviewAwayAndPostsNothing)
{
    restartWithAnAgentTool();

    for (const VeskLanguage::Value language : {VeskLanguage::zhHans, VeskLanguage::en}) {
        VeskLanguage::setCurrent(language);
        QList<WorkItemReference> refs;
        for (const char* title : {"写周报", "整理纪要", "改登录页"})
            refs.append({WorkItemReference::Source::timeline, addPlanItem(QString::fromUtf8(title), 15)});
        const QUuid session = engine().sessionStore().startNewSession(QString()).id;
        ASSERT_EQ(chat->activeSessionID(), session);
        ChatActions::of(engine())->dispatchReview().prepareDispatch(session, refs, std::nullopt);
        ChatMessageListModel& list = *chat->messages();
        ASSERT_TRUE(chat->review()->hasReview());
        ASSERT_EQ(chat->review()->rows().size(), 3);
        const int count = list.count();
        const QString prepared = role(list, count - 1, ChatMessageListModel::TextRole).toString();

        chat->review()->cancel();
        EXPECT_FALSE(chat->review()->hasReview());
        EXPECT_EQ(list.count(), count);
        EXPECT_EQ(role(list, count - 1, ChatMessageListModel::TextRole).toString(), prepared);
        EXPECT_EQ(state->timeline().allItemIDs().size(), 3);
        for (const QString& id : state->timeline().allItemIDs())
            state->timeline().removeStoredItem(id);
    }
}

} // namespace
} // namespace vesk
