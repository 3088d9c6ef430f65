#pragma once

#include "core/vision/task_group_summary.h"
#include "core/vision/vlm_analysis.h"
#include "core/vision/vlm_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

// Turns the vision model's chat-completions replies into the client's records. Models wrap their
// JSON in prose or code fences and slip on types, so every parser first finds the JSON in the
// answer text and then decodes it with the tolerance its record allows. Pure; any thread.
//
// Errors: a reply body that is not JSON throws DecodeError; a reply without an answer text, or an
// answer that fits no accepted form, throws VLMError parseError with the parser's message.
class VLMAnswerParser {
public:
    VLMAnswerParser() = delete;

    // choices[0].message.content of a whole reply body; VLMError parseError(`missingMessage`) when
    // the body has no such text.
    static QString answerContent(const QByteArray& data, const QString& missingMessage);
    // The JSON inside a model answer: a fenced block, else the widest object, else the widest array,
    // else the text unchanged.
    static QString extractJSON(const QString& text);
    // Integral or fractional (truncated) numbers within 64 bits, and strings of an optional sign
    // and decimal digits; anything else is no value.
    static std::optional<qint64> toInt(const QJsonValue& value);
    // The text delta of one stream event.
    static std::optional<QString> extractDeltaContent(const QJsonObject& event);
    // The event closes the answer: its first choice carries a finish reason ("stop", "length", ...).
    static bool hasFinishReason(const QJsonObject& event);
    // (prompt, completion, image) tokens of an object with a "usage" object; a count that is
    // missing, unreadable or negative is 0.
    static std::optional<std::tuple<qint64, qint64, qint64>> extractUsage(const QJsonObject& object);

    // Frame reply body to analysis: VLMError parseError "无法解析 API 响应结构" without an answer
    // text, DecodeError when the body is not JSON.
    static VLMAnalysis parseResponse(const QByteArray& data);
    // Never fails: strict decoding, then a repair of the usual slips, then a placeholder analysis.
    static VLMAnalysis parseAnalysisResponse(const QString& content);
    // The list answers: a bare array of records, or an object holding the array under its key
    // ("items", "storylines", "goals").
    static QList<TaskGroupSemanticDecision> parseTaskGroupRefinementResponse(const QByteArray& data);
    static QList<StorylineDraft> parseStorylineResponse(const QByteArray& data);
    static QList<ParsedGoal> parseGoalsResponse(const QByteArray& data);
    // Strict decoding first, then field by field; VLMError parseError when neither a narrative nor
    // a suggestion can be read.
    static SessionSynthesis parseSessionSynthesis(const QByteArray& data);
};

} // namespace vesk
