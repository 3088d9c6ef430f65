#include "core/identity/task_identity_rules.h"

#include "core/identity/action_text_rules.h"

#include <array>

namespace vesk {

namespace {

// As SuggestionDuplicateRules::isDifferent, and neither key contains the other: '周报' and '周报初稿' do not differ.
bool deliverableDiffers(const std::optional<QString>& x, const std::optional<QString>& y)
{
    if (!x || !y)
        return false;
    const QString keyX = ActionTextRules::dedupKey(*x);
    const QString keyY = ActionTextRules::dedupKey(*y);
    return !keyX.isEmpty() && !keyY.isEmpty() && keyX != keyY && !keyX.contains(keyY) && !keyY.contains(keyX);
}

struct CycleRow {
    const char* name;
    std::array<const char*, 3> aliases; // nullptr ends the list
};

constexpr std::array<CycleRow, 6> cycleTable = {{
    {"daily", {"每日", "每天", "daily"}},
    {"weekly", {"每周", "每星期", "weekly"}},
    {"biweekly", {"每两周", "每双周", "biweekly"}},
    {"monthly", {"每月", "monthly", nullptr}},
    {"quarterly", {"每季度", "quarterly", nullptr}},
    {"yearly", {"每年", "yearly", nullptr}},
}};

TaskIdentityRules::Assessment conflictAssessment(TaskIdentityRules::Conflict conflict, std::set<TaskIdentityRules::Signal> signalSet,
                                                 const char* reason)
{
    return {TaskIdentityRules::Verdict::different, conflict, std::move(signalSet), QString::fromUtf8(reason)};
}

} // namespace

std::set<QString> TaskIdentityRules::cycles(const QString& title)
{
    // Converted once: every pairwise assessment asks for the cycles of both titles.
    struct Row {
        QString name;
        QStringList aliases;
    };
    static const QList<Row> rows = [] {
        QList<Row> out;
        for (const auto& row : cycleTable) {
            Row converted{QString::fromLatin1(row.name), {}};
            for (const char* alias : row.aliases) {
                if (alias)
                    converted.aliases.append(QString::fromUtf8(alias));
            }
            out.append(converted);
        }
        return out;
    }();
    const QString lower = title.toLower();
    std::set<QString> out;
    for (const auto& row : rows) {
        for (const auto& alias : row.aliases) {
            if (lower.contains(alias)) {
                out.insert(row.name);
                break;
            }
        }
    }
    return out;
}

TaskIdentityRules::Assessment TaskIdentityRules::assess(const TaskIdentityFields& a, const TaskIdentityFields& b)
{
    std::set<Signal> signalSet;
    if (SuggestionDuplicateRules::isSameSourceTask(a.sourceTaskName, b.sourceTaskName))
        signalSet.insert(Signal::sharedSource);

    if (a.explicitNewInstance || b.explicitNewInstance)
        return conflictAssessment(Conflict::explicitNewInstance, signalSet, "明确要求新建独立一项");
    if (SuggestionDuplicateRules::isDifferent(a.projectID, b.projectID))
        return conflictAssessment(Conflict::project, signalSet, "项目不同");
    if (!a.accounts.isEmpty() && !b.accounts.isEmpty() && a.accounts != b.accounts)
        return conflictAssessment(Conflict::account, signalSet, "账号不同");
    if (!a.environments.isEmpty() && !b.environments.isEmpty() && a.environments != b.environments)
        return conflictAssessment(Conflict::environment, signalSet, "环境不同");
    if (SuggestionDuplicateRules::isDifferent(a.recipientName, b.recipientName))
        return conflictAssessment(Conflict::recipient, signalSet, "收件人不同");
    if (!a.instanceDates.isEmpty() && !b.instanceDates.isEmpty() && a.instanceDates != b.instanceDates)
        return conflictAssessment(Conflict::dateOrCycle, signalSet, "日期或周期实例不同");
    const auto cyclesA = cycles(a.title);
    const auto cyclesB = cycles(b.title);
    if (!cyclesA.empty() && !cyclesB.empty() && cyclesA != cyclesB)
        return conflictAssessment(Conflict::dateOrCycle, signalSet, "日期或周期实例不同");

    if (a.instanceDates.isEmpty() != b.instanceDates.isEmpty() || cyclesA.empty() != cyclesB.empty())
        signalSet.insert(Signal::oneSidedDateOrCycle);
    if (deliverableDiffers(a.deliverable, b.deliverable))
        signalSet.insert(Signal::deliverableDifference);

    const QString keyA = ActionTextRules::dedupKey(a.title);
    const QString keyB = ActionTextRules::dedupKey(b.title);
    if (keyA.isEmpty() || keyB.isEmpty())
        return {Verdict::needsSemantic, std::nullopt, signalSet, QString::fromUtf8("标题为空，依据不足")};
    if (keyA == keyB) {
        signalSet.insert(Signal::exactTitle);
        return {Verdict::same, std::nullopt, signalSet, QString::fromUtf8("通过硬冲突检查后标题归一化相同")};
    }
    const bool deliverableDifference = signalSet.contains(Signal::deliverableDifference);
    return {Verdict::needsSemantic, std::nullopt, signalSet,
            QString::fromUtf8(deliverableDifference ? "交付物不同，仅作为信号，需要语义判断" : "本地无硬冲突，需要语义判断")};
}

QString toRaw(TaskIdentityRules::Verdict verdict)
{
    switch (verdict) {
    case TaskIdentityRules::Verdict::same:
        return QStringLiteral("same");
    case TaskIdentityRules::Verdict::different:
        return QStringLiteral("different");
    case TaskIdentityRules::Verdict::needsSemantic:
        return QStringLiteral("needsSemantic");
    }
    return {};
}

QString toRaw(TaskIdentityRules::Conflict conflict)
{
    switch (conflict) {
    case TaskIdentityRules::Conflict::explicitNewInstance:
        return QStringLiteral("explicitNewInstance");
    case TaskIdentityRules::Conflict::project:
        return QStringLiteral("project");
    case TaskIdentityRules::Conflict::account:
        return QStringLiteral("account");
    case TaskIdentityRules::Conflict::environment:
        return QStringLiteral("environment");
    case TaskIdentityRules::Conflict::recipient:
        return QStringLiteral("recipient");
    case TaskIdentityRules::Conflict::dateOrCycle:
        return QStringLiteral("dateOrCycle");
    }
    return {};
}

QString toRaw(TaskIdentityRules::Signal signal)
{
    switch (signal) {
    case TaskIdentityRules::Signal::exactTitle:
        return QStringLiteral("exactTitle");
    case TaskIdentityRules::Signal::deliverableDifference:
        return QStringLiteral("deliverableDifference");
    case TaskIdentityRules::Signal::sharedSource:
        return QStringLiteral("sharedSource");
    case TaskIdentityRules::Signal::oneSidedDateOrCycle:
        return QStringLiteral("oneSidedDateOrCycle");
    }
    return {};
}

} // namespace vesk
