// The chat screen and the sidebar's conversations rendered offscreen over the application's chat
// engine, in Chinese and in English: the empty state with its prompt cards, a reply with its
// steps and its undo control, a running turn with a queued follow-up, a stopped and a failed
// turn, and the list with pinned, renamed, running and archived conversations. The keyboard:
// Return sends, Shift+Return breaks the line, Esc stops. Every image is kept where
// VESK_SCREENSHOT_DIR points, for a person to look at.
#include "chat_ui/chat_ui_fixture.h"

#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/config/vesk_config.h"
#include "support/quick_items.h"
#include "ui/chat/chat_text.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

namespace vesk {
namespace {

using namespace std::chrono_literals;

bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

class ChatScreensTest : public test::ChatUiFixture, public ::testing::WithParamInterface<const char*> {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void SetUp() override
    {
        test::ChatUiFixture::SetUp();
        language = QString::fromUtf8(GetParam());
        VeskLanguage::setCurrent(language == QLatin1String("en") ? VeskLanguage::en : VeskLanguage::zhHans);
    }
    void TearDown() override
    {
        hide();
        test::ChatUiFixture::TearDown();
    }

    void show(const char* view, QObject* model, QSize size = QSize(1000, 720))
    {
        hide();
        qml = std::make_unique<QQmlEngine>();
        qml->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        QString error;
        root = test::showView(*qml, *window, QUrl(QStringLiteral("qrc:/Vesk/Ui/Chat/%1.qml").arg(QString::fromUtf8(view))),
                              {{QStringLiteral("model"), QVariant::fromValue(model)}}, error);
        ASSERT_TRUE(root) << error.toStdString();
    }
    void hide()
    {
        delete root;
        root = nullptr;
        window.reset();
        qml.reset();
    }
    QQuickItem* find(const QString& name) const
    {
        for (QQuickItem* item : test::visibleItems(*window)) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }
    QStringList visibleTexts(const QStringList& dataNames) const
    {
        QStringList texts;
        for (QQuickItem* item : test::visibleItems(*window)) {
            if (item->opacity() == 0 || dataNames.contains(item->objectName()))
                continue;
            const QVariant text = item->property("text");
            if (text.isValid() && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) && !text.toString().isEmpty())
                texts.append(text.toString());
        }
        return texts;
    }
    // Keeps the image and, in English, finds no Chinese outside what the user and the model wrote.
    void check(const QString& name, const QStringList& chineseData = {})
    {
        const QImage image = test::settle(*window);
        const QString folder = qEnvironmentVariable("VESK_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            image.save(QDir(folder).filePath(QStringLiteral("chat_%1_%2.png").arg(name, language)));
        if (language != QLatin1String("en"))
            return;
        for (const QString& text : visibleTexts({QStringLiteral("messageText"), QStringLiteral("conversationTitle")})) {
            if (!chineseData.contains(text)) {
                EXPECT_FALSE(hasHan(text)) << name.toStdString() << ": " << text.toStdString();
            }
        }
    }
    QString t(const char* zh, const char* en) const
    {
        return language == QLatin1String("en") ? QString::fromUtf8(en) : QString::fromUtf8(zh);
    }
    void key(QQuickItem* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, code, modifiers, code == Qt::Key_Return ? QStringLiteral("\r") : QString());
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }

    // The application started again over this history, written as long use leaves it.
    void restartWith(const AgentConversationSnapshot& snapshot)
    {
        stopApplication();
        AgentConversationStore(AgentDatabase::open(QDir(VeskConfig::appDataDirectory()).filePath(QStringLiteral("agent.sqlite")),
                                                   AgentSchema::migrations()))
            .save(snapshot);
        startApplication();
    }

