#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// The chat-completions client of the analysis side. It keeps a key slot (a user's provider key or
// ModelTransport::gatewayMarker) and a model identifier, and sends through ModelTransport under the
// operation label "vision" with the dispatch revision it was built in, so that its calls are
// refused once the signed-in gateway account changes. Immutable after construction; any thread.
class VLMClient {
public:
    // One entry of the session synthesis answer's "goalProgress" list: the model's judgement on one
    // focus sub-goal. JSON keys are the field names; absent optional fields are left out.
    struct GoalProgressUpdate {
        QString subGoalId;                // the sub-goal id the prompt showed in parentheses
        QString status;                   // "done" marks a finished sub-goal; else "inProgress"
        std::optional<QString> evidence;  // what was seen on screen
        std::optional<double> confidence; // 0 to 1, as the model gave it

        QJsonObject toJson() const;
        // Whole-record decoding: `subGoalId` and `status` required (DecodeError otherwise).
        static GoalProgressUpdate fromJson(const QJsonObject& object);
        bool operator==(const GoalProgressUpdate&) const = default;
    };

    // Never fails. Streams only when asked to and the key slot is not the gateway marker (the
    // gateway is always sent whole requests). Takes the gateway session's current request scope.
    VLMClient(QString apiKey, QString model, bool useStreaming);
    VLMClient(const VLMClient&) = delete;
    VLMClient& operator=(const VLMClient&) = delete;

    const QString& apiKey() const { return apiKey_; }
    const QString& modelIdentifier() const { return model_; }
    bool useStreaming() const { return useStreaming_; }
    // The dispatch revision at construction; the scope of every request of this client.
    qint64 gatewayScope() const { return gatewayScope_; }

private:
    const QString apiKey_;
    const QString model_;
    const qint64 gatewayScope_;
    const bool useStreaming_;
};

} // namespace vesk
