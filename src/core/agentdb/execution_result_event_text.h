#pragma once

#include "core/tools/execution_result_records.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

namespace vesk {

// The Chinese chat texts that announce an external run's result, and the excerpt of the outside
// tool's own reply. Pure functions; the texts are written in Chinese (the receipt reader reads
// their first line) and shown through composedKeys(). Lengths and cuts count user-perceived
// characters.
namespace ExecutionResultEventText {

inline constexpr int inlineOriginalLineLimit = 6;
inline constexpr int inlineOriginalCharacterLimit = 400;

struct Excerpt {
    QStringList kept;
    bool omitted = false;
    bool operator==(const Excerpt&) const = default;
};

// The non-blank trimmed lines of `text` that fit within the limits; a line that does not fit is
// cut with "…" when at least 24 characters remain (or it is the first line), else left out.
Excerpt excerptLines(const QString& text, int lineLimit, int characterLimit);
// The receipt of an automatic completion; without an item, its first line alone.
QString autoCompleteReceipt(const QString& title, const QString& targetName,
                            const std::optional<ConversationExecutionResultItem>& item);
// The message when the tool reported completion but Vesk could not complete the task.
QString autoCompleteFailed(const ConversationExecutionResultItem& item, const QString& reason);
// The message about a failed, cancelled, waiting or other result state.
QString proactive(const ConversationExecutionResultItem& item, ExecutionResultState state);
// A task-library failure reason in words for the user.
QString userFacingReason(const QString& reason);
// The sentences above as keys of the string table (%@ and %lld where the values go), one line
// each: a stored receipt stays in Chinese (its first line is read back), and its lines are shown
// in the running language through L10n::fromComposed with these.
const QStringList& composedKeys();

} // namespace ExecutionResultEventText

// Fixed texts that label outside text as untrusted.
namespace ExternalContentNotice {
QString historyPrefix(); // ends with a line feed
QString screenRecordLabel();
QString screenRecordRule();
} // namespace ExternalContentNotice

// The per-turn flag that screen content entered the turn; shared by reference between the engine
// and the turn's tool hosts. Once set it stays set. Safe from any thread.
class UntrustedContentTaint {
public:
    void markScreenContent() { saw_.store(true); }
    bool sawScreenContent() const { return saw_.load(); }

private:
    std::atomic<bool> saw_{false};
};

} // namespace vesk
