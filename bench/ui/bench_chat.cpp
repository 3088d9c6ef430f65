// The chat screen over a long chat history (500 conversations, 50,000 messages, one conversation of
// 2,000), one line of figures per case, each beside the floor and its target:
//
//   chat first frame        time from switching to the chats page to its first frame
//   chat open long          time from opening the 2,000-message conversation to its first frame
//                           (the first opening, which reads its messages, printed on its own)
//   chat reply to paint     main-thread time from one reply reaching the open conversation to
//                           the frame that shows it (median of `runs`)
//   chat keystroke          time from one character typed into the composer to the next frame
//   chat scroll worst frame the longest frame while the long conversation scrolls from its end to
//                           its top (target: no frame over 33 ms)
//   chat rss                resident memory with the long conversation shown
//   chat open formatted     time from opening a conversation whose reply is 200 formatted lines
//                           (headings, lists, bold, inline code and three code blocks) to its
//                           first frame (target as for the long one)
//   chat scroll formatted   the longest frame while that reply scrolls from its end to its top
//   floor                   the empty Qt Quick page: a window with nothing in it, shown to its
//                           first frame; each figure's ratio to it is printed beside it
//
//   bench_chat [runs]   (default 7)
//
// The application starts as main() does (VeskApp) with onboarding completed, in a home of its own.
// Build it with the release preset and run it on a desktop, for example
//   tests/desktop-session.sh build/release/bench/ui/bench_chat

#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/capture/recording_manager.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/vesk_config.h"
#include "core/engine/conversation_engine.h"
#include "main/vesk_app.h"
#include "private_desktop.h"
#include "quick_frames.h"
#include "support/bench_support.h"
#include "ui/chat/chat_page_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vesk;

namespace {

using bench::turnEventLoop;
using bench::emptyPageMs;
using bench::waitForFrame;

constexpr int conversationCount = 500;
constexpr int messageCount = 50000;
constexpr int longConversation = 2000;

void settle(QQuickWindow& window)
{
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < 300)
        turnEventLoop(20);
    waitForFrame(window);
}

// A reply of 200 formatted lines: headings, numbered and bulleted items with bold and inline code,
// plain paragraphs and three fenced code blocks of 20 lines each.
QString formattedReply()
{
    QStringList lines;
    int block = 0;
    while (lines.size() < 200) {
        const int n = int(lines.size());
        if (n % 60 == 20 && block < 3) {
            lines.append(QStringLiteral("```cpp"));
            for (int i = 0; i < 20; ++i)
                lines.append(QStringLiteral("    const auto step%1 = plan.at(%1); // **not bold** `not code`").arg(i));
            lines.append(QStringLiteral("```"));
            ++block;
        } else if (n % 25 == 0) {
            lines.append(QStringLiteral("## 第 %1 部分：本周的安排").arg(n / 25 + 1));
        } else if (n % 3 == 0) {
            lines.append(QStringLiteral("%1. **写周报**的第 %1 节，用 `report.md` 的模板，先列出三件事").arg(n));
        } else if (n % 3 == 1) {
            lines.append(QStringLiteral("- 和设计组对一下排期，把会议纪要发给产品组（第 %1 行）").arg(n));
        } else {
            lines.append(QStringLiteral("这一段是普通的说明文字，长一些，会在气泡里折行：下午的会议纪要还没发出，要我把它排到明天上午吗？第 %1 行。").arg(n));
        }
    }
    return lines.mid(0, 200).join(QLatin1Char('\n'));
}

// A conversation of one question and its 200-line formatted answer.
ConversationSession formattedConversation(const QDateTime& now)
{
    ConversationSession session;
    session.id = QUuid::createUuid();
    session.title = QStringLiteral("本周的完整安排");
    session.createdAt = now.addSecs(-600);
    for (int m = 0; m < 2; ++m) {
        ConversationMessage message;
        message.id = QUuid::createUuid();
        message.role = m == 0 ? ConversationMessage::Role::user : ConversationMessage::Role::vesk;
        message.text = m == 0 ? QStringLiteral("把本周的安排完整写出来") : formattedReply();
        message.createdAt = session.createdAt.addSecs(m * 30);
        message.turn = 0;
        if (m == 1)
            message.stopReason = ConversationAgentStopReason::completed;
        session.messages.append(message);
    }
    session.updatedAt = session.messages.last().createdAt;
    return session;
}

