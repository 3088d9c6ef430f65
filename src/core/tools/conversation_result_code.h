#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The closed vocabulary of per-item outcome codes of tool results, plus `unknown` for any other
// text. Items keep the raw string; this is the typed view. The strings are a stored format.
class ConversationResultCode {
public:
    enum class Case {
        added,
        alreadyScheduled,
        sourceGone,
        unscheduled,
        alreadyUnscheduled,
        updated,
        conflict,
        created,
        failed,
        deleted,
        completed,
        alreadyDone,
        ignored,
        alreadyIgnored,
        notPending,
        notSuggestion,
        ignoreConflict,
        undone,
        undoConflict,
        undoFailed,
        nothingToUndo,
        reviewCancelled,
        noReview,
        found,
        awaitingReview,
        notFound,
        memoryUpdated,
        memoryUnchanged,
        memoryRejected,
        memoryBlocked,
        relationshipUpdated,
        relationshipUnchanged,
        relationshipRejected,
        skillPatched,
        skillPatchConflict,
        skillPatchRejected,
        unknown,
    };

    ConversationResultCode(Case value) // NOLINT: named codes convert implicitly
        : case_(value)
    {
    }
    // An unknown code carrying `text`, even when the text is a named code's raw string.
    static ConversationResultCode unknown(const QString& text);
    // Never fails: a named case for its exact raw string, `unknown` for every other text.
    static ConversationResultCode fromRaw(const QString& raw);

    Case value() const { return case_; }
    QString rawValue() const;
    std::optional<QString> ledgerWord() const;
    bool countsAsWrite() const;
    // The fifteen codes with a ledger word, in the order the outcome ledger prints them.
    static const QList<ConversationResultCode>& ledgerOrder();

    bool operator==(const ConversationResultCode& other) const
    {
        return case_ == other.case_ && (case_ != Case::unknown || unknownText_ == other.unknownText_);
    }

private:
    Case case_;
    QString unknownText_;
};

size_t qHash(const ConversationResultCode& code, size_t seed = 0);

} // namespace vesk
