#include "core/agentdb/receipt_classifier.h"

#include "core/config/l10n.h"

#include <QStringList>

namespace vesk {

QString VeskReceiptInfo::toRaw(Kind kind)
{
    switch (kind) {
    case Kind::completed: return QStringLiteral("completed");
    case Kind::running: return QStringLiteral("running");
    case Kind::staged: return QStringLiteral("staged");
    case Kind::attention: break;
    }
    return QStringLiteral("attention");
}

QString VeskReceiptInfo::header(Kind kind)
{
    switch (kind) {
    case Kind::completed: return L10n::string(QStringLiteral("执行回执 · 已完成"));
    case Kind::running: return L10n::string(QStringLiteral("派发状态 · 执行中"));
    case Kind::staged: return L10n::string(QStringLiteral("派发状态 · 已填入"));
    case Kind::attention: break;
    }
    return L10n::string(QStringLiteral("执行回执 · 需留意"));
}

namespace VeskReceiptClassifier {

namespace {

// Trimmed of white space other than line breaks.
QString trimSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto space = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (start < end && space(text.at(start)))
        ++start;
    while (end > start && space(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// "<agent><marker><title>」…": the parts, when the marker is followed by a closing bracket.
struct Bracketed {
    std::optional<QString> agent;
    std::optional<QString> title;
    QString rest; // after the closing bracket
};
std::optional<Bracketed> bracketed(const QString& line, const QString& marker)
{
    const qsizetype at = line.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const qsizetype titleStart = at + marker.size();
    const qsizetype close = line.indexOf(QStringLiteral("」"), titleStart);
    if (close < 0)
        return std::nullopt;
    return Bracketed{nonEmpty(trimSpaces(line.left(at))), nonEmpty(line.mid(titleStart, close - titleStart)), line.mid(close + 1)};
}

} // namespace

std::optional<QString> extractFirstBracketTitle(const QString& text)
{
    const qsizetype open = text.indexOf(QStringLiteral("「"));
    if (open < 0)
        return std::nullopt;
    const qsizetype close = text.indexOf(QStringLiteral("」"), open + 1);
    if (close < 0)
        return std::nullopt;
    return nonEmpty(text.mid(open + 1, close - open - 1));
}

std::optional<VeskReceiptInfo> classify(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString line = pieces.first().trimmed();
    if (line.isEmpty())
        return std::nullopt;
    using Kind = VeskReceiptInfo::Kind;

    if (const std::optional<Bracketed> report = bracketed(line, QStringLiteral(" 报告「"))) {
        bool problem = false;
        for (const char* word : {"未完成", "失败", "取消", "没能"})
            problem = problem || report->rest.contains(QString::fromUtf8(word));
        return VeskReceiptInfo{problem ? Kind::attention : Kind::completed, report->agent, report->title};
    }
    for (const QString& marker : {QStringLiteral(" 执行「"), QStringLiteral(" 在等你：「")}) {
        if (const std::optional<Bracketed> issue = bracketed(line, marker))
            return VeskReceiptInfo{Kind::attention, issue->agent, issue->title};
    }
    const QString handed = QStringLiteral("」已在 ");
    const qsizetype handedAt = line.indexOf(handed);
    if (line.startsWith(QStringLiteral("「")) && handedAt >= 0) {
        const qsizetype agentStart = handedAt + handed.size();
        const qsizetype running = line.indexOf(QStringLiteral(" 执行中"), agentStart);
        if (running >= 0)
            return VeskReceiptInfo{Kind::running, nonEmpty(trimSpaces(line.mid(agentStart, running - agentStart))),
                                   nonEmpty(line.mid(1, handedAt - 1))};
    }
    if (line.contains(QStringLiteral("已填入")) || line.contains(QStringLiteral("请核对后按回车")))
        return VeskReceiptInfo{Kind::staged, std::nullopt, extractFirstBracketTitle(line)};
    return std::nullopt;
}

} // namespace VeskReceiptClassifier

} // namespace vesk
