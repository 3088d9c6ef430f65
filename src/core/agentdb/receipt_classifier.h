#pragma once

#include <QString>

#include <optional>

namespace vesk {

// An assistant message recognised as an execution receipt by its first line.
struct VeskReceiptInfo {
    enum class Kind { completed, running, staged, attention };
    Kind kind = Kind::completed;
    std::optional<QString> targetAgent;
    std::optional<QString> taskTitle;
    bool operator==(const VeskReceiptInfo&) const = default;

    // "completed", "running", "staged", "attention".
    static QString toRaw(Kind kind);
    // "执行回执 · 已完成", "派发状态 · 执行中", "派发状态 · 已填入", "执行回执 · 需留意", in the
    // chosen language.
    static QString header(Kind kind);
};

// Recognises the receipts the dispatch and result texts (execution_result_event_text.cpp) write
// into a conversation, which are stored in Chinese whatever the language, from the first
// non-empty line alone: a tool's report ("X 报告「…」…"), a problem ("X 执行「…」", "X 在等你：「…」"),
// a running hand-off ("「…」已在 X 执行中") and a staged one ("已填入", "请核对后按回车"). Pure, any thread.
namespace VeskReceiptClassifier {
std::optional<VeskReceiptInfo> classify(const QString& text);
// The text between the first "「" and the next "」"; none when either is missing or it is empty.
std::optional<QString> extractFirstBracketTitle(const QString& text);
} // namespace VeskReceiptClassifier

} // namespace vesk
