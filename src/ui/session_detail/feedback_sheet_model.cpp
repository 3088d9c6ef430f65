#include "ui/session_detail/feedback_sheet_model.h"

#include "core/base/background.h"
#include "core/base/clock.h"
#include "core/config/l10n.h"
#include "core/sessions/frame_feedback.h"
#include "core/sessions/session_store.h"

#include <QPointer>

namespace vesk {

using namespace std::chrono_literals;

FeedbackSheetModel::FeedbackSheetModel(SessionStore& sessions, Clock& clock, int frameIndex, QObject* parent)
    : QObject(parent)
    , sessions_(sessions)
    , clock_(clock)
    , frameIndex_(frameIndex)
{
}

FeedbackSheetModel::~FeedbackSheetModel()
{
    stop_.request_stop();
}

QStringList FeedbackSheetModel::issues() const
{
    QStringList raw;
    for (const FeedbackIssue issue : allFeedbackIssues()) {
        if (issues_.contains(toRaw(issue)))
            raw.append(toRaw(issue));
    }
    return raw;
}

void FeedbackSheetModel::setComment(const QString& comment)
{
    if (comment == comment_)
        return;
    comment_ = comment;
    emit changed();
}

void FeedbackSheetModel::toggleIssue(const QString& rawIssue)
{
    if (!feedbackIssueFromRaw(rawIssue))
        return;
    if (!issues_.remove(rawIssue))
        issues_.insert(rawIssue);
    emit changed();
}

bool FeedbackSheetModel::submit()
{
    if (!canSubmit())
        return false;
    QList<FeedbackIssue> kinds;
    for (const QString& raw : issues())
        kinds.append(*feedbackIssueFromRaw(raw));
    // The note is kept exactly as typed; only an empty one is left out.
    const bool stored = sessions_.submitFeedback(frameIndex_, false, kinds,
                                                 comment_.isEmpty() ? std::nullopt : std::optional<QString>(comment_));
    if (!stored) {
        error_ = L10n::string(QStringLiteral("反馈未能保存，请重试。"));
        emit changed();
        return false;
    }
    error_.clear();
    submitted_ = true;
    emit changed();
    startDetached(
        [](QPointer<FeedbackSheetModel> self, Clock* clock, std::stop_token stop) -> QCoro::Task<void> {
            co_await clock->sleep(600ms, stop);
            if (self)
                emit self->closeRequested();
        }(this, &clock_, stop_.get_token()),
        QStringLiteral("FeedbackSheet"));
    return true;
}

} // namespace vesk