    QString language;
    std::unique_ptr<QQmlEngine> qml;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem* root = nullptr;
};

TEST_P(ChatScreensTest, TheEmptyStateStartsAConversationFromItsCardOrAPromptCard)
{
    addPlanItem(t("写周报", "Weekly report"), 15);
    show("ChatView", chat.get());
    check(QStringLiteral("empty"));
    ASSERT_TRUE(find(QStringLiteral("emptyFace")));
    ASSERT_TRUE(find(QStringLiteral("countsLine")));
    for (const char* icon : {"checklist", "flame", "lightbulb.max", "sparkles"})
        EXPECT_TRUE(find(QStringLiteral("promptCard:") + QString::fromUtf8(icon))) << icon;

    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(t("今天要写周报。", "You have the weekly report today.")).heldBy(gate));
    QMetaObject::invokeMethod(find(QStringLiteral("promptCard:checklist")), "clicked");
    ASSERT_TRUE(chat->hasActiveSession());
    // The card's prompt is sent in the chosen language, as the card shows it.
    EXPECT_EQ(active().messages.first().text,
              t("今天有哪些任务？帮我盘点一下优先级", "What's on today? Help me sort out the priorities"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    test::settle(*window);
    ASSERT_TRUE(find(QStringLiteral("conversationFace")));
    EXPECT_TRUE(find(QStringLiteral("liveTurn")));
    check(QStringLiteral("running"), {QStringLiteral("今天有哪些任务？帮我盘点一下优先级")});
    gate->open();
    ASSERT_TRUE(settled());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    test::settle(*window);
    EXPECT_FALSE(find(QStringLiteral("liveTurn")));
}

TEST_P(ChatScreensTest, TheKeyboardSendsBreaksLinesQueuesAndStops)
{
    answer(t("好的", "Sure"));
    engine().startNewSession(t("开个头", "Start"));
    ASSERT_TRUE(settled());
    show("ChatView", chat.get());
    test::settle(*window);
    auto* field = qobject_cast<QQuickItem*>(find(QStringLiteral("composerInput")));
    ASSERT_TRUE(field);
    field->forceActiveFocus();

    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(t("第一条回复", "First answer")).heldBy(gate));
    chat->setInputText(t("第一行", "line one"));
    field->setProperty("cursorPosition", chat->inputText().size());
    key(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(chat->inputText(), t("第一行\n", "line one\n")) << "Shift+Return breaks the line";
    chat->setInputText(t("第一行\n第二行", "line one\nline two"));
    key(field, Qt::Key_Return);
    EXPECT_TRUE(chat->inputText().isEmpty()) << "Return sends";
    EXPECT_EQ(active().messages.last().text, t("第一行\n第二行", "line one\nline two"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 2; }));

    chat->setInputText(t("追问", "follow-up"));
    key(field, Qt::Key_Return);
    EXPECT_EQ(chat->inFlightCount(), 2);
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("queuedBanner")));
    check(QStringLiteral("queued"), {QStringLiteral("开个头"), QStringLiteral("好的")});

    key(field, Qt::Key_Escape);
    EXPECT_FALSE(chat->isResponding()) << "Esc stops";
    gate->open();
    ASSERT_TRUE(settled());
}

TEST_P(ChatScreensTest, AReplyShowsItsStepsAndItsUndoAndFailuresTheirBadge)
{
    TimelineStore::UnscheduledItemInput input;
    input.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    input.title = t("整理发票", "Sort invoices");
    state->timeline().addUnscheduledItem(input);
    const QByteArray schedule = "{\"refs\":[{\"source\":\"timeline\",\"id\":\"" + input.id.toUtf8()
                                + "\"}],\"when\":{\"kind\":\"relative_day\",\"value\":\"tomorrow\",\"time\":\"09:00\"}}";
    server.setRoute("POST", test::kChatPath,
                    QList<ScriptedReply>{toolCall("c1", "query_tasks", R"({"scope":"unscheduled"})"),
                                         toolCall("c2", "schedule_tasks", schedule),
                                         reply(t("已把整理发票排到明天 09:00。", "Sort invoices is on tomorrow at 09:00."))});
    show("ChatView", chat.get());
    chat->startFromPrompt(t("明天九点整理发票", "Sort invoices tomorrow at nine"));
    ASSERT_TRUE(settled());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    const int last = chat->messages()->count() - 1;
    chat->messages()->setCompletedExpanded(
        chat->messages()->data(chat->messages()->index(last), ChatMessageListModel::IdRole).toString(), true);
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("undoButton")));
    EXPECT_TRUE(find(QStringLiteral("completedHeader")));
    check(QStringLiteral("undo"));

    QMetaObject::invokeMethod(find(QStringLiteral("undoButton")), "clicked");
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("undoState")));
    EXPECT_TRUE(state->timeline().isUnscheduled(input.id));

    // A stopped turn and a failed one, each with its badge.
    server.setRoute("POST", test::kChatPath, ScriptedReply::neverAnswer());
    chat->setInputText(t("再写一份长总结", "Write a long summary"));
    chat->send();
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 4; }));
    chat->stop();
    clock.advance(2s);
    ASSERT_TRUE(settled());
    server.setRoute("POST", test::kChatPath, ScriptedReply::json(401, QByteArray(R"({"error":{"message":"bad key"}})")));
    chat->setInputText(t("还在吗", "Still there?"));
    chat->send();
    ASSERT_TRUE(settled());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    test::settle(*window);
    int badges = 0;
    for (QQuickItem* item : test::visibleItems(*window))
        badges += item->objectName() == QLatin1String("stopBadge") ? 1 : 0;
    EXPECT_EQ(badges, 2);
    check(QStringLiteral("stopped_failed"));
}

