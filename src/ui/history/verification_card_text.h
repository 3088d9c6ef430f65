#pragma once

#include "core/execution/dispatch_verification.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vesk {

class AgentExecutionRun;

// The texts of the dispatch verification card that are derived rather than stored. Pure, any thread.
namespace VerificationCardText {

// The run's stored verification, or for a run stored before verifications were kept one built
// from its prompt: the first non-blank line not starting with "#" as headline and deliverable.
DispatchVerification verification(const AgentExecutionRun& run);
// "未估算（外部工具自行规划节奏）", "约 45 分钟" or "约 1 小时 30 分".
QString estimateText(const std::optional<qint64>& minutes);
// "随正文一起发出（你本机的资料）：「来源」1200 字、…"; nothing without any count.
std::optional<QString> attachedContextLine(const std::optional<DispatchAttachedContext>& context);
// The prompt's length in user-perceived characters, as the card's badge shows it: "1234 字".
QString promptLengthText(const QString& prompt);

// Everything the verification card draws, for the QML card: the texts above, the high-risk actions
// (id, title, sentence, evidence, acknowledged) and the prompt with its submission line.
// `acknowledgements` are the ticks on record; absent means none were recorded (an older run), and
// the card then says so instead of showing empty boxes as refused ticks.
QVariantMap cardData(const DispatchVerification& verification, const QString& fullPrompt,
                     const std::optional<QStringList>& acknowledgements);

} // namespace VerificationCardText
} // namespace vesk