// Scrolls the message list from its end to its top, one step of 600 points per frame, the way a
// reader does (the view stops following the newest message); the longest frame, or -1.
double worstScrollFrame(QQuickWindow& window, QQuickItem* list, ChatPageModel& chat, const char* name)
{
    chat.updateDistanceFromBottom(1e6);
    std::vector<double> steps;
    for (int step = 0; step < 1000; ++step) {
        const qreal y = list->property("contentY").toReal();
        const qreal top = list->property("originY").toReal();
        if (y <= top)
            break;
        QElapsedTimer timer;
        timer.start();
        list->setProperty("contentY", std::max(top, y - 600));
        if (!waitForFrame(window))
            return -1;
        steps.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (steps.empty())
        return 0;
    // Where the worst frame fell (the first step makes the bubbles that later steps reuse) and the
    // ordinary step, so that a worst frame can be told from the load of the moment.
    const auto worst = std::max_element(steps.begin(), steps.end());
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s frames=%zu reached_top=%d worst_at=%td median_ms=%.1f p95_ms=%.1f first_ms=%.1f,%.1f,%.1f\n", name,
                steps.size(), list->property("contentY").toReal() <= list->property("originY").toReal() ? 1 : 0,
                worst - steps.begin(), bench::median(steps), sorted.at(sorted.size() * 95 / 100), steps.at(0),
                steps.size() > 1 ? steps.at(1) : 0.0, steps.size() > 2 ? steps.at(2) : 0.0);
    return *worst;
}

// The history written straight into agent.sqlite, as long use leaves it, with the formatted
// conversation; returns the long one's id and the formatted one's.
std::pair<QUuid, QUuid> writeHistory(const QString& folder, const QDateTime& now)
{
    std::shared_ptr<AgentDatabase> database =
        AgentDatabase::open(QDir(folder).filePath(QStringLiteral("agent.sqlite")), AgentSchema::migrations());
    AgentConversationSnapshot snapshot;
    const int perOther = (messageCount - longConversation) / (conversationCount - 1);
    QUuid longID;
    for (int c = 0; c < conversationCount; ++c) {
        ConversationSession session;
        session.id = QUuid::createUuid();
        session.title = QStringLiteral("对话 %1：周报、排期与派发").arg(c);
        const int count = c == 0 ? longConversation : perOther;
        const QDateTime start = now.addSecs(-qint64(conversationCount - c) * 3600 * 6);
        session.createdAt = start;
        for (int m = 0; m < count; ++m) {
            ConversationMessage message;
            message.id = QUuid::createUuid();
            message.role = m % 2 == 0 ? ConversationMessage::Role::user : ConversationMessage::Role::vesk;
            // The replies carry the formatting the model writes: bold, inline code and an item.
            message.text = m % 2 == 0 ? QStringLiteral("帮我看看今天做了什么，第 %1 条").arg(m)
                                      : QStringLiteral("今天你**整理了发票**、写了周报的前两节，还和设计组对了排期。\n"
                                                       "- 下午的 `会议纪要` 还没发出，要我把它排到明天上午吗？（第 %1 条）")
                                            .arg(m);
            message.createdAt = start.addSecs(m * 30);
            message.turn = m / 2;
            if (message.role == ConversationMessage::Role::vesk)
                message.stopReason = ConversationAgentStopReason::completed;
            session.messages.append(message);
        }
        session.updatedAt = session.messages.isEmpty() ? start : session.messages.last().createdAt;
        if (c == 0) {
            longID = session.id;
            session.updatedAt = now; // the newest: first in the list
        }
        snapshot.sessions.append(session);
    }
    const ConversationSession formatted = formattedConversation(now);
    snapshot.sessions.append(formatted);
    AgentConversationStore(database).save(snapshot);
    return {longID, formatted.id};
}

void print(const char* name, double ms, double floorMs, double targetMs)
{
    bench::printFigure(name, ms, floorMs, targetMs);
    if (floorMs > 0 && ms >= 0)
        std::printf("%-44s %9.1fx the empty page\n", name, ms / floorMs);
    std::fflush(stdout);
}

