// Times one local chat turn without a model: intent, mention, scheduling, notices and the save, in a
// conversation of 1,000 messages whose task facts hold 5,000 items. The floor is the same facts
// taken and listed once, nothing decided.

#include "support/bench_support.h"
#include "core/chat_actions/chat_actions.h"
#include "core/agentdb/agent_conversation_store.h"
#include "core/agentdb/agent_database.h"
#include "core/agentdb/agent_schema.h"
#include "core/engine/conversation_engine.h"
#include "core/oplog/operation_receipt_store.h"
#include "core/toolhost/closure_conversation_tool_host.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace vesk;

namespace {

constexpr int kMessages = 1000;
constexpr int kItems = 5000;

WorkContextSnapshot fiveThousandItems()
{
    WorkContextSnapshot snapshot;
    snapshot.generatedAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kItems; ++i) {
        WorkContextItem item;
        item.ref = {i % 2 == 0 ? WorkItemReference::Source::timeline : WorkItemReference::Source::suggestion,
                    QStringLiteral("item-%1").arg(i)};
        item.title = QStringLiteral("整理第 %1 份客户反馈").arg(i);
        item.detail = QStringLiteral("把反馈按主题归类，写成周报的一节。");
        item.statusText = QStringLiteral("待开始");
        (i < 20 ? snapshot.todayItems : i % 2 == 0 ? snapshot.upcomingItems : snapshot.pendingSuggestions).append(item);
    }
    return snapshot;
}

// One conversation of 1,000 messages whose panel lists the day's items, so that ordinals name them.
QUuid writeConversation(const QString& path, const WorkContextSnapshot& facts)
{
    auto database = AgentDatabase::open(path, AgentSchema::migrations());
    AgentConversationStore store(database);
    AgentConversationSnapshot snapshot;
    ConversationSession session;
    session.id = QUuid::createUuid();
    session.title = QStringLiteral("本周安排");
    session.createdAt = QDateTime::currentDateTimeUtc().addDays(-7);
    session.updatedAt = session.createdAt.addSecs(kMessages);
    for (int m = 0; m < kMessages; ++m) {
        ConversationMessage message;
        message.id = QUuid::createUuid();
        message.role = m % 2 == 0 ? ConversationMessage::Role::user : ConversationMessage::Role::vesk;
        message.text = QStringLiteral("第 %1 条消息：今天要把客户反馈整理成周报，再和设计评审一次。").arg(m);
        message.createdAt = session.createdAt.addSecs(m);
        message.turn = m / 2 + 1;
        session.messages.append(message);
    }
    QList<WorkItemReference> listed;
    for (const WorkContextItem& item : facts.todayItems)
        listed.append(item.ref);
    ConversationPanelState panel;
    panel.replaceRecommendations(listed, {});
    panel.ordinalRefs = listed;
    snapshot.panelStates.insert(session.id, panel);
    snapshot.sessions.append(session);
    store.save(snapshot);
    return session.id;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const WorkContextSnapshot facts = fiveThousandItems();
    const QUuid session = writeConversation(folder.filePath(QStringLiteral("agent.sqlite")), facts);
    auto engine = ConversationEngine::fromDataDirectory(folder.path());
    auto host = std::make_shared<ClosureConversationToolHost>();
    host->snapshot = [&facts] { return std::optional<WorkContextSnapshot>(facts); };
    host->agentTargets = [] { return QList<AgentTarget>{AgentTarget::qwenWork}; };
    // The plan refuses every item, so that the panel stays as it is and every turn does the same
    // work: read, decide, call the tool, write the notice and a receipt, save.
    host->schedule = [](const QUuid&, const ConversationScheduleRequest& request) {
        QList<ConversationScheduleResult> results;
        for (const WorkItemReference& ref : request.refs)
            results.append({ref, ConversationScheduleResult::Outcome::failed(QStringLiteral("时间冲突"))});
        return results;
    };
    engine->setToolHost(host);
    engine->setReceiptStore(std::make_shared<OperationReceiptStore>(folder.filePath(QStringLiteral("operation-receipts.json"))));
    ChatActions::attach(*engine);


    const auto turn = [&] {
        engine->sessionStore().append(QStringLiteral("明天上午10点把第二项加入日历"), session);
        QCoro::waitFor(awaitLatch(engine->turnQueue().tail(session)));
    };
    turn(); // warm caches
    const double ms = bench::timeMs(turn, 21);
    const double floor = bench::timeMs([&] { (void)engine->taskBoard().scopedSnapshot(session).allItems(); }, 21);
    const ConversationSession after = *engine->sessionStore().session(session);
    std::printf("messages in the conversation: %lld; last notice: %s\n", static_cast<long long>(after.messages.size()),
                qPrintable(after.messages.last().text.section(QLatin1Char('\n'), 0, 0)));
    bench::printFigure("local turn (schedule the second item)", ms, floor, 30);
    return 0;
}
