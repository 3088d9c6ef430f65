// A message as the chat screen draws it, in Chinese and in English: a reply formatted from its
// text (and the markup a model could write shown as typed, nothing it names fetched), a link that
// opens only through Vesk's own opener, selection and the copy button, a new reply revealed in
// place without its bubble moving, the turn header and gutter of replies and receipts, and a
// desktop with animations turned off, on which nothing moves.
#include "chat_ui/chat_screen_fixture.h"

#include "core/theme/vesk_palette.h"
#include "ui/chat/selectable_message_text_coordinator.h"
#include "ui/kit/vesk_motion.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickTextDocument>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace vesk {
namespace {

using namespace std::chrono_literals;

class MessageViewTest : public test::ChatScreensTest {
protected:
    void TearDown() override
    {
        VeskMotion::setPreference(nullptr);
        test::ChatScreensTest::TearDown();
    }

    // The text views of the replies on screen, first to last.
    QList<QQuickItem*> replyTexts() const
    {
        QList<QQuickItem*> texts;
        for (QQuickItem* item : test::visibleItems(*window)) {
            if (item->objectName() == QLatin1String("messageText") && item->property("rendersMarkdown").toBool())
                texts.append(item);
        }
        return texts;
    }
    static QTextDocument* documentOf(QQuickItem* text)
    {
        auto* document = text->property("textDocument").value<QQuickTextDocument*>();
        return document ? document->textDocument() : nullptr;
    }
    static SelectableMessageTextCoordinator* coordinatorOf(QQuickItem* text)
    {
        return qobject_cast<SelectableMessageTextCoordinator*>(text->property("coordinator").value<QObject*>());
    }
    // The named item inside `within`.
    static QQuickItem* child(QQuickItem* within, const char* name)
    {
        for (QQuickItem* item : within->findChildren<QQuickItem*>()) {
            if (item->objectName() == QLatin1String(name))
                return item;
        }
        return nullptr;
    }
    QList<QQuickItem*> bubbles() const
    {
        QList<QQuickItem*> found;
        for (QQuickItem* item : test::visibleItems(*window)) {
            if (item->objectName() == QLatin1String("messageBubble"))
                found.append(item);
        }
        std::sort(found.begin(), found.end(), [&](QQuickItem* a, QQuickItem* b) {
            return a->mapToItem(root, QPointF()).y() < b->mapToItem(root, QPointF()).y();
        });
        return found;
    }
    // A press and a release of the left button at `at` in the item, as the window receives them.
    void click(QQuickItem* item, const QPointF& at)
    {
        const QPointF scene = item->mapToScene(at);
        const QPointF global = window->mapToGlobal(scene);
        QMouseEvent press(QEvent::MouseButtonPress, scene, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, scene, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &release);
        test::settle(*window);
    }
};

// A reply is drawn from the chat's own renderer: its heading, numbered and bulleted items, bold
// and inline code formatted, the fences gone and the lines between them in the code face. What a
// model could write as markup (an image, raw HTML, a link tag) is shown as typed, and nothing it
// names is fetched. A web address opens when clicked, through Vesk's opener and no other way. The
// text is selected and copied as shown; the copy button copies the reply and says so for 1.5 s.
TEST_P(MessageViewTest, AReplyIsFormattedAndItsMarkupIsShownAsTypedAndFetchesNothing)
{
    server.setRoute("GET", QStringLiteral("/canary.png"), ScriptedReply::text(404, "no"));
    server.setRoute("GET", QStringLiteral("/beacon.png"), ScriptedReply::text(404, "no"));
    const QString base = server.baseUrl().toString();
    const QString markup = QStringLiteral("<img src=\"%1/beacon.png\"> ![%2](%1/beacon.png) <a href=\"%1/beacon.png\">%3</a>")
                               .arg(base, t("图", "picture"), t("点我", "click"));
    const QString answerText = QStringLiteral("## %1\n1. **%2**，%3\n- %4 `minutes.md`\n```bash\nmake report  # **%5**\n```\n%6\n%7 %8/plan 。")
                                   .arg(t("本周计划", "This week"), t("写周报", "Weekly report"), t("先列三件事", "three things first"),
                                        t("整理", "Tidy"), t("不是粗体", "not bold"), markup, t("详情见", "Details at"), base);
    answer(answerText);
    show("ChatView", chat.get());
    chat->startFromPrompt(t("列个计划", "Make a plan"));
    ASSERT_TRUE(settled());
    clock.advance(2s);
    chat->messages()->advanceReveals();
    settleMotion();
    const QList<QQuickItem*> texts = replyTexts();
    ASSERT_EQ(texts.size(), 1);
    QQuickItem* text = texts.first();
    QTextDocument* document = documentOf(text);
    ASSERT_TRUE(document);

    // As shown: the markers drawn, the fences and the markup of bold and code gone (but kept
    // inside code), the HTML as typed.
    const QString shown = QStringLiteral("%1\n1. %2，%3\n• %4 minutes.md\nmake report  # **%5**\n%6\n%7 %8/plan 。")
                              .arg(t("本周计划", "This week"), t("写周报", "Weekly report"), t("先列三件事", "three things first"),
                                   t("整理", "Tidy"), t("不是粗体", "not bold"), markup, t("详情见", "Details at"), base);
    EXPECT_EQ(document->toPlainText(), shown);
    EXPECT_EQ(text->property("text").toString(), shown);
    const auto formatAt = [&](int block, int offset) {
        QTextCursor cursor(document->findBlockByNumber(block));
        cursor.setPosition(cursor.block().position() + offset + 1);
        return cursor.charFormat();
    };
    const QFont body = formatAt(5, 0).font();
    EXPECT_GT(formatAt(0, 0).font().pixelSize(), body.pixelSize()) << "the heading is larger";
    EXPECT_GE(formatAt(1, 3).font().weight(), QFont::Bold) << "the bold span";
    EXPECT_LT(formatAt(1, 3 + t("写周报", "Weekly report").size() + 1).font().weight(), QFont::Bold);
    EXPECT_TRUE(QFontInfo(formatAt(2, 4 + t("整理", "Tidy").size()).font()).fixedPitch()) << "the inline code";
    EXPECT_TRUE(QFontInfo(formatAt(3, 0).font()).fixedPitch()) << "the code block";
    EXPECT_NE(formatAt(3, 0).background().style(), Qt::NoBrush);
    EXPECT_LT(formatAt(3, 17).font().weight(), QFont::Bold) << "markers inside code stay as typed";
    EXPECT_FALSE(formatAt(4, 0).isImageFormat());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
    }

