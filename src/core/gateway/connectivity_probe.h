#pragma once

#include "core/base/clock.h"
#include "core/config/api_failure.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

#include <optional>

namespace vesk {

// The settings page's connection test: one minimal chat-completions request with the key the
// model calls would use, through the model transport (direct to the provider, or through the
// gateway for the gateway marker).
class ConnectivityProbe {
public:
    ConnectivityProbe() = delete;

    struct Outcome {
        bool ok = false;      // the reply had status 200
        QString summary;      // one line for the user
        QString detail;       // the technical line
        double elapsed = 0;   // seconds from the start to the reply or the error
        std::optional<APIFailure> failure;

        // A failed outcome showing the failure's message and detail.
        static Outcome fromFailure(const APIFailure& failure, double elapsed);
    };

    // Sends {"model": model, "messages": [{"role": "user", "content": "hi"}], "max_tokens": 1} to
    // the provider's chat-completions address with operation label "probe"; `timeout` is the
    // longest silence of the server before the test fails. `keyModeLabel` names where the key came
    // from in the success summary. An empty key sends nothing and gives the no-key failure. Never
    // throws; main thread.
    static QCoro::Task<Outcome> run(QString apiKey, QString model, QString keyModeLabel, Clock* clock = nullptr,
                                    std::chrono::milliseconds timeout = defaultTimeout);
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
};

} // namespace vesk
