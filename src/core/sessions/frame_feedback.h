#pragma once

#include "core/segmentation/feedback_adaptive_profile.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What the user said was wrong about a recorded frame; stored as its raw value.
enum class FeedbackIssue { wrongTask, wrongState, wrongTopic, wrongContacts, wrongContent };

// "wrong_task", "wrong_state", "wrong_topic", "wrong_contacts", "wrong_content".
QString toRaw(FeedbackIssue issue);
// Exactly one of the five raw values.
std::optional<FeedbackIssue> feedbackIssueFromRaw(const QString& raw);
// In the order the feedback sheet lists them.
const QList<FeedbackIssue>& allFeedbackIssues();

// One judgement of the user on one frame of a session.
struct FrameFeedback {
    // The frame index that stands for the session as a whole.
    static constexpr qint64 wholeSessionFrameIndex = -999;

    QString sessionId;
    qint64 frameIndex = 0;
    bool isCorrect = true;
    QList<FeedbackIssue> issues; // empty for a confirmation; order carries no meaning
    std::optional<QString> comment;
    QDateTime timestamp;

    bool operator==(const FrameFeedback&) const = default;

    // Every key but "comment" required; an unknown issue fails (DecodeError). ISO-8601 dates.
    static FrameFeedback fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// The feedback of one session, in submission order, at most one entry per frame index; stored as
// "feedback_<session id>.json" in the analysis folder.
struct SessionFeedback {
    QString sessionId;
    QList<FrameFeedback> feedbacks;

    bool operator==(const SessionFeedback&) const = default;

    // Both keys required; one entry that fails fails the whole (DecodeError).
    static SessionFeedback fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// The post-processing thresholds the feedback asks for: among the negative entries, a share of at
// least 0.3 naming a wrong task or 0.35 naming wrong content makes the five merge thresholds
// stricter; a share of at least 0.25 naming a wrong state raises the idle threshold to 70. No
// negative entry gives the defaults. Pure.
FeedbackAdaptiveProfile feedbackAdaptiveProfile(const QList<FrameFeedback>& feedbacks);

} // namespace vesk
