#pragma once

#include "core/conversation/conversation_draft_task.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_tool_registry.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesk {

class ChatActions;

class ConversationEngine;

// The dispatch review card of the active conversation: the drafts the assistant prepared, the tool
// of each agent draft, the pre-dispatch check of every agent draft whose tool is known, and the
// user's ticks of the high-risk actions, without which "确认派发" stays disabled. The hand-off
// packages are previewed when the drafts arrive or change, each with a new run id, and every
// change of the drafts discards the ticks. Rows are maps {id, title, detail, isAgent, assignee,
// menuTitle, card (the check's data, or empty for the summary)}. Main thread.
class ChatReviewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat screen owns its review card")
    Q_PROPERTY(bool hasReview READ hasReview NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QStringList targetNames READ targetNames NOTIFY changed)

public:
    ChatReviewModel(ConversationEngine& engine, std::function<QList<AgentTarget>()> targets, QObject* parent = nullptr);

    void setSession(std::optional<QUuid> sessionID);
    bool hasReview() const { return drafts_.has_value(); }
    QVariantList rows() const;
    // False while a previewed package has a high-risk action not ticked.
    bool canConfirm() const;
    QStringList targetNames() const;
    ConversationDispatchConfirmation confirmation() const;

    Q_INVOKABLE void toggleAcknowledgement(const QString& actionID);
    Q_INVOKABLE void setTarget(const QString& draftID, const QString& name);
    // Hands the drafts (all of them, in order) with the ticks and the previews' run ids on.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

signals:
    void changed();

private:
    void follow();
    void rebuildPreviews();

    ConversationEngine& engine_;
    ChatActions& actions_;
    std::function<QList<AgentTarget>()> targets_;
    std::optional<QUuid> session_;
    std::optional<QList<ConversationDraftTask>> drafts_;
    QHash<QUuid, AgentExecutionPackage> previews_;
    QSet<QString> acknowledgements_;
};

} // namespace vesk
