#include "core/sessions/frame_feedback.h"

#include "core/base/enum_names.h"
#include "core/base/json.h"
#include "core/identity/record_json.h"

namespace vesk {

namespace {

constexpr DateEncoding feedbackDates = DateEncoding::iso8601;
const char* const feedbackIssueNames[] = {"wrong_task", "wrong_state", "wrong_topic", "wrong_contacts", "wrong_content"};

} // namespace

QString toRaw(FeedbackIssue issue)
{
    return enums::rawName(feedbackIssueNames, issue);
}

const QList<FeedbackIssue>& allFeedbackIssues()
{
    static const QList<FeedbackIssue> issues{FeedbackIssue::wrongTask, FeedbackIssue::wrongState, FeedbackIssue::wrongTopic,
                                             FeedbackIssue::wrongContacts, FeedbackIssue::wrongContent};
    return issues;
}

std::optional<FeedbackIssue> feedbackIssueFromRaw(const QString& raw)
{
    return enums::fromRawName<FeedbackIssue>(feedbackIssueNames, raw);
}

FrameFeedback FrameFeedback::fromJson(const QJsonObject& object)
{
    FrameFeedback feedback;
    feedback.sessionId = recordjson::requiredString(object, QStringLiteral("sessionId"));
    feedback.frameIndex = recordjson::requiredInteger(object, QStringLiteral("frameIndex"));
    feedback.isCorrect = json::boolean(object, QStringLiteral("isCorrect")).required();
    for (const QString& raw : recordjson::requiredStringList(object, QStringLiteral("issues"))) {
        const auto issue = feedbackIssueFromRaw(raw);
        if (!issue)
            throw DecodeError("unknown feedback issue \"" + raw.toStdString() + "\"");
        feedback.issues.append(*issue);
    }
    feedback.comment = recordjson::optionalString(object, QStringLiteral("comment"));
    feedback.timestamp = recordjson::requiredDate(object, QStringLiteral("timestamp"), feedbackDates);
    return feedback;
}

QJsonObject FrameFeedback::toJson() const
{
    QJsonObject object;
    json::insertIfPresent(object, QStringLiteral("comment"), comment);
    object.insert(QStringLiteral("frameIndex"), double(frameIndex));
    object.insert(QStringLiteral("isCorrect"), isCorrect);
    QJsonArray raw;
    for (const FeedbackIssue issue : issues)
        raw.append(toRaw(issue));
    object.insert(QStringLiteral("issues"), raw);
    object.insert(QStringLiteral("sessionId"), sessionId);
    object.insert(QStringLiteral("timestamp"), dates::toJson(timestamp, feedbackDates));
    return object;
}

SessionFeedback SessionFeedback::fromJson(const QJsonObject& object)
{
    SessionFeedback feedback;
    feedback.sessionId = recordjson::requiredString(object, QStringLiteral("sessionId"));
    feedback.feedbacks = recordjson::decodeAll<FrameFeedback>(recordjson::requiredArray(object, QStringLiteral("feedbacks")),
                                                             QStringLiteral("feedbacks"), &FrameFeedback::fromJson);
    return feedback;
}

QJsonObject SessionFeedback::toJson() const
{
    return {{QStringLiteral("feedbacks"), recordjson::encodeAll(feedbacks, [](const FrameFeedback& f) { return f.toJson(); })},
            {QStringLiteral("sessionId"), sessionId}};
}

FeedbackAdaptiveProfile feedbackAdaptiveProfile(const QList<FrameFeedback>& feedbacks)
{
    qsizetype negatives = 0;
    qsizetype wrongTask = 0;
    qsizetype wrongState = 0;
    qsizetype wrongContent = 0;
    for (const FrameFeedback& feedback : feedbacks) {
        if (feedback.isCorrect)
            continue;
        ++negatives;
        wrongTask += feedback.issues.contains(FeedbackIssue::wrongTask) ? 1 : 0;
        wrongState += feedback.issues.contains(FeedbackIssue::wrongState) ? 1 : 0;
        wrongContent += feedback.issues.contains(FeedbackIssue::wrongContent) ? 1 : 0;
    }
    FeedbackAdaptiveProfile profile;
    if (negatives == 0)
        return profile;
    const auto share = [negatives](qsizetype count) { return double(count) / double(negatives); };
    if (share(wrongTask) >= 0.3 || share(wrongContent) >= 0.35) {
        profile.taskNameUnifySimilarity = 0.78;
        profile.shortSegmentMaxLength = 1;
        profile.shortSegmentTaskSimilarity = 0.72;
        profile.shortSegmentIntentSimilarity = 0.62;
        profile.shortSegmentGoalSimilarity = 0.58;
    }
    if (share(wrongState) >= 0.25)
        profile.idleConfidenceThreshold = 70;
    return profile;
}

} // namespace vesk