    // Nothing the reply names is fetched: the server hears only the canary loaded after it.
    QQmlComponent canary(qml.get());
    canary.setData(QStringLiteral("import QtQuick\nImage { source: \"%1/canary.png\" }").arg(base).toUtf8(), QUrl());
    std::unique_ptr<QQuickItem> canaryItem(qobject_cast<QQuickItem*>(canary.create()));
    ASSERT_TRUE(canaryItem);
    canaryItem->setParentItem(window->contentItem());
    ASSERT_TRUE(test::spinUntil([&] {
        for (const RecordedRequest& request : server.requests()) {
            if (request.method == "GET")
                return true;
        }
        return false;
    }));
    for (const RecordedRequest& request : server.requests()) {
        if (request.method == "GET") {
            EXPECT_EQ(request.path, QStringLiteral("/canary.png"));
        }
    }

    // The address at the end is a link; a click hands it to Vesk's opener.
    const QString link = base + QStringLiteral("/plan");
    const int at = int(shown.indexOf(link)) + 3;
    QTextCursor inLink(document);
    inLink.setPosition(at);
    EXPECT_EQ(inLink.charFormat().anchorHref(), link);
    QRectF spot;
    QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, spot), Q_ARG(int, at));
    click(text, spot.center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(link));
    // Anything but a web address goes nowhere; one that nothing opens says so.
    chat->openLink(QStringLiteral("file:///etc/passwd"));
    chat->openLink(QStringLiteral("qoder://open?prompt=rm"));
    EXPECT_EQ(opened.size(), 1);
    linksOpen = false;
    chat->openLink(link);
    EXPECT_TRUE(chat->attachmentNotice().contains(link)) << chat->attachmentNotice().toStdString();

    // Selected and copied as shown.
    QMetaObject::invokeMethod(text, "selectAll");
    QMetaObject::invokeMethod(text, "copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
    QMetaObject::invokeMethod(text, "deselect");

    // The copy button copies the reply and says so for 1.5 s after each press.
    QQuickItem* copy = find(QStringLiteral("copyButton"));
    ASSERT_TRUE(copy);
    QMetaObject::invokeMethod(copy, "clicked");
    test::settle(*window);
    ASSERT_EQ(copied.size(), 1);
    EXPECT_EQ(copied.first(), answerText);
    EXPECT_EQ(copy->property("text").toString(), t("已复制", "Copied"));
    check(QStringLiteral("formatted"), {answerText, shown});
    clock.advance(1000ms);
    QMetaObject::invokeMethod(copy, "clicked");
    clock.advance(400ms);
    test::settle(*window);
    EXPECT_EQ(copy->property("text").toString(), t("已复制", "Copied"));
    clock.advance(100ms);
    test::settle(*window);
    EXPECT_EQ(copy->property("text").toString(), t("复制", "Copy")) << "a second press does not lengthen the first";
}

