#include "core/execution/agent_execution_result.h"

#include "core/base/text_units.h"
#include "core/base/json_tree.h"
#include "core/execution/run_json_reader.h"
#include "core/identity/record_json.h"

#include <QRegularExpression>
#include <QSet>

namespace vesk {

namespace {

const QString maskText = QStringLiteral("[敏感信息已隐藏]");
const QString noResult = QStringLiteral("没有可用结果");

using text::u;
using text::uList;

const QList<QRegularExpression>& resultMaskRules()
{
    static const QList<QRegularExpression> rules = [] {
        const auto unicode = QRegularExpression::UseUnicodePropertiesOption;
        const auto caseless = unicode | QRegularExpression::CaseInsensitiveOption;
        return QList<QRegularExpression>{
            QRegularExpression(QStringLiteral("(?:api[_ -]?key|access[_ -]?token|authorization|password)\\s*[:=]\\s*"
                                              "[^,;\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]+"),
                               caseless),
            QRegularExpression(QStringLiteral("bearer\\s+[A-Za-z0-9._~+/-]+"), caseless),
            QRegularExpression(QStringLiteral("\\bsk-[A-Za-z0-9_-]{8,}\\b"), unicode),
        };
    }();
    return rules;
}

QString stripChars(const QString& text, const QString& chars)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && chars.contains(text.at(from)))
        ++from;
    while (to > from && chars.contains(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

const QString receiptDecorations = QStringLiteral("`*- >");

bool isReceiptLine(const QString& line)
{
    const QString d = stripChars(line.trimmed(), receiptDecorations);
    return d.startsWith(u("【Vesk 回执】")) || d.startsWith(u("【回执】"))
           || (d.startsWith(u("【")) && d.contains(u("回执】")) && d.contains(u("task=")));
}

bool isSkippable(const QString& line)
{
    return line.trimmed().isEmpty() || isReceiptLine(line);
}

struct Handback {
    std::optional<QString> result;
    std::optional<QString> deliverable;
    std::optional<QString> incomplete;
};

struct Bounds {
    qsizetype startBegin = 0;
    qsizetype startEnd = 0;
    qsizetype endBegin = 0;
};

std::optional<Bounds> findHandbackBounds(const QString& text)
{
    qsizetype start = -1;
    qsizetype startLength = 0;
    for (const QString& marker : AgentExecutionResult::handbackStartMarkers) {
        const qsizetype at = text.lastIndexOf(marker);
        if (at > start) {
            start = at;
            startLength = marker.size();
        }
    }
    if (start < 0)
        return std::nullopt;
    const qsizetype after = start + startLength;
    qsizetype end = -1;
    for (const QString& marker : AgentExecutionResult::handbackEndMarkers) {
        const qsizetype at = text.indexOf(marker, after);
        if (at >= 0 && (end < 0 || at < end))
            end = at;
    }
    if (end < 0)
        return std::nullopt;
    return Bounds{start, after, end};
}

std::optional<QString> fieldValue(const QString& line, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (!line.startsWith(key))
            continue;
        qsizetype i = key.size();
        while (i < line.size() && (line.at(i) == QLatin1Char(':') || line.at(i) == QChar(0xFF1A) || line.at(i) == QLatin1Char(' ')))
            ++i;
        const QString value = line.mid(i).trimmed();
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<Handback> handbackBlock(const QString& text)
{
    static const QStringList resultKeys = uList({"完成结果", "执行结果", "结果"});
    static const QStringList deliverableKeys = uList({"产物", "交付物", "修改文件", "输出", "产出", "生成文件"});
    static const QStringList incompleteKeys = uList({"未完成阻塞", "未完成", "阻塞", "遗留"});
    static const QString decorations = u("*- ·>");
    const auto bounds = findHandbackBounds(text);
    if (!bounds)
        return std::nullopt;
    Handback block;
    for (const QString& raw : text::splitAtLineBreaks(text.mid(bounds->startEnd, bounds->endBegin - bounds->startEnd))) {
        const QString line = stripChars(raw.trimmed(), decorations);
        if (line.isEmpty())
            continue;
        if (auto value = fieldValue(line, resultKeys))
            block.result = value;
        else if (auto value = fieldValue(line, deliverableKeys))
            block.deliverable = value;
        else if (auto value = fieldValue(line, incompleteKeys))
            block.incomplete = value;
    }
    if (!block.result && !block.deliverable && !block.incomplete)
        return std::nullopt;
    return block;
}

bool isNoneValue(const QString& text)
{
    static const QStringList none = uList({"", "无", "暂无", "没有", "无。", "none", "n/a", "na", "0", "-", "—"});
    return none.contains(text.trimmed().toLower());
}

bool isActualIncompleteLine(const QString& line)
{
    const QString lower = line.toLower();
    const bool open = lower.contains(u("未完成")) || lower.contains(u("待确认")) || lower.contains(u("blocked"));
    const bool failure = lower.contains(u("失败"));
    if (!open && !failure)
        return false;
    if (lower.contains(u("无阻塞")) || lower.contains(u("无未完成")) || lower.contains(u("无待确认")))
        return false;
    static const QRegularExpression saysNone(
        u("(?i)(未完成|待确认|阻塞|遗留|交接)[^:：]*[:：]\\s*(无|暂无|none|0)([。.，,\\s]|$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (saysNone.isValid() && saysNone.match(line).hasMatch())
        return false;
    if (open)
        return true;
    static const QStringList noFailure = uList({"假失败", "无失败", "0 失败", "0失败", "失败 0", "失败: 0", "失败：0", "不报失败", "未发现失败"});
    for (const QString& phrase : noFailure) {
        if (lower.contains(phrase))
            return false;
    }
    return true;
}

QString summaryOf(const std::optional<Handback>& block, const QStringList& answerLines,
                  const std::optional<QString>& error)
{
    static const QStringList labelOnly =
        uList({"完成结果", "完成结果：", "完成结果:", "执行结果", "执行结果：", "执行结果:"});
    if (block && block->result)
        return *block->result;
    for (const QString& line : answerLines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || isReceiptLine(line))
            continue;
        const QString bare = stripChars(line, receiptDecorations);
        const QString lower = bare.toLower();
        if (bare.isEmpty() || lower.startsWith(u("task:")) || lower.startsWith(u("task=")) || lower.startsWith(u("run:"))
            || lower.startsWith(u("run=")) || labelOnly.contains(bare))
            continue;
        return line;
    }
    for (const QString& line : answerLines) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            return line;
    }
    return error.value_or(noResult);
}

QStringList changedFilesOf(const QString& body)
{
    static const QRegularExpression path(
        QStringLiteral("(?:^|\\s)([A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)+\\.[A-Za-z0-9]+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList files;
    if (!path.isValid())
        return files;
    QSet<QString> seen;  // a long answer names thousands of paths
    for (auto it = path.globalMatch(body); it.hasNext();) {
        const QString file = it.next().captured(1);
        if (!seen.contains(file)) {
            seen.insert(file);
            files.append(file);
        }
    }
    return files;
}

QStringList redactAll(const QStringList& list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QString& item : list)
        out.append(AgentExecutionResult::redact(item));
    return out;
}

} // namespace

const QString AgentExecutionResult::handbackStartMarker = QStringLiteral("〔Vesk 回填〕");
const QString AgentExecutionResult::handbackEndMarker = QStringLiteral("〔/Vesk 回填〕");
const QStringList AgentExecutionResult::handbackStartMarkers =
    uList({"〔Vesk 回填〕", "{Vesk 回填}", "[Vesk 回填]", "【Vesk 回填】", "(Vesk 回填)", "｛Vesk 回填｝"});
const QStringList AgentExecutionResult::handbackEndMarkers =
    uList({"〔/Vesk 回填〕", "{/Vesk 回填}", "[/Vesk 回填]", "【/Vesk 回填】", "(/Vesk 回填)", "｛/Vesk 回填｝"});

QJsonObject AgentExecutionResult::toJson() const
{
    QJsonObject object{{QStringLiteral("finalResponse"), finalResponse},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("changedFiles"), recordjson::toArray(changedFiles)},
                       {QStringLiteral("tests"), recordjson::toArray(tests)},
                       {QStringLiteral("incompleteItems"), recordjson::toArray(incompleteItems)}};
    json::insertIfPresent(object, QStringLiteral("deliverable"), deliverable);
    json::insertIfPresent(object, QStringLiteral("error"), error);
    return object;
}

AgentExecutionResult AgentExecutionResult::fromJson(const QJsonObject& object)
{
    return runjson::result(jsontree::compactText(object));
}

QString AgentExecutionResult::redact(const QString& text)
{
    QString out = text;
    for (const QRegularExpression& rule : resultMaskRules()) {
        if (rule.isValid())
            out.replace(rule, maskText);
    }
    return out;
}

AgentExecutionResult AgentExecutionResult::redacted() const
{
    AgentExecutionResult copy;
    copy.finalResponse = redact(finalResponse);
    copy.summary = redact(summary);
    copy.changedFiles = redactAll(changedFiles);
    copy.tests = redactAll(tests);
    copy.incompleteItems = redactAll(incompleteItems);
    if (deliverable)
        copy.deliverable = redact(*deliverable);
    if (error)
        copy.error = redact(*error);
    return copy;
}

AgentExecutionResult AgentExecutionResult::fromAssistantText(const QString& text, const std::optional<QString>& error)
{
    const QString masked = redact(text.trimmed());
    const QStringList lines = text::splitAtLineBreaks(masked);
    qsizetype first = 0;
    while (first < lines.size() && isSkippable(lines.at(first)))
        ++first;
    const QString body = first < lines.size() ? lines.mid(first).join(QLatin1Char('\n')).trimmed() : masked;

    QStringList answerLines;
    for (const QString& line : text::splitAtLineBreaks(body))
        answerLines.append(line.trimmed());

    AgentExecutionResult result;
    result.finalResponse = body;
    if (error)
        result.error = redact(*error);
    const std::optional<Handback> block = handbackBlock(body);
    result.summary = summaryOf(block, answerLines, result.error);
    result.changedFiles = changedFilesOf(body);
    for (const QString& line : answerLines) {
        const QString lower = line.toLower();
        if (lower.contains(u("test")) || lower.contains(u("测试")) || lower.contains(u("swift build")))
            result.tests.append(line);
        if (result.tests.size() == 20)
            break;
    }
    if (!block) {
        for (const QString& line : answerLines) {
            if (isActualIncompleteLine(line))
                result.incompleteItems.append(line);
            if (result.incompleteItems.size() == 20)
                break;
        }
    } else {
        result.deliverable = block->deliverable;
        if (block->incomplete && !isNoneValue(*block->incomplete))
            result.incompleteItems = {*block->incomplete};
    }
    return result;
}

QString AgentExecutionResult::effectiveDeliverable() const
{
    if (deliverable && !deliverable->trimmed().isEmpty())
        return deliverable->trimmed();
    if (!changedFiles.isEmpty())
        return changedFiles.join(QStringLiteral("、"));
    if (auto fromBlock = extractHandbackDeliverable(finalResponse))
        return *fromBlock;
    return QStringLiteral("无");
}

std::optional<QString> AgentExecutionResult::extractHandbackDeliverable(const QString& text)
{
    const auto block = handbackBlock(text);
    return block ? block->deliverable : std::nullopt;
}

QString AgentExecutionResult::cleanAssistantDialogue(const QString& text)
{
    const auto bounds = findHandbackBounds(text);
    if (!bounds)
        return text.trimmed();
    const QString before = text.left(bounds->startBegin).trimmed();
    qsizetype endLength = 0;
    for (const QString& marker : handbackEndMarkers) {
        if (QStringView(text).mid(bounds->endBegin).startsWith(marker)) {
            endLength = marker.size();
            break;
        }
    }
    const QString after = text.mid(bounds->endBegin + endLength).trimmed();
    if (before.isEmpty())
        return after;
    if (after.isEmpty())
        return before;
    return before + QStringLiteral("\n\n") + after;
}

} // namespace vesk
