#pragma once

#include "core/config/api_failure.h"
#include "core/config/api_key_mode.h"

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

namespace vesk {

class SettingsStore;

// The choice of key for each model call, and the failures that change it: a user key the provider
// rejected is not used again while it stays the key in the settings, and a failure of the built-in
// gateway channel pauses that channel until resumeSharedAI(). The remembered failures live in memory
// only, so a restart resumes the channel and forgets a rejected key; any change of the settings'
// apiKey forgets the rejected key and its failure too.
//
// Main thread only; the settings store must outlive it. None of its operations throws; the calls
// into ModelGatewaySession::shared() are started as tasks of their own, never awaited.
class APIKeyResolver final : public QObject {
    Q_OBJECT

public:
    explicit APIKeyResolver(SettingsStore& settings, QObject* parent = nullptr);

    // The user key, trimmed, that the provider rejected; while it equals the trimmed apiKey, that
    // key is not used.
    std::optional<QString> rejectedUserKey() const { return rejectedUserKey_; }
    void setRejectedUserKey(const std::optional<QString>& value);
    // The failure with which that key was rejected; consulted only while rejectedUserKey matches.
    std::optional<APIFailure> rejectedUserKeyFailure() const { return rejectedUserKeyFailure_; }
    void setRejectedUserKeyFailure(const std::optional<APIFailure>& value);
    // A failure of the built-in channel that stops every call over it until resumeSharedAI().
    std::optional<APIFailure> sharedAIFailure() const { return sharedAIFailure_; }
    void setSharedAIFailure(const std::optional<APIFailure>& value);

    // The user's trimmed key unless it was rejected; else the gateway marker when a gateway is
    // configured and its channel is not paused; else nothing (mode unavailable).
    ResolvedAPIKey resolveAPIKey() const;
    // The key and channel, or the failure that says why no call can be made.
    std::variant<ResolvedAPIKey, APIFailure> resolveKeyOrFailure() const;
    // Records a failed model call made over `mode` with `usedKey` (the key the call carried) and
    // gives the failure back. A rejection marks the user's key only when `usedKey` is the current
    // trimmed key, so a late failure of an older key never blocks a new one; without `usedKey` the
    // call is taken to have used the current key.
    APIFailure noteAPIFailure(const APIFailure& failure, std::optional<APIKeyMode> mode = std::nullopt,
                              const std::optional<QString>& usedKey = std::nullopt);
    // Clears the pause of the built-in channel and the gateway's cooldown.
    void resumeSharedAI();

signals:
    void rejectedUserKeyChanged();
    void rejectedUserKeyFailureChanged();
    void sharedAIFailureChanged();

private:
    template <class T, class Signal>
    void assign(T& field, const T& value, Signal changed);

    SettingsStore& settings_;
    std::optional<QString> rejectedUserKey_;
    std::optional<APIFailure> rejectedUserKeyFailure_;
    std::optional<APIFailure> sharedAIFailure_;
};

} // namespace vesk
