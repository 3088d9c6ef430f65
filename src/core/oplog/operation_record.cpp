#include "core/oplog/operation_record.h"

#include "core/base/enum_names.h"
#include "core/config/l10n.h"

namespace vesk {

namespace {

constexpr const char* operationKindRawNames[] = {
    "schedule", "adopt",        "unschedule",  "edit",           "create",         "ignore", "delete",
    "complete", "memory",       "relationship", "skill_patch",   "skill_rollback", "undo",
};

const char* const operationKindDisplayNames[] = {
    "排期", "采纳", "撤回待排期", "修改", "新建", "忽略", "删除",
    "完成", "记忆更新", "关系库更新", "修补技能", "回滚技能", "撤销",
};

// The same names as the English undo summary reads them ("Undid the scheduling “…”").
const char* const operationKindEnglishNames[] = {
    "scheduling", "adoption", "move back to unscheduled", "edit", "creation", "ignoring", "deletion",
    "completion", "memory update", "relationship update", "skill patch", "skill rollback", "undo",
};

constexpr const char* operationSourceRawNames[] = {"user", "model", "auto"};

} // namespace

OperationKind::OperationKind(const QString& rawValue)
    : case_(enums::fromRawName<Case>(operationKindRawNames, rawValue).value_or(Case::unknown))
    , raw_(rawValue)
{
}

OperationKind::OperationKind(Case known)
    : case_(known)
    , raw_(known == Case::unknown ? QString() : enums::rawName(operationKindRawNames, known))
{
}

QString OperationKind::displayName() const
{
    if (case_ == Case::unknown)
        return raw_;
    const int index = static_cast<int>(case_);
    return P(QString::fromUtf8(operationKindDisplayNames[index]), QString::fromLatin1(operationKindEnglishNames[index]));
}

QString toRaw(OperationSource source)
{
    return enums::rawName(operationSourceRawNames, source);
}

std::optional<OperationSource> operationSourceFromRaw(const QString& raw)
{
    return enums::fromRawName<OperationSource>(operationSourceRawNames, raw);
}

} // namespace vesk
