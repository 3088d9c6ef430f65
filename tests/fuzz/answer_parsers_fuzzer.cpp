// The parsers of the vision model's answers: whole reply bodies, answer texts in prose and code
// fences, stream events and the identity judge's verdicts. What they may throw is DecodeError or
// VLMError; anything else, or a crash, is a finding.
#include "core/base/json.h"
#include "core/config/vlm_error.h"
#include "core/vision/task_identity_judge.h"
#include "core/vision/vlm_answer_parser.h"
#include "fuzz/fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vesk;

namespace {

template <class Parse>
void tolerated(Parse parse)
{
    try {
        parse();
    } catch (const DecodeError&) {
    } catch (const VLMError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes);

    // The input as a whole reply body, and as the answer text inside one.
    tolerated([&] { VLMAnswerParser::parseResponse(bytes); });
    const QByteArray wrapped = QJsonDocument(QJsonObject{
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("message"), QJsonObject{{QStringLiteral("content"), text}}}}}}}).toJson();
    for (const QByteArray& body : {bytes, wrapped}) {
        tolerated([&] { VLMAnswerParser::parseTaskGroupRefinementResponse(body); });
        tolerated([&] { VLMAnswerParser::parseStorylineResponse(body); });
        tolerated([&] { VLMAnswerParser::parseGoalsResponse(body); });
        tolerated([&] { VLMAnswerParser::parseSessionSynthesis(body); });
    }
    VLMAnswerParser::parseAnalysisResponse(text);  // never fails
    VLMAnswerParser::extractJSON(text);
    TaskIdentityJudge::parseJudgeResponse(text, 3);

    // The input as one stream event.
    const QJsonDocument event = QJsonDocument::fromJson(bytes);
    if (event.isObject()) {
        VLMAnswerParser::extractDeltaContent(event.object());
        VLMAnswerParser::extractUsage(event.object());
        for (const QJsonValue& value : event.object())
            VLMAnswerParser::toInt(value);
    }
    return 0;
}
