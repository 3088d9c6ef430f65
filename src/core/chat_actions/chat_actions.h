#pragma once

#include <QObject>

#include <memory>

namespace vesk {

class ChatDispatchReview;
class ChatScheduling;
class ChatTaskEdits;
class LocalReplyPath;
class ConversationEngine;

// The chat's task actions over one engine: the local reply path, dispatch review and
// confirmation, scheduling and edits. A child of the engine, so the engine owns it and it outlives every turn the engine's
// queue runs; it installs the engine's hooks into this layer (the local turn path, the
// confirmation of a dispatch the user's words instructed). Main thread only.
class ChatActions final : public QObject {
    Q_OBJECT
public:
    // The engine's actions, made and hooked in on the first call.
    static ChatActions& attach(ConversationEngine& engine);
    // The engine's actions; null before attach().
    static ChatActions* of(const ConversationEngine& engine);
    ~ChatActions() override;

    ChatDispatchReview& dispatchReview() const { return *dispatchReview_; }
    ChatScheduling& scheduling() const { return *scheduling_; }
    ChatTaskEdits& edits() const { return *edits_; }
    LocalReplyPath& localReplies() const { return *local_; }

private:
    explicit ChatActions(ConversationEngine& engine);

    std::unique_ptr<ChatDispatchReview> dispatchReview_;
    std::unique_ptr<ChatScheduling> scheduling_;
    std::unique_ptr<ChatTaskEdits> edits_;
    std::unique_ptr<LocalReplyPath> local_;
};

} // namespace vesk
