#pragma once

#include "core/tools/conversation_json.h"

#include <QString>

#include <optional>

namespace vesk {

// Whether a tool can run now, and why not.
struct ConversationToolAvailability {
    bool isAvailable = true;
    QString unavailableReason;

    static ConversationToolAvailability available() { return {}; }
    static ConversationToolAvailability unavailable(const QString& reason) { return {false, reason}; }
    std::optional<QString> reason() const
    {
        return isAvailable ? std::nullopt : std::optional<QString>(unavailableReason);
    }
    bool operator==(const ConversationToolAvailability& other) const
    {
        return isAvailable == other.isAvailable && (isAvailable || unavailableReason == other.unavailableReason);
    }
};

// One tool as a host offers it: the model sees the name, the purpose and the parameter schema.
struct ConversationToolDescriptor {
    enum class Completion { immediate, deferred };

    QString name;
    QString purpose;
    ConversationJSON parameters; // the JSON schema of the arguments
    Completion completion = Completion::immediate;
    bool modelCallable = true;
    ConversationToolAvailability availability;

    static QString toRaw(Completion completion);
    static std::optional<Completion> completionFromRaw(const QString& raw);

    bool operator==(const ConversationToolDescriptor&) const = default;
};

} // namespace vesk