// Sent files show as cards under the message (a text's first lines, an image's thumbnail), a card
// opens to more of its file; a quoted reply's snippet opens to its whole text; a message the disk
// refused says so under it and the page says why above everything.
TEST_P(ChatScreensTest, SentFilesShowAsCardsAndARefusedSaveShowsOnThePage)
{
    answer(t("收到", "Got it"));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("看看这些文件", "Look at these files"));
    ASSERT_TRUE(settled());
    const QString text = QDir(home.path()).filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("release notes\n").repeated(60));
    }
    const QString picture = QDir(home.path()).filePath(QStringLiteral("shot.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    QSignalSpy imported(chat.get(), &ChatPageModel::importFinished);
    ASSERT_TRUE(chat->importAttachmentURLs({QUrl::fromLocalFile(text), QUrl::fromLocalFile(picture)}));
    ASSERT_TRUE(test::spinUntil([&] { return imported.count() == 1; }));
    chat->quote(chat->messages()->lastMessageID());
    chat->setInputText(t("这两个文件", "These two"));
    chat->send();
    ASSERT_TRUE(settled());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    test::settle(*window);
    int cards = 0;
    for (QQuickItem* item : test::visibleItems(*window))
        cards += item->objectName() == QLatin1String("attachmentCard") ? 1 : 0;
    EXPECT_EQ(cards, 2);
    ASSERT_TRUE(test::spinUntil([&] { return !find(QStringLiteral("imageMissing")); })) << "the thumbnail decodes";
    QQuickItem* preview = find(QStringLiteral("attachmentPreview"));
    ASSERT_TRUE(preview);
    const QString collapsed = preview->property("text").toString();
    EXPECT_TRUE(collapsed.startsWith(QStringLiteral("release notes")));
    EXPECT_LT(collapsed.size(), 400) << "a closed card shows the file's beginning";
    QMetaObject::invokeMethod(find(QStringLiteral("attachmentHeader")), "clicked");
    test::settle(*window);
    EXPECT_GT(find(QStringLiteral("attachmentPreview"))->property("text").toString().size(), collapsed.size());
    EXPECT_TRUE(find(QStringLiteral("quotedSnippet")));

    engine().agentDatabase()->transaction([](AgentSQLSession& s) {
        s.execute(QStringLiteral("CREATE TRIGGER disk_full BEFORE INSERT ON conversation_messages "
                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    });
    chat->setInputText(t("磁盘满了还发", "Sent on a full disk"));
    chat->send();
    ASSERT_TRUE(settled());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("storageFailure")));
    EXPECT_TRUE(find(QStringLiteral("unsavedMark")));
    check(QStringLiteral("files_unsaved"), {QStringLiteral("release notes\n").repeated(60).left(300)});
}

// At the page's least width (the window's least size) everything stays inside the page: a long
// message wraps, the summary bar's switch and the task panel's text end within the right edge.
TEST_P(ChatScreensTest, AtItsLeastWidthThePageKeepsEverythingInside)
{
    answer(t("好", "OK"));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("明天九点加一个任务：写周报，顺便把上周的会议纪要整理好发给设计组和产品组的所有人",
                            "Add a task tomorrow at 9: write the weekly report, and tidy last week's minutes for the design and product teams"));
    ASSERT_TRUE(settled());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    const int least = root->property("leastWidth").toInt();
    ASSERT_GT(least, 0);
    window->resize(least, 720);
    root->setWidth(least);
    test::settle(*window);
    for (const char* name : {"panelSwitch", "userBubble", "panelEmpty", "summaryLine"}) {
        QQuickItem* item = find(QString::fromUtf8(name));
        ASSERT_TRUE(item) << name;
        const QRectF box = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
        EXPECT_LE(box.right(), least + 0.5) << name;
    }
    check(QStringLiteral("least_width"), {t("明天九点加一个任务：写周报，顺便把上周的会议纪要整理好发给设计组和产品组的所有人", "")});
}