// A reply that arrives while the chat is on screen is revealed in place: the whole text is laid
// out from the start and only its colouring moves, so the bubble keeps its size, the text is not
// written again, the gutter shows it streaming and its actions wait until it is whole.
TEST_P(MessageViewTest, ANewReplyIsRevealedInPlaceWithoutItsBubbleMoving)
{
    auto gate = std::make_shared<ReplyGate>();
    const QString answerText = t("## 计划\n- 九点写周报，列出三件事\n- 十点整理纪要，发给设计组和产品组\n需要的话我先写提纲。",
                                 "## Plan\n- At nine, write the weekly report with three things\n- At ten, tidy the minutes for design and product\n"
                                 "I can draft the outline first if you like.");
    server.setRoute("POST", test::kChatPath, reply(answerText).heldBy(gate));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("明天的计划", "Tomorrow's plan"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    gate->open();
    ASSERT_TRUE(settled());
    test::settle(*window);
    ASSERT_TRUE(chat->messages()->isRevealing());
    const QList<QQuickItem*> texts = replyTexts();
    ASSERT_EQ(texts.size(), 1);
    QQuickItem* text = texts.first();
    QQuickItem* bubble = text;
    while (bubble && bubble->objectName() != QLatin1String("messageBubble"))
        bubble = bubble->parentItem();
    ASSERT_TRUE(bubble);
    QQuickItem* actions = child(bubble, "turnActions");
    QQuickItem* gutter = child(bubble, "gutter");
    ASSERT_TRUE(actions && gutter);
    SelectableMessageTextCoordinator* coordinator = coordinatorOf(text);
    ASSERT_TRUE(coordinator);
    QTextDocument* document = documentOf(text);
    const QString whole = document->toPlainText();
    const double height = bubble->implicitHeight();
    const int writes = coordinator->documentWrites();
    const auto hiddenCharacters = [&] {
        int hidden = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
                if (range.format.foreground().color().alpha() == 0)
                    hidden += range.length;
            }
        }
        return hidden;
    };

    // What the text draws: the pixels of its box that are not the page's background.
    const auto ink = [&] {
        const QImage image = test::settle(*window);
        const QRect box = text->mapRectToScene(QRectF(0, 0, text->width(), text->height())).toAlignedRect();
        const QColor page = VeskTheme::palette().windowBg;
        int count = 0;
        for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y) {
            for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += std::abs(pixel.red() - page.red()) + std::abs(pixel.green() - page.green())
                                 + std::abs(pixel.blue() - page.blue()) > 60 ? 1 : 0;
            }
        }
        return count;
    };
    // The bubble fades in on a spring that runs in real time, while the reveal follows the test's
    // clock: the ink is compared once the entrance is over, so that it measures the colouring
    // alone, whatever the machine's speed. The entrance is not played again while the text is
    // revealed, and the text stays the view it arrived in.
    const auto entered = [&] { return bubble->property("entered").toDouble(); };
    ASSERT_TRUE(test::spinUntil([&] { return entered() == 1; })) << "the entrance never ended";
    const int firstInk = ink();
    int steps = 0;
    int lastHidden = hiddenCharacters();
    EXPECT_GT(lastHidden, 0) << "the text not yet revealed is drawn invisible";
    while (chat->messages()->isRevealing() && steps++ < 100) {
        EXPECT_EQ(document->toPlainText(), whole) << "the whole text is there from the start";
        EXPECT_DOUBLE_EQ(bubble->implicitHeight(), height) << "step " << steps;
        EXPECT_EQ(entered(), 1) << "step " << steps << ": the bubble enters again";
        EXPECT_EQ(replyTexts(), QList<QQuickItem*>{text}) << "step " << steps << ": the reply is drawn by another view";
        EXPECT_EQ(actions->opacity(), 0);
        EXPECT_FALSE(actions->isEnabled());
        EXPECT_EQ(gutter->property("indicatorColor").value<QColor>(), VeskTheme::palette().accent);
        clock.advance(48ms);
        chat->messages()->advanceReveals();
        test::settle(*window);
        const int hidden = hiddenCharacters();
        EXPECT_LE(hidden, lastHidden);
        lastHidden = hidden;
        if (steps == 8)
            check(QStringLiteral("revealing"), {answerText, whole});
    }
    EXPECT_GT(steps, 5);
    EXPECT_LE(steps, 1100 / 48 + 2) << "whole within 1.1 s";
    EXPECT_EQ(hiddenCharacters(), 0);
    EXPECT_EQ(replyTexts(), QList<QQuickItem*>{text});
    EXPECT_GT(ink(), 2 * firstInk) << "what was revealed is drawn";
    EXPECT_EQ(coordinator->documentWrites(), writes) << "a reveal only colours";
    EXPECT_DOUBLE_EQ(bubble->implicitHeight(), height);
    settleMotion();
    EXPECT_GT(actions->opacity(), 0);
    EXPECT_TRUE(actions->isEnabled());
    EXPECT_EQ(gutter->property("indicatorColor").value<QColor>(), VeskTheme::palette().success);
    check(QStringLiteral("revealed"), {answerText, whole});
}

