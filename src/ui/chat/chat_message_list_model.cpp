#include "ui/chat/chat_message_list_model.h"

#include "core/conversation/conversation_attachment.h"
#include "core/conversation/message_reveal_segments.h"
#include "core/agentdb/execution_result_event_text.h"
#include "core/engine/conversation_engine.h"
#include "core/toolhost/conversation_execution_result_reader.h"
#include "core/config/l10n.h"
#include "ui/chat/chat_text.h"
#include "core/agentdb/receipt_classifier.h"
#include "core/base/background.h"
#include "core/config/vesk_date_formatters.h"
#include "ui/kit/vesk_motion.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <cstdlib>

namespace vesk {

namespace {

QString stepState(TurnActivityStep::StepState state)
{
    switch (state) {
    case TurnActivityStep::StepState::running: return QStringLiteral("running");
    case TurnActivityStep::StepState::succeeded: return QStringLiteral("succeeded");
    case TurnActivityStep::StepState::failed: break;
    }
    return QStringLiteral("failed");
}

// A text attachment as its card shows it: cut to `limit` characters, saying so when it was cut.
QString attachmentPreview(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QLatin1Char('\n') + L10n::string(QStringLiteral("……（正文过长，仅显示部分；发送时全文已发给 Agent）"));
}

// The image's bytes as a URL the view's image element reads; empty without data (the card then
// says the image cannot be shown again).
QString imageSource(const ConversationAttachment& attachment)
{
    if (!attachment.imageData || attachment.imageData->isEmpty())
        return QString();
    const QString type = attachment.mimeType.value_or(QStringLiteral("image/jpeg"));
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(attachment.imageData->toBase64());
}

constexpr qsizetype collapsedPreviewLength = 300;
constexpr qsizetype expandedPreviewLength = 100000;
// Enough of a reply to tell it from the replies around it when its controls are read out.
constexpr int rowNameLength = 40;

} // namespace

QVariantList stepRows(const QList<TurnActivityStep>& steps)
{
    QVariantList rows;
    for (const TurnActivityStep& step : steps)
        rows.append(QVariantMap{{QStringLiteral("id"), step.id},
                                {QStringLiteral("title"), step.title},
                                {QStringLiteral("state"), stepState(step.state)},
                                {QStringLiteral("count"), step.count}});
    return rows;
}

ChatMessageListModel::ChatMessageListModel(ConversationEngine& engine, Clock& clock, QObject* parent)
    : QAbstractListModel(parent)
    , engine_(engine)
    , clock_(clock)
{
    connect(&engine_.sessionStore(), &ConversationSessionStore::sessionsChanged, this, &ChatMessageListModel::follow);
    connect(&engine_.journal(), &OperationJournal::revisionChanged, this, &ChatMessageListModel::refreshAnnotations);
    for (auto signal :
         {&LiveTurnProgress::completedTurnStepsByMessageIDChanged, &LiveTurnProgress::expandedCompletedTurnMessageIDsChanged})
        connect(&engine_.progress(), signal, this, &ChatMessageListModel::refreshAnnotations);
    connect(&engine_.sessionStore(), &ConversationSessionStore::unsavedMessageIDsChanged, this, [this] {
        if (!messages_.isEmpty())
            emit dataChanged(index(0), index(int(messages_.size() - 1)), {UnsavedRole});
    });
    revealTimer_.setInterval(16);
    connect(&revealTimer_, &QTimer::timeout, this, &ChatMessageListModel::advanceReveals);
}

std::optional<VeskReceiptInfo> ChatMessageListModel::receiptInfo(const ConversationMessage& message)
{
    if (message.role != ConversationMessage::Role::vesk || message.stopReason)
        return std::nullopt;
    return VeskReceiptClassifier::classify(message.text);
}

QString ChatMessageListModel::displayText(const ConversationMessage& message) const
{
    // Vesk's own lines (its receipts, kept in Chinese) read in the running language.
    if (message.role == ConversationMessage::Role::vesk)
        return ChatText::shownVeskText(receiptText(message));
    return message.text;
}

QString ChatMessageListModel::receiptText(const ConversationMessage& message) const
{
    if (!message.runID || !runLookup_ || message.text.contains(QLatin1Char('\n')))
        return message.text;
    const std::optional<VeskReceiptInfo> info = receiptInfo(message);
    if (!info || info->kind != VeskReceiptInfo::Kind::completed || !info->taskTitle || !info->targetAgent)
        return message.text;
    const std::optional<AgentExecutionRun> run = runLookup_(*message.runID);
    if (!run || !run->result()
        || (run->status() != AgentExecutionStatus::completed && run->status() != AgentExecutionStatus::verified))
        return message.text;
    const QString title = *info->taskTitle;
    const ConversationExecutionResultItem item =
        ConversationExecutionResultReader::item(*run, [title](const QString&) { return std::optional<QString>(title); });
    return ExecutionResultEventText::autoCompleteReceipt(title, *info->targetAgent, item);
}

void ChatMessageListModel::setSession(std::optional<QUuid> sessionID)
{
    if (sessionID == session_)
        return;
    beginResetModel();
    session_ = sessionID;
    messages_.clear();
    reveals_.clear();
    entering_.clear();
    revealTimer_.stop();
    if (session_) {
        if (const std::optional<ConversationSession> session = engine_.sessionStore().session(*session_))
            messages_ = session->messages;
    }
    for (const ConversationMessage& message : messages_)
        seen_.insert(message.id);
    endResetModel();
    emit countChanged();
}

void ChatMessageListModel::follow()
{
    if (!session_)
        return;
    const std::optional<ConversationSession> session = engine_.sessionStore().session(*session_);
    if (!session) {
        setSession(std::nullopt);
        return;
    }
    const QList<ConversationMessage>& now = session->messages;
    // The usual change: the stored messages stay and new ones follow them.
    const qsizetype kept = std::min(now.size(), messages_.size());
    bool prefix = now.size() >= messages_.size();
    for (qsizetype i = 0; prefix && i < kept; ++i)
        prefix = now.at(i).id == messages_.at(i).id;
    if (!prefix) {
        beginResetModel();
        messages_ = now;
        reveals_.clear();
        entering_.clear();
        endResetModel();
        for (const ConversationMessage& message : messages_)
            seen_.insert(message.id);
        emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < kept; ++i) {
        if (now.at(i) == messages_.at(i))
            continue;
        messages_[i] = now.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
    if (now.size() == messages_.size())
        return;
    beginInsertRows(QModelIndex(), int(messages_.size()), int(now.size() - 1));
    const qsizetype first = messages_.size();
    messages_.append(now.mid(first));
    endInsertRows();
    for (qsizetype i = first; i < messages_.size(); ++i)
        startRevealIfFresh(messages_.at(i));
    emit countChanged();
}

void ChatMessageListModel::startRevealIfFresh(const ConversationMessage& message)
{
    const bool seen = seen_.contains(message.id);
    seen_.insert(message.id);
    const qint64 nowMs = clock_.now().toMSecsSinceEpoch();
    const bool fresh = !seen && std::llabs(nowMs - message.createdAt.toMSecsSinceEpoch()) < freshWindowMs;
    // With animations off on the desktop a new message is simply there, whole.
    if (!fresh || VeskMotion::reducesMotion())
        return;
    entering_.insert(message.id, nowMs);
    if (!revealTimer_.isActive())
        revealTimer_.start();
    const QString text = displayText(message);
    if (message.role != ConversationMessage::Role::vesk || text.size() < 3)
        return;
    Reveal reveal;
    reveal.offsets = MessageRevealSegments::utf16Offsets(text);
    if (reveal.offsets.size() < 2)
        return;
    reveal.startedAtMs = nowMs;
    reveal.index = 1;
    reveals_.insert(message.id, reveal);
}

void ChatMessageListModel::advanceReveals()
{
    const qint64 nowMs = clock_.now().toMSecsSinceEpoch();
    for (auto it = reveals_.begin(); it != reveals_.end();) {
        Reveal& reveal = *it;
        const qint64 count = reveal.offsets.size();
        const qint64 elapsed = std::max<qint64>(0, nowMs - reveal.startedAtMs);
        const qint64 target = std::min(count, std::max(elapsed / revealStepMs + 1, elapsed * count / revealTotalMs + 1));
        const QUuid id = it.key();
        const bool moved = target > reveal.index;
        if (moved)
            reveal.index = int(target);
        const bool done = reveal.index >= count;
        if (done)
            it = reveals_.erase(it);
        else
            ++it;
        if (moved || done)
            changed(id, {RevealedCountRole, RevealingRole});
    }
    for (auto it = entering_.begin(); it != entering_.end();) {
        if (nowMs - *it < entranceMs) {
            ++it;
            continue;
        }
        const QUuid id = it.key();
        it = entering_.erase(it);
        changed(id, {EnteringRole});
    }
    if (reveals_.isEmpty() && entering_.isEmpty())
        revealTimer_.stop();
}

void ChatMessageListModel::changed(const QUuid& id, const QList<int>& roles)
{
    for (qsizetype row = messages_.size() - 1; row >= 0; --row) {
        if (messages_.at(row).id == id) {
            emit dataChanged(index(int(row)), index(int(row)), roles);
            return;
        }
    }
}

void ChatMessageListModel::markCopied(const QUuid& messageID)
{
    if (!copied_.contains(messageID)) {
        copied_.insert(messageID);
        changed(messageID, {CopiedRole});
    }
    startDetached(clearCopied(messageID), QStringLiteral("ChatMessageList"));
}

QCoro::Task<void> ChatMessageListModel::clearCopied(QUuid id)
{
    QPointer<ChatMessageListModel> self(this);
    Clock& clock = clock_;
    try {
        co_await clock.sleep(copiedFor);
    } catch (const CancellationError&) {
        // An interrupted wait still ends the confirmation.
    }
    if (self && self->copied_.remove(id))
        self->changed(id, {CopiedRole});
}

void ChatMessageListModel::refreshAnnotations()
{
    if (!messages_.isEmpty())
        emit dataChanged(index(0), index(int(messages_.size() - 1)),
                         {UndoKindRole, UndoCountRole, UndoReasonRole, CompletedStepsRole, CompletedExpandedRole, HasFailedStepRole});
}

void ChatMessageListModel::setCompletedExpanded(const QString& messageID, bool expanded)
{
    const QUuid id = QUuid::fromString(messageID);
    if (!id.isNull())
        engine_.progress().setCompletedTurnStepsExpanded(expanded, id);
}

QString ChatMessageListModel::lastMessageID() const
{
    return messages_.isEmpty() ? QString() : ChatText::idText(messages_.last().id);
}

int ChatMessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(messages_.size());
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= messages_.size())
        return {};
    return rowValue(messages_.at(index.row()), role);
}

