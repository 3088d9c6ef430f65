#include "core/conversation/conversation_session_summary.h"

#include "core/base/text_units.h"
#include "core/conversation/conversation_agent_protocol.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

namespace vesk::ConversationSessionSummary {

QList<std::pair<qint64, ConversationMessage>> assignedTurns(const QList<ConversationMessage>& messages)
{
    QList<std::pair<qint64, ConversationMessage>> assigned;
    assigned.reserve(messages.size());
    qint64 current = 0;
    for (const ConversationMessage& message : messages) {
        if (message.turn)
            current = *message.turn;
        else if (message.role == ConversationMessage::Role::user)
            current += 1;
        assigned.append({current, message});
    }
    return assigned;
}


qint64 currentTurn(const QList<ConversationMessage>& messages)
{
    qint64 highest = 0;
    for (const auto& [turn, message] : assignedTurns(messages))
        highest = std::max(highest, turn);
    return highest;
}

QList<TurnBundle> turnsOutsideWindow(const QList<ConversationMessage>& messages, qint64 currentTurn, int windowSize)
{
    const QList<std::pair<qint64, ConversationMessage>> numbered = assignedTurns(messages);
    std::set<qint64> earlier;
    for (const auto& [turn, message] : numbered) {
        if (turn < currentTurn)
            earlier.insert(turn);
    }
    std::set<qint64> protectedTurns{currentTurn};
    auto it = earlier.rbegin();
    for (int kept = 0; kept < windowSize && it != earlier.rend(); ++kept, ++it)
        protectedTurns.insert(*it);
    std::map<qint64, QList<ConversationMessage>> groups;
    for (const auto& [turn, message] : numbered) {
        if (protectedTurns.count(turn) == 0)
            groups[turn].append(message);
    }
    QList<TurnBundle> bundles;
    for (auto& [turn, list] : groups)
        bundles.append(TurnBundle{turn, list});
    return bundles;
}

QList<TurnBundle> pendingTurns(const QList<ConversationMessage>& messages, qint64 coveredThroughTurn, qint64 currentTurn,
                               int windowSize)
{
    QList<TurnBundle> pending;
    for (const TurnBundle& bundle : turnsOutsideWindow(messages, currentTurn, windowSize)) {
        if (bundle.turn > coveredThroughTurn)
            pending.append(bundle);
    }
    return pending;
}

QString render(const QList<TurnBundle>& bundles, qsizetype messageLimit)
{
    QStringList blocks;
    for (const TurnBundle& bundle : bundles) {
        QStringList lines{QStringLiteral("—— 第 ") + QString::number(bundle.turn) + QStringLiteral(" 轮 ——")};
        for (const ConversationMessage& message : bundle.messages) {
            QString text = ConversationAgentProtocol::textForModel(message);
            if (text::graphemeCount(text) > messageLimit)
                text = text::graphemePrefix(text, messageLimit) + QChar(0x2026);
            lines.append((message.role == ConversationMessage::Role::user ? QStringLiteral("用户") : QStringLiteral("Vesk"))
                         + QStringLiteral("：") + text);
        }
        blocks.append(lines.join(QLatin1Char('\n')));
    }
    return blocks.join(QLatin1Char('\n'));
}

QList<ConversationModelMessage> mergeInput(const std::optional<QString>& previous, const QList<TurnBundle>& pending)
{
    ConversationModelMessage system;
    system.role = QStringLiteral("system");
    system.content = QStringLiteral("你在维护一段长对话的增量摘要。把新滑出的轮次并入已有摘要，保留用户提到的名称、时间、决定与约束，丢掉寒暄和重复内容；不要编造没有的信息。只输出合并后的摘要文本。");
    const QString before = previous ? text::trimmed(*previous) : QString();
    ConversationModelMessage user;
    user.role = QStringLiteral("user");
    user.content = QStringLiteral("【已有摘要】\n") + (before.isEmpty() ? QStringLiteral("（无）") : before)
                   + QStringLiteral("\n\n【新滑出近期窗口的轮次】\n") + render(pending, std::numeric_limits<qsizetype>::max());
    return {system, user};
}

const QSet<QString>& stopPhrases()
{
    static const QSet<QString> phrases = [] {
        const QStringList list = text::uList({"怎么样", "怎么办", "什么样", "说一下", "问一下", "聊一聊", "帮我", "请问", "告诉我"});
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return phrases;
}

const QSet<QString>& stopGrams()
{
    static const QSet<QString> grams = [] {
        const QStringList list = text::uList(
            {"我们", "你们", "他们", "她们", "自己", "什么", "怎么", "怎样", "这个", "那个", "这些", "那些", "这里", "那里",
             "就是", "还是", "还有", "可以", "能够", "应该", "需要", "想要", "不要", "不能", "没有", "一下", "一点", "已经",
             "正在", "现在", "之前", "之后", "以后", "然后", "所以", "但是", "不过", "如果", "虽然", "其实", "真的", "确实",
             "非常", "特别", "直接", "继续", "开始", "结束", "完成", "处理", "安排", "任务", "计划", "问题", "内容", "回复",
             "回答", "消息", "对话", "聊天", "帮忙", "帮助", "告诉", "看看", "说说", "聊聊", "最近", "今天", "明天", "昨天",
             "时间", "日期", "时候", "多少", "几个", "哪些", "哪个", "样怎", "办怎"});
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return grams;
}

namespace {

const QRegularExpression& hanRun()
{
    static const QRegularExpression pattern(QStringLiteral("[\u4e00-\u9fa5]{2,}"));
    return pattern;
}

bool isDecimalInteger(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

} // namespace

QSet<QString> strongCandidates(const QString& question)
{
    QSet<QString> candidates;
    static const QRegularExpression latin(QStringLiteral("[0-9A-Za-z_\\-]{2,}"));
    for (auto it = latin.globalMatch(question); it.hasNext();) {
        const QString term = it.next().captured();
        if (!isDecimalInteger(term))
            candidates.insert(term);
    }
    static const QRegularExpression trigger(text::u("之前|后来|刚才|上次|有哪些|有什么|什么限制|什么约束"));
    static const QRegularExpression filler(text::u("之前|之后|后来|刚才|上次|有哪些|有什么|为什么|怎么样|怎么|是否|能否|帮我|请问|的"));
    QString cleaned = question;
    if (trigger.match(question).hasMatch())
        cleaned.replace(filler, QStringLiteral(" "));
    for (auto it = hanRun().globalMatch(cleaned); it.hasNext();) {
        const QString term = it.next().captured();
        if (term.size() < 7 && !stopPhrases().contains(term) && !stopGrams().contains(term))
            candidates.insert(term);
    }
    static const QRegularExpression time(text::u(
        "[0-9]{1,4}年|[0-9]{1,2}月(?:[0-9]{1,2}[日号])?|[0-9]{1,2}[点时](?:[0-9]{1,2}分?)?半?|周[一二三四五六日天]|星期[一二三四五六日天]|"
        "早上|上午|中午|下午|晚上|凌晨|今天|明天|后天|昨天|前天|周末|月底|月初"));
    for (auto it = time.globalMatch(question); it.hasNext();)
        candidates.insert(it.next().captured());
    for (const QString& word : text::uList({"不要", "先不", "只能", "必须", "务必", "一定要", "优先", "尽量", "不许", "禁止"})) {
        if (question.contains(word))
            candidates.insert(word);
    }
    return candidates;
}

QSet<QString> weakCandidateGrams(const QString& question)
{
    QSet<QString> grams;
    for (auto it = hanRun().globalMatch(question); it.hasNext();) {
        const QString run = it.next().captured();
        for (qsizetype i = 0; i + 1 < run.size(); ++i) {
            const QString gram = run.mid(i, 2);
            if (!stopGrams().contains(gram))
                grams.insert(gram);
        }
    }
    return grams;
}

std::optional<QString> retrievalSupplement(const QString& question, const QList<ConversationMessage>& messages,
                                           qint64 currentTurn, int windowSize)
{
    const QList<TurnBundle> older = turnsOutsideWindow(messages, currentTurn, windowSize);
    if (older.isEmpty())
        return std::nullopt;
    const QSet<QString> strong = strongCandidates(question);
    if (strong.isEmpty())
        return std::nullopt;
    const QSet<QString> weak = weakCandidateGrams(question);
    struct Scored {
        qint64 score = 0;
        TurnBundle bundle;
    };
    QList<Scored> scored;
    for (const TurnBundle& bundle : older) {
        QStringList texts;
        for (const ConversationMessage& message : bundle.messages)
            texts.append(message.text);
        const QString joined = texts.join(QLatin1Char('\n'));
        const auto hits = [&](const QSet<QString>& terms) {
            return std::count_if(terms.cbegin(), terms.cend(), [&](const QString& term) { return joined.contains(term); });
        };
        const qint64 strongHits = hits(strong);
        if (strongHits == 0)
            continue;
        scored.append(Scored{hits(weak) + 4 * strongHits, bundle});
    }
    if (scored.isEmpty())
        return std::nullopt;
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.bundle.turn < b.bundle.turn;
    });
    QStringList blocks;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, scored.size()); ++i)
        blocks.append(render({scored.at(i).bundle}, 200));
    return blocks.join(QLatin1Char('\n'));
}

} // namespace vesk::ConversationSessionSummary