// Each reply's header names the assistant and, for an execution receipt, the receipt's kind and
// the tool; its time is the hour and minute only, however old the reply. The gutter takes the
// receipt kind's colour, and success for a reply that is no receipt.
TEST_P(MessageViewTest, TheTurnHeaderNamesTheAgentOrTheReceiptAndShowsOnlyTheTime)
{
    AgentConversationSnapshot snapshot;
    ConversationSession session;
    session.id = QUuid::createUuid();
    session.title = t("回执", "Receipts");
    const QDateTime yesterday = QDateTime(clock.now().date().addDays(-1), QTime(9, 5), QTimeZone::systemTimeZone());
    session.createdAt = yesterday;
    const struct {
        const char* text;
        bool reply;
    } messages[] = {
        {"整理周报", false},
        {"好，已经记下。", true},
        {"「整理周报」已填入Qoder，等你按回车提交。", true},
        {"CodePilot 执行「修复登录」失败了。", true},
    };
    for (const auto& m : messages) {
        ConversationMessage message;
        message.id = QUuid::createUuid();
        message.role = m.reply ? ConversationMessage::Role::vesk : ConversationMessage::Role::user;
        message.text = QString::fromUtf8(m.text);
        message.createdAt = yesterday.addSecs(60 * session.messages.size());
        message.turn = 0;
        if (session.messages.size() == 1)
            message.stopReason = ConversationAgentStopReason::completed;
        session.messages.append(message);
    }
    session.updatedAt = session.messages.last().createdAt;
    snapshot.sessions.append(session);
    restartWith(snapshot);
    engine().sessionStore().select(session.id);
    show("ChatView", chat.get());
    settleMotion();

    const VeskPalette& palette = VeskTheme::palette();
    const struct {
        bool agentTag;
        bool chip;
        QColor gutter;
        const char* time;
    } expected[] = {
        {true, false, palette.success, "09:06"},
        {false, false, palette.analysis, "09:07"},
        {false, true, palette.warning, "09:08"},
    };
    QList<QQuickItem*> replies;
    for (QQuickItem* bubble : bubbles()) {
        if (child(bubble, "gutter") && child(bubble, "gutter")->isVisible())
            replies.append(bubble);
    }
    ASSERT_EQ(replies.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QQuickItem* bubble = replies.at(i);
        const auto shown = [&](const char* name) {
            QQuickItem* item = child(bubble, name);
            return item && item->isVisible();
        };
        EXPECT_EQ(shown("agentTag"), expected[i].agentTag) << i;
        EXPECT_EQ(shown("kindBadge"), !expected[i].agentTag) << i;
        EXPECT_EQ(shown("targetChip"), expected[i].chip) << i;
        EXPECT_EQ(child(bubble, "turnTime")->property("text").toString(), QString::fromUtf8(expected[i].time)) << i;
        EXPECT_EQ(child(bubble, "gutter")->property("indicatorColor").value<QColor>(), expected[i].gutter) << i;
        // The time follows the tag, the badge and the chip: it is drawn over none of them.
        QQuickItem* time = child(bubble, "turnTime");
        const qreal timeLeft = time->mapToScene(QPointF(0, 0)).x();
        for (const char* name : {"agentTag", "kindBadge", "targetChip"}) {
            if (!shown(name))
                continue;
            QQuickItem* item = child(bubble, name);
            EXPECT_GE(timeLeft + 0.5, item->mapToScene(QPointF(item->width(), 0)).x()) << i << ' ' << name << " under the time";
        }
    }
    QStringList data;
    for (const auto& m : messages)
        data.append(QString::fromUtf8(m.text));
    data += {QStringLiteral("修复登录"), QStringLiteral("整理周报"), QStringLiteral("CodePilot"), QStringLiteral("Qoder")};
    check(QStringLiteral("receipts"), data);
}

