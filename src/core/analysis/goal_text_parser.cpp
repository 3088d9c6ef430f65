#include "core/analysis/goal_text_parser.h"

#include "core/base/background.h"
#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/config/vesk_date_formatters.h"

#include <QPointer>

namespace vesk {

GoalTextParser::GoalTextParser(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    Q_ASSERT(deps_.clock);
}

void GoalTextParser::setParsing(bool parsing)
{
    if (isParsingGoals_ == parsing)
        return;
    isParsingGoals_ = parsing;
    emit parsingChanged();
}

void GoalTextParser::parseGoalsFromText(const QString& text, std::function<void(std::optional<int>)> completion)
{
    const QString trimmedText = text::trimmed(text);
    if (trimmedText.isEmpty() || isParsingGoals_) {
        completion(std::nullopt);
        return;
    }
    if (deps_.refusedForKeyFailure && deps_.refusedForKeyFailure()) {
        completion(std::nullopt);
        return;
    }
    std::optional<VLMClientChoice> choice = deps_.createVLMClient ? deps_.createVLMClient() : std::nullopt;
    if (!choice || !choice->client) {
        if (deps_.showErrorToast)
            deps_.showErrorToast(QStringLiteral("未配置可用的 API Key，无法拆分目标"));
        completion(std::nullopt);
        return;
    }
    const QString referenceDate = VeskDateFormatters::string(deps_.clock->now().toLocalTime(), QStringLiteral("yyyy-MM-dd"));
    startDetached(runGoalParsing(std::shared_ptr<VLMClient>(std::move(choice->client)), trimmedText, referenceDate,
                                 std::move(completion)),
                  QStringLiteral("Vesk][GOALS"));
}

QCoro::Task<void> GoalTextParser::runGoalParsing(std::shared_ptr<VLMClient> client, QString text,
                                                 QString referenceDate,
                                                 std::function<void(std::optional<int>)> completion)
{
    QPointer<GoalTextParser> self(this);
    setParsing(true);
    QList<ParsedGoalEntry> entries;
    const ParsedGoalEntry whole{text, QString(), std::nullopt, {}};
    try {
        const QList<ParsedGoal> goals = co_await client->parseGoals(text, referenceDate);
        for (const ParsedGoal& goal : goals)
            entries.append({goal.text, goal.note.value_or(QString()), goal.deadline, goal.subGoals.value_or(QStringList())});
        if (entries.isEmpty())
            entries = {whole};
    } catch (const std::exception& error) {
        logLine(QStringLiteral("Vesk][GOALS"), QStringLiteral("拆分失败，降级为单条：") + QString::fromUtf8(error.what()));
        entries = {whole};
    } catch (...) {
        logLine(QStringLiteral("Vesk][GOALS"), QStringLiteral("拆分失败，降级为单条：未知错误"));
        entries = {whole};
    }
    if (!self) {
        completion(std::nullopt);
        co_return;
    }
    const int appended = deps_.appendParsedGoals ? deps_.appendParsedGoals(entries) : 0;
    completion(appended);
    setParsing(false);
}

} // namespace vesk