TEST_P(ChatScreensTest, TheSidebarListsPinnedRecentRunningAndArchivedConversations)
{
    answer(t("好", "OK"));
    QList<QUuid> ids;
    for (const char* title : {"周会纪要", "报销", "项目计划", "旧草稿"}) {
        ids.append(engine().startNewSession(QString::fromUtf8(title)).id);
        ASSERT_TRUE(settled());
        clock.advance(1min);
    }
    const auto text = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    engine().renameSession(ids[0], t("每周例会", "Weekly sync"));
    conversations->setPinned(text(ids[0]), true);
    engine().markSessionUnread(ids[1]);
    engine().archiveSession(ids[3]);
    auto gate = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(t("好", "OK")).heldBy(gate));
    engine().append(t("继续", "go on"), ids[2]);
    conversations->open(text(ids[2]));

    show("SidebarConversationList", conversations.get(), QSize(640, 480));
    // As the sidebar lays it out: its own height, inside the sidebar's margins.
    root->setWidth(228);
    root->setX(8);
    root->setHeight(root->implicitHeight());
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("pinnedHeader")));
    EXPECT_TRUE(find(QStringLiteral("recentHeader")));
    EXPECT_TRUE(find(QStringLiteral("archivedEntry")));
    EXPECT_TRUE(find(QStringLiteral("runningGlyph")));
    EXPECT_TRUE(find(QStringLiteral("unreadDot")));
    check(QStringLiteral("sidebar"));

    conversations->requestRename(text(ids[1]));
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("renameField")));
    check(QStringLiteral("rename_sheet"));
    conversations->closeRename();
    conversations->setShowingArchived(true);
    test::settle(*window);
    EXPECT_TRUE(find(QStringLiteral("archivedList")));
    check(QStringLiteral("archived_sheet"), {QStringLiteral("旧草稿")});
    gate->open();
    ASSERT_TRUE(settled());
}

// A long list in the sidebar's scrolling view: only the rows in sight are made, and the keyboard
// still reaches, renames and opens the last one, the view scrolling to it.
TEST_P(ChatScreensTest, TheKeyboardReachesARowFarDownALongList)
{
    AgentConversationSnapshot snapshot;
    const QDateTime now = clock.now();
    for (int c = 0; c < 80; ++c) {
        ConversationSession session;
        session.id = QUuid::createUuid();
        session.title = t("对话 %1", "Chat %1").arg(c);
        session.createdAt = now.addSecs(-3600 * (c + 1));
        session.updatedAt = session.createdAt;
        snapshot.sessions.append(session);
    }
    restartWith(snapshot);
    const QString last = ChatText::idText(snapshot.sessions.last().id);

    qml = std::make_unique<QQmlEngine>();
    qml->addImportPath(QStringLiteral("qrc:/"));
    window = std::make_unique<QQuickWindow>();
    window->resize(244, 400);
    QQmlComponent component(qml.get());
    component.setData(R"(
        import QtQuick
        import Vesk.Ui.Chat
        Flickable {
            id: flick
            required property ConversationListModel model
            contentHeight: list.implicitHeight
            clip: true
            SidebarConversationList { id: list; x: 8; width: 228; model: flick.model }
        })", QUrl(QStringLiteral("qrc:/sidebar_test.qml")));
    root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue(conversations.get())}}));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    window->show();
    ASSERT_TRUE(test::spinUntil([&] { return window->isExposed(); }));
    test::settle(*window);

    const auto made = [&] {
        int rows = 0;
        for (QQuickItem* item : test::visibleItems(*window))
            rows += item->objectName().startsWith(QLatin1String("recent:")) ? 1 : 0;
        return rows;
    };
    EXPECT_GT(made(), 5);
    EXPECT_LT(made(), 30) << "rows out of sight are not made";
    EXPECT_FALSE(find(QStringLiteral("recent:") + last));

    QQuickItem* rows = find(QStringLiteral("conversationRows"));
    ASSERT_TRUE(rows);
    rows->forceActiveFocus(Qt::TabFocusReason);
    key(rows, Qt::Key_End);
    test::settle(*window);
    QQuickItem* row = find(QStringLiteral("recent:") + last);
    ASSERT_TRUE(row) << "the last row is made once the keyboard reaches it";
    const QRectF box = row->mapRectToItem(root, QRectF(0, 0, row->width(), row->height()));
    EXPECT_GE(box.top(), -0.5);
    EXPECT_LE(box.bottom(), root->height() + 0.5) << "the view scrolled to it";
    EXPECT_TRUE(row->property("keyFocused").toBool());

    key(rows, Qt::Key_F2);
    ASSERT_TRUE(conversations->renameSheet());
    EXPECT_EQ(conversations->renameSheet()->text(), t("对话 79", "Chat 79"));
    conversations->closeRename();
    key(rows, Qt::Key_Return);
    ASSERT_TRUE(engine().activeSessionID());
    EXPECT_EQ(*engine().activeSessionID(), snapshot.sessions.last().id);

    // Home goes back up to the section's header, and Return folds the section.
    key(rows, Qt::Key_Home);
    key(rows, Qt::Key_Return);
    test::settle(*window);
    EXPECT_FALSE(conversations->recentExpanded());
    EXPECT_EQ(made(), 0);
    conversations->setRecentExpanded(true);
}

