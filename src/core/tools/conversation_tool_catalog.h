#pragma once

#include "core/tools/conversation_json.h"
#include "core/tools/conversation_tool_call.h"
#include "core/tools/conversation_tool_descriptor.h"
#include "core/tools/conversation_tool_result.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// The fourteen task tools as the model reads them (names, Chinese purposes and parameter schemas,
// which are part of the product's behaviour), and the two checks every host makes before a call
// acts. Pure; any thread.
class ConversationToolCatalog {
public:
    ConversationToolCatalog() = delete;

    using AvailabilityRule = std::function<ConversationToolAvailability(const QString& name)>;

    // The fourteen descriptors in catalog order, each with what `availability` answers for its name
    // (asked once per name, in that order). Unavailable tools are listed too, with their reason.
    static QList<ConversationToolDescriptor> descriptors(const AvailabilityRule& availability);

    static ConversationToolDescriptor readExecutionResultDescriptor(const ConversationToolAvailability& availability);
    static ConversationToolDescriptor ignoreSuggestionsDescriptor(const ConversationToolAvailability& availability);
    static ConversationToolDescriptor deleteTasksDescriptor(const ConversationToolAvailability& availability);
    static ConversationToolDescriptor completeTasksDescriptor(const ConversationToolAvailability& availability);
    // The history search tool, offered by the history search host rather than the task tools.
    static ConversationToolDescriptor searchHistoryDescriptor(const ConversationToolAvailability& availability);
    // The long-term memory tool, offered by the memory host rather than the task tools.
    static ConversationToolDescriptor memoryDescriptor(const ConversationToolAvailability& availability);
    // The relationship tools, offered by the relationship host: a read of people, projects and
    // their relations, and an all-or-nothing batch of changes to them.
    static ConversationToolDescriptor queryRelationshipsDescriptor(const ConversationToolAvailability& availability);
    static ConversationToolDescriptor updateRelationshipsDescriptor(const ConversationToolAvailability& availability);

    // The four ways to name a set of tasks ("refs", "resultSetID", "messageID", "useSelection"),
    // merged into the properties of the tools that act on task sets.
    static const ConversationJSON::Object& scopeProperties();

    // Whether the call may run at all against `descriptors` (the first descriptor of its name
    // decides): an unknown tool, a model call of a tool only the user may confirm, and an
    // unavailable tool are refused with a failed result; nothing when it may run.
    static std::optional<ConversationToolResult> preflight(const ConversationToolCall& call,
                                                           const QList<ConversationToolDescriptor>& descriptors);
    // The top-level required keys and enumerated values of the tool's schema: a failed result
    // naming the missing keys first, then the invalid values in key order; nothing when they hold,
    // when the tool is unknown, or when the arguments are neither an object nor null. The same call
    // and descriptors always give the same text.
    static std::optional<ConversationToolResult> argumentFailure(const ConversationToolCall& call,
                                                                 const QList<ConversationToolDescriptor>& descriptors);
};

} // namespace vesk
