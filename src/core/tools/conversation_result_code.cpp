#include "core/tools/conversation_result_code.h"

namespace vesk {

namespace {

struct CodeInfo {
    const char* raw;
    const char* ledgerWord; // nullptr: none
    bool write;
};

// Indexed by ConversationResultCode::Case, unknown excluded.
const CodeInfo codeInfo[] = {
    {"added", "加入日程", true},
    {"already_scheduled", "已在日程", false},
    {"source_gone", nullptr, false},
    {"unscheduled", "转入待排期", true},
    {"already_unscheduled", "已在待排期", false},
    {"updated", "修改", true},
    {"conflict", "冲突未改", false},
    {"created", "新建", true},
    {"failed", "失败", false},
    {"deleted", "删除", true},
    {"completed", "标为完成", true},
    {"already_done", nullptr, false},
    {"ignored", "忽略", true},
    {"already_ignored", nullptr, false},
    {"not_pending", nullptr, false},
    {"not_suggestion", nullptr, false},
    {"ignore_conflict", "忽略冲突未改", false},
    {"undone", "撤销", true},
    {"undo_conflict", "撤销冲突未改", false},
    {"undo_failed", nullptr, false},
    {"nothing_to_undo", nullptr, false},
    {"review_cancelled", "取消核对", true},
    {"no_review", nullptr, false},
    {"found", nullptr, false},
    {"awaiting_review", nullptr, false},
    {"not_found", nullptr, false},
    {"memory_updated", nullptr, false},
    {"memory_unchanged", nullptr, false},
    {"memory_rejected", nullptr, false},
    {"memory_blocked", nullptr, false},
    {"relationship_updated", nullptr, false},
    {"relationship_unchanged", nullptr, false},
    {"relationship_rejected", nullptr, false},
    {"skill_patched", nullptr, false},
    {"skill_patch_conflict", nullptr, false},
    {"skill_patch_rejected", nullptr, false},
};

static_assert(std::size(codeInfo) == static_cast<size_t>(ConversationResultCode::Case::unknown));

} // namespace

ConversationResultCode ConversationResultCode::unknown(const QString& text)
{
    ConversationResultCode code(Case::unknown);
    code.unknownText_ = text;
    return code;
}

ConversationResultCode ConversationResultCode::fromRaw(const QString& raw)
{
    for (size_t i = 0; i < std::size(codeInfo); ++i) {
        if (raw == QLatin1String(codeInfo[i].raw))
            return ConversationResultCode(static_cast<Case>(i));
    }
    return unknown(raw);
}

QString ConversationResultCode::rawValue() const
{
    if (case_ == Case::unknown)
        return unknownText_;
    return QString::fromLatin1(codeInfo[static_cast<size_t>(case_)].raw);
}

std::optional<QString> ConversationResultCode::ledgerWord() const
{
    if (case_ == Case::unknown || !codeInfo[static_cast<size_t>(case_)].ledgerWord)
        return std::nullopt;
    return QString::fromUtf8(codeInfo[static_cast<size_t>(case_)].ledgerWord);
}

bool ConversationResultCode::countsAsWrite() const
{
    return case_ != Case::unknown && codeInfo[static_cast<size_t>(case_)].write;
}

const QList<ConversationResultCode>& ConversationResultCode::ledgerOrder()
{
    static const QList<ConversationResultCode> order{
        Case::added,     Case::alreadyScheduled, Case::unscheduled,    Case::alreadyUnscheduled,
        Case::updated,   Case::created,          Case::reviewCancelled, Case::deleted,
        Case::completed, Case::undone,           Case::undoConflict,   Case::ignored,
        Case::ignoreConflict, Case::conflict,    Case::failed,
    };
    return order;
}

size_t qHash(const ConversationResultCode& code, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(code.value()), code.rawValue());
}

} // namespace vesk