QQuickItem* findItem(QQuickItem* root, const char* name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String(name))
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir home;
    if (!bench::preparePrivateDesktop("bench_chat", home))
        return 1;
    QApplication app(argc, argv);
    bench::nameApplication();

    const double floorMs = emptyPageMs();
    std::printf("floor empty_quick_page_first_frame_ms=%.1f\n", floorMs);

    const QString folder = VeskConfig::appDataDirectory();
    QDir().mkpath(folder);
    const auto [longID, formattedID] = writeHistory(folder, QDateTime::currentDateTimeUtc());
    std::printf("chat conversations=%d messages=%d long=%d\n", conversationCount, messageCount, longConversation);

    OnboardingPreferences(VeskConfig::preferences()).write(true);
    VeskApp::Options options;
    options.becomePrimary = false;
    options.tag = QStringLiteral("bench_chat");
    VeskApp vesk(std::move(options));
    QQuickWindow* window = vesk.mainWindow();
    if (!vesk.isLoaded() || !window || !waitForFrame(*window)) {
        std::fprintf(stderr, "bench_chat: the window did not load\n");
        return 1;
    }
    if (vesk.state().recording().isRecording())
        vesk.state().stopRecording(false);
    window->requestActivate();
    ConversationEngine& engine = vesk.state().conversations();
    ChatPageModel& chat = vesk.chatPage();
    NavigationRouter& router = vesk.router();
    engine.sessionStore().clearActive();
    settle(*window);

    // The first frame of the chats page, from another page each time.
    {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            router.navigate(NavigationRouter::Page::today);
            settle(*window);
            QElapsedTimer timer;
            timer.start();
            router.navigate(NavigationRouter::Page::chats);
            if (!waitForFrame(*window))
                return 1;
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        print("chat first frame", bench::median(samples), floorMs, 150);
    }

    // Opening the long conversation, from the empty chat each time.
    {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            engine.sessionStore().clearActive();
            settle(*window);
            QElapsedTimer timer;
            timer.start();
            engine.sessionStore().select(longID);
            if (!waitForFrame(*window))
                return 1;
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        // The first opening reads the conversation's messages from the database; later ones find
        // them read.
        print("chat open long, first", samples.front(), floorMs, 200);
        print("chat open long", bench::median(samples), floorMs, 200);
    }
    settle(*window);
    std::printf("chat rss_mb=%.1f target_mb=200\n", bench::residentMegabytes());

    // One reply reaching the open conversation, to the frame that shows it.
    {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            settle(*window);
            QElapsedTimer timer;
            timer.start();
            engine.sessionStore().noteReceipt(QStringLiteral("好的，已记下第 %1 条。").arg(i), longID);
            if (!waitForFrame(*window))
                return 1;
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        print("chat reply to paint", bench::median(samples), floorMs, 16);
    }

    // One character typed into the composer.
    {
        std::vector<double> samples;
        QString text = QStringLiteral("帮我把会议纪要排到");
        for (int i = 0; i < runs; ++i) {
            settle(*window);
            text.append(QLatin1Char('a' + i % 26));
            QElapsedTimer timer;
            timer.start();
            chat.setInputText(text);
            if (!waitForFrame(*window))
                return 1;
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        print("chat keystroke", bench::median(samples), floorMs, 16);
        chat.setInputText(QString());
    }

    // Scrolling the long conversation from its end to its top, one step per frame.
    {
        settle(*window);
        QQuickItem* list = findItem(window->contentItem(), "messageList");
        if (!list) {
            std::fprintf(stderr, "bench_chat: no message list on screen\n");
            return 1;
        }
        // The reader scrolls away from the newest message: the view stops following it, as it does
        // for a drag or the wheel (otherwise each growth of the content puts it back at the end).
        const double worst = worstScrollFrame(*window, list, chat, "chat scroll");
        if (worst < 0)
            return 1;
        print("chat scroll worst frame", worst, floorMs, 33);
    }
    std::printf("chat rss_after_scroll_mb=%.1f target_mb=200\n", bench::residentMegabytes());

    // The 200-line formatted reply: opened from the empty chat, then scrolled to its top.
    {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            engine.sessionStore().clearActive();
            settle(*window);
            QElapsedTimer timer;
            timer.start();
            engine.sessionStore().select(formattedID);
            if (!waitForFrame(*window))
                return 1;
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        print("chat open formatted, first", samples.front(), floorMs, 200);
        print("chat open formatted", bench::median(samples), floorMs, 200);
        settle(*window);
        QQuickItem* list = findItem(window->contentItem(), "messageList");
        if (!list)
            return 1;
        const double worst = worstScrollFrame(*window, list, chat, "chat scroll formatted");
        if (worst < 0)
            return 1;
        print("chat scroll formatted worst frame", worst, floorMs, 33);
    }
    return 0;
}
