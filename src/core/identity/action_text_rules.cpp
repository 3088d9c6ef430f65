#include "core/identity/action_text_rules.h"

#include "core/base/text_units.h"

#include <QStringList>

#include <array>

namespace vesk {

namespace textclass {

bool isWhitespace(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isPunctuation(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

bool isSymbol(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

} // namespace textclass

namespace {

// The text without the code points for which `drop` holds.
template <class Drop>
QString without(const QString& text, Drop drop)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = text.at(i);
        char32_t codePoint = unit.unicode();
        qsizetype width = 1;
        if (unit.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, text.at(i + 1));
            width = 2;
        }
        if (!drop(codePoint))
            out.append(text.constData() + i, width);
        i += width - 1;
    }
    return out;
}

bool anyIn(const QString& text, const auto& words)
{
    for (const auto* word : words) {
        if (text.contains(QString::fromUtf8(word)))
            return true;
    }
    return false;
}

constexpr std::array developmentSignals = {"修复", "重构", "编译", "构建", "打包", "发版", "签名",
                                           "证书", "公证", "回归", "用例", "bug",  "issue", "合并",
                                           "分支", "代码", "崩溃", "报错", "复现", "更新说明", "反馈邮件"};
constexpr std::array navigationVerbs = {"打开", "查看", "使用", "通过", "回到", "切回",
                                        "切换到", "启动", "点击", "进入", "前往"};
constexpr std::array productPrefixes = {"在vesk", "用vesk", "借助vesk", "利用vesk", "到vesk", "从vesk"};
constexpr std::array verbsAfterVesk = {"查看", "记录", "添加", "检查", "确认", "整理", "标记", "归档",
                                       "复盘", "回顾", "总结", "编辑", "创建", "新建", "设置", "开启",
                                       "启用", "停用", "关闭", "点击", "选择", "加入", "筛选", "导出",
                                       "生成", "保存", "勾选", "同步", "恢复"};
constexpr std::array assistantOutputs = {"vesk的建议", "vesk的待办", "vesk的洞察", "vesk中的建议",
                                         "vesk里的建议", "vesk的时间线", "vesk的报告"};
constexpr std::array templatePhrases = {"基于录制中观察到的", "根据录制中观察到的", "基于本次录制",
                                        "根据本次录制内容", "系统自动生成"};

} // namespace

QString ActionTextRules::dedupKey(const QString& title)
{
    const QString key = without(title.toLower(), [](char32_t c) {
        return textclass::isWhitespace(c) || textclass::isPunctuation(c) || textclass::isSymbol(c);
    });
    return key.normalized(QString::NormalizationForm_C);
}

QString ActionTextRules::normalizeForMatching(const QString& text)
{
    return without(text.toLower(), [](char32_t c) { return textclass::isWhitespace(c); });
}

bool ActionTextRules::isSelfReferentialAction(const QString& text)
{
    const QString m = normalizeForMatching(text);
    const QString product = QStringLiteral("vesk");
    if (!m.contains(product))
        return false;
    if (anyIn(m, developmentSignals))
        return false;
    for (const auto* verb : navigationVerbs) {
        if (m.contains(QString::fromUtf8(verb) + product))
            return true;
    }
    for (const auto* prefix : productPrefixes) {
        if (m.contains(QString::fromUtf8(prefix)) && anyIn(m, verbsAfterVesk))
            return true;
    }
    return anyIn(m, assistantOutputs);
}

bool ActionTextRules::isTemplateDetail(const QString& detail)
{
    const QString m = normalizeForMatching(detail);
    if (m.isEmpty())
        return false;
    if (anyIn(m, templatePhrases))
        return true;
    if (m.startsWith(QStringLiteral("来源")))
        return text::graphemeCount(m) < 25;
    return false;
}

bool ActionTextRules::hasDecisionContext(const std::optional<QString>& detail, const std::optional<QString>& deliverable)
{
    if (!detail)
        return false;
    const QString trimmedDetail = text::trimmed(*detail);
    if (trimmedDetail.isEmpty() || !deliverable)
        return false;
    const QString trimmedDeliverable = text::trimmed(*deliverable);
    if (trimmedDeliverable.isEmpty())
        return false;
    if (isTemplateDetail(trimmedDetail))
        return false;
    return text::graphemeCount(trimmedDetail) > 5 && text::graphemeCount(trimmedDeliverable) > 3;
}

bool ActionTextRules::isUnusableTitle(const QString& title)
{
    const QString t = text::trimmed(title);
    if (t.isEmpty())
        return true;
    if (t.startsWith(QLatin1Char('{')) || t.startsWith(QLatin1Char('[')))
        return true;
    if (t.contains(QStringLiteral("\"taskName\"")) || t.contains(QStringLiteral("\"currentStep\"")))
        return true;
    if (text::graphemeCount(t) <= 4)
        return true;
    const QString core = without(t, [](char32_t c) { return textclass::isPunctuation(c) || textclass::isWhitespace(c); });
    return core.toUcs4().size() < 5;
}

bool SuggestionDuplicateRules::isSameTitle(const QString& a, const QString& b)
{
    const QString keyA = ActionTextRules::dedupKey(a);
    if (keyA.isEmpty())
        return false;
    const QString keyB = ActionTextRules::dedupKey(b);
    return !keyB.isEmpty() && keyA == keyB;
}

bool SuggestionDuplicateRules::isSameSourceTask(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a && b && isSameTitle(*a, *b);
}

bool SuggestionDuplicateRules::isDifferent(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return false;
    const QString keyA = ActionTextRules::dedupKey(*a);
    const QString keyB = ActionTextRules::dedupKey(*b);
    return !keyA.isEmpty() && !keyB.isEmpty() && keyA != keyB;
}

QString ActionSuggestionTextRules::dedupKey(const QString& title) const
{
    return ActionTextRules::dedupKey(title);
}

bool ActionSuggestionTextRules::isSelfReferentialAction(const QString& text) const
{
    return ActionTextRules::isSelfReferentialAction(text);
}

bool ActionSuggestionTextRules::isTemplateDetail(const QString& detail) const
{
    return ActionTextRules::isTemplateDetail(detail);
}

bool ActionSuggestionTextRules::hasDecisionContext(const std::optional<QString>& detail,
                                                   const std::optional<QString>& deliverable) const
{
    return ActionTextRules::hasDecisionContext(detail, deliverable);
}

bool ActionSuggestionTextRules::isUnusableTitle(const QString& title) const
{
    return ActionTextRules::isUnusableTitle(title);
}

} // namespace vesk
