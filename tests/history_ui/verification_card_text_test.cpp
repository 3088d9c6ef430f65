#include "core/config/vesk_language.h"
#include "core/execution/agent_execution_run.h"
#include "core/execution/dispatch_verification.h"
#include "ui/history/verification_card_text.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace VerificationCardText;

AgentExecutionRun runWithPrompt(const QString& prompt, std::optional<DispatchVerification> stored = std::nullopt)
{
    AgentExecutionPackage package;
    package.taskID = QStringLiteral("task-7");
    package.runID = QStringLiteral("RUN");
    package.setRenderedPrompt(prompt);
    package.verification = std::move(stored);
    return AgentExecutionRun(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"), QStringLiteral("task-7"),
                             AgentTarget::qoder, std::nullopt, std::nullopt, package,
                             QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
}

TEST(VerificationCardTextTest, OldRunsGetAVerificationFromTheirPrompt)
{
    const struct {
        const char* prompt;
        const char* headline;
    } cases[] = {
        {"# 任务\n\n整理周报\n第二行", "整理周报"},
        {"# 标题\n \t \n## 小节\n", "task-7"},            // only headings and blanks: the task id
        {"   # 缩进的井号算正文\n正文", "   # 缩进的井号算正文"},  // raw first character, untrimmed
        {"\u3000\n正文", "\u3000"},                        // only spaces and tabs make a line blank
    };
    for (const auto& c : cases) {
        const DispatchVerification v = verification(runWithPrompt(QString::fromUtf8(c.prompt)));
        EXPECT_EQ(v.headline, QString::fromUtf8(c.headline)) << c.prompt;
        EXPECT_EQ(v.deliverable, v.headline);
        EXPECT_EQ(v.riskLevel, DispatchRiskLevel::medium);
        EXPECT_EQ(v.riskLine, QStringLiteral("这条是旧记录，没有留存结构化核对快照；下面是当时发出去的正文原文。"));
        EXPECT_EQ(v.runID, QStringLiteral("RUN"));
        EXPECT_TRUE(v.steps.isEmpty() && v.acceptanceCriteria.isEmpty() && v.highRiskActions.isEmpty());
        EXPECT_FALSE(v.estimatedMinutes || v.attachedContext);
    }
    DispatchVerification stored;
    stored.taskID = QStringLiteral("task-7");
    stored.headline = QStringLiteral("存下的核对");
    EXPECT_EQ(verification(runWithPrompt(QStringLiteral("正文"), stored)), stored);
}

TEST(VerificationCardTextTest, EstimateAttachedContextAndPromptLength)
{
    const struct {
        std::optional<qint64> minutes;
        const char* text;
    } estimates[] = {{std::nullopt, "未估算（外部工具自行规划节奏）"}, {0, "未估算（外部工具自行规划节奏）"},
                     {-5, "未估算（外部工具自行规划节奏）"},  {45, "约 45 分钟"}, {59, "约 59 分钟"},
                     {60, "约 1 小时 0 分"},                  {61, "约 1 小时 1 分"}, {120, "约 2 小时 0 分"}};
    for (const auto& c : estimates)
        EXPECT_EQ(estimateText(c.minutes), QString::fromUtf8(c.text)) << c.minutes.value_or(-99);

    EXPECT_EQ(attachedContextLine(std::nullopt), std::nullopt);
    EXPECT_EQ(attachedContextLine(DispatchAttachedContext{}), std::nullopt);
    EXPECT_EQ(attachedContextLine(DispatchAttachedContext{std::nullopt, 0, std::nullopt}),
              QStringLiteral("随正文一起发出（你本机的资料）：「已确认事实」0 字"));
    EXPECT_EQ(attachedContextLine(DispatchAttachedContext{1200, std::nullopt, 80}),
              QStringLiteral("随正文一起发出（你本机的资料）：「来源」1200 字、「已有进展」80 字"));

    EXPECT_EQ(promptLengthText(QStringLiteral("ab👍🏽e\u0301")), QStringLiteral("4 字"));
}

// The risk line is stored in Chinese with the run; the card shows it in the running language.
TEST(VerificationCardTextTest, TheStoredRiskLineIsShownInTheRunningLanguage)
{
    DispatchVerification v;
    v.riskLine = DispatchRiskClassifier::lowRiskLine;
    EXPECT_EQ(cardData(v, QString(), std::nullopt).value(QStringLiteral("riskLine")).toString(), DispatchRiskClassifier::lowRiskLine);
    VeskLanguage::setCurrent(VeskLanguage::en);
    for (const QString& line : {DispatchRiskClassifier::lowRiskLine, DispatchRiskClassifier::highRiskLine}) {
        v.riskLine = line;
        const QString shown = cardData(v, QString(), std::nullopt).value(QStringLiteral("riskLine")).toString();
        EXPECT_NE(shown, line);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Reads")) || shown.startsWith(QStringLiteral("Has"))) << shown.toStdString();
    }
    // So are the high-risk items' titles and acknowledgement sentences; the evidence is the task's own text.
    v.highRiskActions = {{HighRiskAction::Kind::deletion, QStringLiteral("删除旧分支")}};
    const QVariantMap action = cardData(v, QString(), std::nullopt).value(QStringLiteral("highRiskActions")).toList().value(0).toMap();
    EXPECT_EQ(action.value(QStringLiteral("title")).toString(), QStringLiteral("Deleting data"));
    EXPECT_TRUE(action.value(QStringLiteral("sentence")).toString().startsWith(QStringLiteral("I confirm")));
    EXPECT_EQ(action.value(QStringLiteral("evidence")).toString(), QStringLiteral("删除旧分支"));
    VeskLanguage::setCurrent(VeskLanguage::zhHans);
}

} // namespace
} // namespace vesk
