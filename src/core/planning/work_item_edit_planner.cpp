#include "core/planning/work_item_edit_planner.h"

#include "core/config/vesk_date_formatters.h"

#include <cmath>

namespace vesk {

namespace {

template <class... Ts>
struct EditFieldVisitor : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
EditFieldVisitor(Ts...) -> EditFieldVisitor<Ts...>;

QString isoForm(const QDateTime& date)
{
    return VeskCoreDateFormatters::isoString(date);
}

} // namespace

namespace WorkItemEditPlanner {

std::optional<QString> staleFact(const QList<ConversationEditField>& fields, const QString& title,
                                 const std::optional<QString>& detail, const std::optional<QDateTime>& scheduledAt,
                                 const std::optional<ConversationEditExpectation>& expected)
{
    if (!expected)
        return std::nullopt;
    for (const ConversationEditField& field : fields) {
        std::optional<QString> fact = std::visit(
            EditFieldVisitor{
                [&](const ConversationEditField::Title&) -> std::optional<QString> {
                    if (expected->title && *expected->title != title)
                        return QStringLiteral("读取后标题已被改为「") + title + QStringLiteral("」（读取时为「") + *expected->title
                               + QStringLiteral("」），本次没有覆盖");
                    return std::nullopt;
                },
                [&](const ConversationEditField::Detail&) -> std::optional<QString> {
                    if (expected->detail.value_or(QString()) != detail.value_or(QString()))
                        return QStringLiteral("读取后说明已被改为「") + detail.value_or(QString()) + QStringLiteral("」，本次没有覆盖");
                    return std::nullopt;
                },
                [&](const ConversationEditField::ScheduledAt&) -> std::optional<QString> {
                    if (expected->scheduledAt && scheduledAt
                        && std::abs(expected->scheduledAt->msecsTo(*scheduledAt)) >= 1000)
                        return QStringLiteral("读取后时间已被改为「") + isoForm(*scheduledAt) + QStringLiteral("」，本次没有覆盖");
                    return std::nullopt;
                },
                [](const auto&) -> std::optional<QString> { return std::nullopt; },
            },
            field.value);
        if (fact)
            return fact;
    }
    return std::nullopt;
}

Outcome plan(const QList<ConversationEditField>& fields, const Current& current, bool allowOverwriteUserEdits,
             const std::optional<ConversationEditExpectation>& expected,
             const std::function<bool(const QDateTime&)>& dayIsInWindow, const QTimeZone& /*timeZone*/)
{
    if (auto fact = staleFact(fields, current.title, current.detail, current.scheduledDate, expected))
        return Conflict{*fact};

    Applied applied{current.title, current.detail, current.scheduledDate, current.contentIsUserEdited,
                    current.timeIsUserSpecified, false};
    const bool timeMayBeSet = allowOverwriteUserEdits || !current.timeIsUserSpecified;
    const bool contentProtected = !allowOverwriteUserEdits && current.contentIsUserEdited;
    bool contentTouched = false;
    bool timeTouched = false;

    for (const ConversationEditField& field : fields) {
        std::optional<Outcome> end = std::visit(
            EditFieldVisitor{
                [&](const ConversationEditField::Title& t) -> std::optional<Outcome> {
                    if (contentProtected && t.text != current.title)
                        return Conflict{QStringLiteral("标题已被手动修改为「") + current.title + QStringLiteral("」")};
                    if (t.text != applied.title) {
                        applied.title = t.text;
                        applied.changed = true;
                    }
                    contentTouched = true;
                    return std::nullopt;
                },
                [&](const ConversationEditField::Detail& d) -> std::optional<Outcome> {
                    if (contentProtected && d.text != current.detail.value_or(QString()))
                        return Conflict{QStringLiteral("说明已被手动修改为「") + current.detail.value_or(QString())
                                        + QStringLiteral("」")};
                    const std::optional<QString> value = d.text.isEmpty() ? std::nullopt : std::optional<QString>(d.text);
                    if (value != applied.detail) {
                        applied.detail = value;
                        applied.changed = true;
                    }
                    contentTouched = true;
                    return std::nullopt;
                },
                [&](const ConversationEditField::ScheduledAt& s) -> std::optional<Outcome> {
                    if (!timeMayBeSet && s.date != current.scheduledDate)
                        return Conflict{QStringLiteral("时间已被手动修改为「") + isoForm(current.scheduledDate) + QStringLiteral("」")};
                    if (!dayIsInWindow(s.date))
                        return Failed{QStringLiteral("目标日期不在可安排范围内")};
                    if (s.date != applied.scheduledDate) {
                        applied.scheduledDate = s.date;
                        applied.changed = true;
                    }
                    timeTouched = true;
                    return std::nullopt;
                },
                [](const auto&) -> std::optional<Outcome> {
                    return Failed{QStringLiteral("日程任务还没有执行目标的记录位置，可在派发核对时选择")};
                },
            },
            field.value);
        if (end)
            return *end;
    }
    if (contentTouched)
        applied.contentIsUserEdited = true;
    if (timeTouched)
        applied.timeIsUserSpecified = true;
    return applied;
}

} // namespace WorkItemEditPlanner

namespace WorkItemActionRules {

QDateTime draftTargetDay(const std::optional<QDateTime>& scheduledAt, const QDateTime& anchor)
{
    return scheduledAt.value_or(anchor);
}

bool shouldPreserveTime(const std::optional<QDateTime>& scheduledAt, const QDateTime& targetDay, const QTimeZone& timeZone)
{
    return scheduledAt && scheduledAt->toTimeZone(timeZone).date() == targetDay.toTimeZone(timeZone).date();
}

} // namespace WorkItemActionRules

} // namespace vesk