QVariant ChatMessageListModel::rowValue(const ConversationMessage& message, int role) const
{
    const bool reply = message.role == ConversationMessage::Role::vesk;
    switch (role) {
    case IdRole: return ChatText::idText(message.id);
    case IsUserRole: return !reply;
    case TextRole: return displayText(message);
    case RevealedCountRole: {
        const auto reveal = reveals_.constFind(message.id);
        if (reveal == reveals_.constEnd())
            return -1;
        return int(reveal->offsets.value(reveal->index - 1, -1));
    }
    case RevealingRole: return reveals_.contains(message.id);
    case EnteringRole: return entering_.contains(message.id);
    case CopiedRole: return copied_.contains(message.id);
    case TimeTextRole: return VeskDateFormatters::string(message.createdAt, QStringLiteral("HH:mm"));
    case QuotedSnippetRole: return message.quotedSnippet.value_or(QString());
    case AttachmentsRole: {
        QVariantList rows;
        for (const ConversationAttachment& attachment : message.attachments.value_or(QList<ConversationAttachment>()))
            rows.append(QVariantMap{{QStringLiteral("id"), ChatText::idText(attachment.id)},
                                    {QStringLiteral("fileName"), attachment.fileName},
                                    {QStringLiteral("size"), AttachmentBytes::format(attachment.byteCount)},
                                    {QStringLiteral("isImage"), attachment.isImage()},
                                    {QStringLiteral("preview"), attachmentPreview(attachment.text, collapsedPreviewLength)},
                                    {QStringLiteral("expandedPreview"), attachmentPreview(attachment.text, expandedPreviewLength)},
                                    {QStringLiteral("imageSource"), imageSource(attachment)}});
        return rows;
    }
    case StopBadgeRole: return reply ? ChatText::stopBadgeTitle(message.stopReason).value_or(QString()) : QString();
    case StopKindRole: {
        if (!message.stopReason)
            return QString();
        switch (*message.stopReason) {
        case ConversationAgentStopReason::cancelled: return QStringLiteral("cancelled");
        case ConversationAgentStopReason::error: return QStringLiteral("error");
        case ConversationAgentStopReason::maxStepsReached:
        case ConversationAgentStopReason::budgetExceeded: return QStringLiteral("budget");
        default: return QStringLiteral("other");
        }
    }
    case UndoKindRole:
    case UndoCountRole:
    case UndoReasonRole: {
        const std::optional<MessageUndoState> state = reply ? engine_.journal().undoState(message.id) : std::nullopt;
        if (role == UndoCountRole)
            return state ? state->count : 0;
        if (role == UndoReasonRole)
            return state ? state->reason : QString();
        if (!state)
            return QString();
        switch (state->value) {
        case MessageUndoState::Case::undoable: return QStringLiteral("undoable");
        case MessageUndoState::Case::conflict: return QStringLiteral("conflict");
        case MessageUndoState::Case::undone: return QStringLiteral("undone");
        }
        return QString();
    }
    case CompletedStepsRole: return reply ? stepRows(engine_.progress().completedTurnSteps(message.id)) : QVariantList();
    case CompletedExpandedRole: return engine_.progress().isCompletedTurnStepsExpanded(message.id);
    case HasFailedStepRole: {
        const QList<TurnActivityStep> steps = reply ? engine_.progress().completedTurnSteps(message.id) : QList<TurnActivityStep>();
        return std::any_of(steps.cbegin(), steps.cend(),
                           [](const TurnActivityStep& step) { return step.state == TurnActivityStep::StepState::failed; });
    }
    case ReceiptKindRole:
    case ReceiptHeaderRole:
    case ReceiptAgentRole:
    case ReceiptTitleRole: {
        const std::optional<VeskReceiptInfo> info = receiptInfo(message);
        if (!info)
            return QString();
        if (role == ReceiptKindRole)
            return VeskReceiptInfo::toRaw(info->kind);
        if (role == ReceiptHeaderRole)
            return VeskReceiptInfo::header(info->kind);
        // A tool's Chinese name has its English one; the task's title is the user's.
        return role == ReceiptAgentRole ? L10n::string(info->targetAgent.value_or(QString())) : info->taskTitle.value_or(QString());
    }
    case UnsavedRole: return engine_.sessionStore().unsavedMessageIDs().contains(message.id);
    case RowNameRole: return ConversationSessionStore::snippet(displayText(message), rowNameLength);
    default: return {};
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {{IdRole, "messageId"},
            {IsUserRole, "isUser"},
            {TextRole, "fullText"},
            {RevealedCountRole, "revealedCount"},
            {RevealingRole, "revealing"},
            {EnteringRole, "entering"},
            {CopiedRole, "copied"},
            {TimeTextRole, "timeText"},
            {QuotedSnippetRole, "quotedSnippet"},
            {AttachmentsRole, "attachments"},
            {StopBadgeRole, "stopBadge"},
            {StopKindRole, "stopKind"},
            {UndoKindRole, "undoKind"},
            {UndoCountRole, "undoCount"},
            {UndoReasonRole, "undoReason"},
            {CompletedStepsRole, "completedSteps"},
            {CompletedExpandedRole, "completedExpanded"},
            {HasFailedStepRole, "hasFailedStep"},
            {ReceiptKindRole, "receiptKind"},
            {ReceiptHeaderRole, "receiptHeader"},
            {ReceiptAgentRole, "receiptAgent"},
            {ReceiptTitleRole, "receiptTitle"},
            {UnsavedRole, "unsaved"},
            {RowNameRole, "rowName"}};
}

} // namespace vesk