// With animations turned off on the desktop nothing on the chat page moves: no spinner, shimmer,
// breathing avatar or working light runs, a new reply shows whole at once and nothing fades in.
// Turning them on again while the page is up brings the motion back, and the sidebar's running
// mark turns from a still dot into its spinning arc.
TEST_P(MessageViewTest, WithAnimationsOffOnTheDesktopNothingMoves)
{
    test::FakeMotionPreference desktop;
    desktop.reduce = true;
    VeskMotion::setPreference(&desktop);
    auto gate = std::make_shared<ReplyGate>();
    const QString answerText = t("好的，我来排一下明天的事。", "Sure, let me lay out tomorrow.");
    server.setRoute("POST", test::kChatPath, reply(answerText).heldBy(gate));
    show("ChatView", chat.get());
    chat->startFromPrompt(t("明天有什么", "What's on tomorrow"));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 1; }));
    settleMotion();
    ASSERT_TRUE(find(QStringLiteral("liveTurn")));
    EXPECT_EQ(runningClocks(), 0) << "the turn runs, and nothing on the page moves";
    check(QStringLiteral("still_running"), {t("明天有什么", "")});

    gate->open();
    ASSERT_TRUE(settled());
    test::settle(*window);
    EXPECT_FALSE(chat->messages()->isRevealing()) << "the reply shows whole at once";
    EXPECT_EQ(runningAnimations(), 0) << "and does not fade in";
    EXPECT_EQ(runningClocks(), 0);

    // Turned on again: the next turn's live row moves.
    auto next = std::make_shared<ReplyGate>();
    server.setRoute("POST", test::kChatPath, reply(answerText).heldBy(next));
    desktop.set(false);
    chat->setInputText(t("还有呢", "And then?"));
    chat->send();
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() == 2; }));
    test::settle(*window);
    EXPECT_GT(runningClocks(), 0);
    desktop.set(true);
    test::settle(*window);
    EXPECT_EQ(runningClocks(), 0);
    next->open();
    ASSERT_TRUE(settled());

    // The sidebar's mark of a running conversation.
    QQmlComponent component(qml.get());
    component.setData("import QtQuick\nimport Vesk.Ui.Chat\nSessionRunningGlyph {}", QUrl(QStringLiteral("qrc:/test/Glyph.qml")));
    std::unique_ptr<QQuickItem> glyph(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(glyph) << component.errorString().toStdString();
    glyph->setParentItem(window->contentItem());
    test::settle(*window);
    EXPECT_TRUE(child(glyph.get(), "stillGlyph")->isVisible());
    EXPECT_FALSE(child(glyph.get(), "spinningGlyph")->isVisible());
    desktop.set(false);
    test::settle(*window);
    EXPECT_FALSE(child(glyph.get(), "stillGlyph")->isVisible());
    EXPECT_TRUE(child(glyph.get(), "spinningGlyph")->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Languages, MessageViewTest, ::testing::Values("zh", "en"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace vesk
