#pragma once

#include "core/conversation/conversation_model_message.h"
#include "core/conversation/conversation_model_reply.h"
#include "core/tools/conversation_tool_descriptor.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace vesk {

// Which finished turns trigger a background review: every fifth turn of a session, once.
struct MemoryReviewCadence {
    static constexpr qint64 interval = 5;
    static constexpr int minimumIntervalMinutes = 10;
    static constexpr qint64 minimumIntervalSeconds = 600; // between review batches of one session

    QSet<QString> fired; // "<session UUID>#<turn>"

    // The range of the last five turns when `turn` triggers a review; none otherwise.
    std::optional<std::pair<qint64, qint64>> turnFinished(const QUuid& session, qint64 turn);

    bool operator==(const MemoryReviewCadence&) const = default;
};

// What the engine keeps about reviews for its whole life; nothing of it is stored. Main thread.
struct MemoryReviewState {
    using Provider = std::function<QCoro::Task<ConversationModelReply>(QList<ConversationModelMessage>,
                                                                       QList<ConversationToolDescriptor>)>;

    MemoryReviewCadence cadence;
    QHash<QUuid, QDateTime> lastStarted;
    std::optional<QCoro::Task<>> tail; // the latest scheduled batch; the next one waits for it
    QSet<QString> reviewedRecognition;
    Provider provider;                 // none until the application installs one
    int finished = 0;

    // Whether a batch of the session may start now: not when the session's last batch started
    // less than ten minutes ago (the batch is then dropped, not postponed); otherwise the start is
    // recorded and the answer is yes.
    bool startBatch(const QUuid& session, const QDateTime& now);
};

} // namespace vesk