// A long conversation scrolls by reusing the bubbles that leave the view: a reused bubble shows
// its new message's quote folded, whatever the reader unfolded in the one it showed before.
TEST_P(ChatScreensTest, ABubbleReusedWhileScrollingStartsFolded)
{
    AgentConversationSnapshot snapshot;
    ConversationSession session;
    session.id = QUuid::createUuid();
    session.title = t("长对话", "Long chat");
    session.createdAt = clock.now().addDays(-1);
    for (int m = 0; m < 80; ++m) {
        ConversationMessage message;
        message.id = QUuid::createUuid();
        message.role = ConversationMessage::Role::user;
        message.text = t("第 %1 条", "Message %1").arg(m);
        message.quotedSnippet = t("被引用的一段很长的原文，展开后才看得全：第 %1 条", "A long quoted passage, seen whole only when unfolded: %1").arg(m);
        message.createdAt = session.createdAt.addSecs(m * 30);
        message.turn = m;
        session.messages.append(message);
    }
    session.updatedAt = session.messages.last().createdAt;
    snapshot.sessions.append(session);
    restartWith(snapshot);
    engine().select(session.id);
    show("ChatView", chat.get());
    QQuickItem* list = find(QStringLiteral("messageList"));
    ASSERT_TRUE(list);
    ASSERT_TRUE(test::spinUntil([&] { return test::settle(*window), find(QStringLiteral("quotedSnippet")); }));

    const auto shownChips = [&] {
        QList<QQuickItem*> chips;
        const QRectF view(0, 0, list->width(), list->height());
        for (QQuickItem* item : test::visibleItems(*window)) {
            if (item->objectName() == QLatin1String("quotedSnippet")
                && view.intersects(item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()))))
                chips.append(item);
        }
        return chips;
    };
    QList<QQuickItem*> chips = shownChips();
    ASSERT_FALSE(chips.isEmpty());
    QMetaObject::invokeMethod(chips.last(), "clicked");
    ASSERT_TRUE(chips.last()->property("expanded").toBool());
    const QString unfolded = chips.last()->property("shownFor").toString();

    // The reader scrolls up: the view no longer follows the newest message.
    chat->updateDistanceFromBottom(1000);
    int steps = 0;
    while (list->property("contentY").toReal() > list->property("originY").toReal() && steps++ < 200) {
        list->setProperty("contentY", std::max(list->property("originY").toReal(), list->property("contentY").toReal() - 150));
        test::settle(*window);
        for (QQuickItem* chip : shownChips()) {
            if (chip->property("shownFor").toString() != unfolded) {
                ASSERT_FALSE(chip->property("expanded").toBool()) << "step " << steps;
            }
        }
    }
    EXPECT_GT(steps, 5);
}

INSTANTIATE_TEST_SUITE_P(Languages, ChatScreensTest, ::testing::Values("zh", "en"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace vesk
