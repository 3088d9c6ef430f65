#pragma once

#include "core/identity/action_dedup_ledger.h"
#include "core/vision/task_identity_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vesk {

// The suggestion body and the live-window merge that decides, once a minute, which synthesised
// suggestions are new, which restate a pending suggestion of the current recording, and which are
// dropped. Pure (select() only updates the ledger it is handed); any thread.
class IncrementalSuggestionMerge {
public:
    IncrementalSuggestionMerge() = delete;

    // The thirteen fields of a suggestion that can be compared, merged and written back.
    struct Content {
        QString title;
        QString actionType; // raw kind: "communication", "documentation", "action", "attention", "meeting"
        qint64 priority = 0;
        std::optional<QString> sourceTaskName;
        std::optional<QString> relatedApp;
        std::optional<QString> detail;
        std::optional<QString> deliverable;
        double confidence = 0;
        std::optional<QString> projectID;
        std::optional<QString> recipientName;
        std::optional<QString> recipientReason;
        std::optional<QStringList> acceptanceCriteria;
        std::optional<QStringList> confirmationNotes;

        // Texts by canonical equivalence, lists element by element, confidence as a double.
        bool operator==(const Content& other) const;

        // The identity facts of a suggestion under the given id and title (the content's own title
        // is not used): accounts, environments and dates from the text, both flags false.
        TaskIdentityFields identityFields(const QString& id, const QString& title) const;
    };

    struct Candidate {
        QString id;
        QString title;
        bool operator==(const Candidate&) const = default;
    };

    struct Existing {
        QString id;
        QString title;
        Content content;
        bool isPending = true;
    };

    struct Selection {
        QList<Candidate> toAppend;
        QList<std::pair<QString, Content>> toUpdate;      // (existing id, merged body)
        QList<std::pair<QString, QString>> absorbedInto; // (candidate id, existing id)
        bool operator==(const Selection&) const = default;
    };

    // For each candidate in order: an empty title key, an id already shown, or a key appended
    // earlier in this pass drops it; a key equal to the first existing item's key merges into that
    // item when it is pending (and drops it otherwise); a key the ledger still holds drops it; any
    // other candidate is appended and noted in the ledger as surfaced.
    static Selection select(const QList<std::pair<Candidate, Content>>& candidates, const QList<Existing>& existing,
                            ActionDedupLedger& ledger, const QDateTime& now);

    // The merged body of an older and a newer body of one suggestion: the old title, the new kind,
    // the smaller priority, the new optional texts where present, the longer detail and deliverable
    // (the old one on a tie), the larger confidence, and the new list entries before the old ones.
    static Content merge(const Content& old, const Content& newer);

    // The new entries then the old ones, each once (compared trimmed, kept as written); absent
    // when there is no entry at all.
    static std::optional<QStringList> unionLists(const std::optional<QStringList>& first,
                                                 const std::optional<QStringList>& second);

    // True when either counter grew.
    static bool hasFreshAnalysis(qint64 success, qint64 parsed, qint64 lastSuccess, qint64 lastParsed)
    {
        return success > lastSuccess || parsed > lastParsed;
    }
};

} // namespace vesk
