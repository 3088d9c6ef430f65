#include "ui/chat/chat_page_model.h"

#include "core/agentdb/agent_privacy_copy.h"
#include "core/base/background.h"
#include "core/base/day_change_notifier.h"
#include "core/chat_actions/local_reply_path.h"
#include "core/config/l10n.h"
#include "core/config/vesk_language.h"
#include "core/engine/conversation_agent_turns.h"
#include "core/conversation/composer_paste.h"
#include "core/conversation/conversation_attachment.h"
#include "core/conversation/image_attachment_reader.h"
#include "core/conversation/text_attachment_reader.h"
#include "core/engine/conversation_engine.h"
#include "core/planning/task_query_service.h"
#include "ui/chat/chat_text.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

QVariantList suggestionRows(const QList<SlashSuggestion>& suggestions)
{
    QVariantList rows;
    for (const SlashSuggestion& suggestion : suggestions)
        rows.append(QVariantMap{{QStringLiteral("name"), suggestion.name},
                                // The built-in skill's description is Vesk's own, as on the skills page.
                                {QStringLiteral("description"), L10n::string(suggestion.description)},
                                {QStringLiteral("completion"), suggestion.completion}});
    return rows;
}

} // namespace

ChatPageModel::ChatPageModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , deps_(std::move(dependencies))
{
    ConversationEngine* engine = deps_.engine;
    messages_ = new ChatMessageListModel(*engine, *deps_.clock, this);
    messages_->setRunLookup(deps_.actions.run);
    taskPanel_ = new ChatTaskPanelModel(
        *engine, *deps_.router, [this] { return agentTargets_; }, [this] { refreshTargets(); }, this);
    connect(this, &ChatPageModel::agentTargetsChanged, taskPanel_, &ChatTaskPanelModel::targetsChanged);
    // The card offers the tools installed now, read again each time it is drawn.
    review_ = new ChatReviewModel(
        *engine,
        [this] {
            refreshTargets();
            return agentTargets_;
        },
        this);
    const ConversationTaskBoard* board = &engine->taskBoard();
    for (auto signal : {&ConversationTaskBoard::draftsChanged, &ConversationTaskBoard::panelStatesChanged})
        connect(board, signal, this, &ChatPageModel::refreshSummary);
    connect(&engine->sessionStore(), &ConversationSessionStore::activeSessionIDChanged, this, &ChatPageModel::followActiveSession);
    connect(&engine->sessionStore(), &ConversationSessionStore::sessionsChanged, this, &ChatPageModel::followSessions);
    for (auto signal : {&LiveTurnProgress::inFlightBySessionChanged, &LiveTurnProgress::turnProgressBySessionChanged,
                        &LiveTurnProgress::turnStepsBySessionChanged, &LiveTurnProgress::turnStepsExpandedBySessionChanged})
        connect(&engine->progress(), signal, this, &ChatPageModel::followTurns);
    connect(board, &ConversationTaskBoard::reviewDraftsBySessionChanged, this, &ChatPageModel::followTurns);
    connect(board, &ConversationTaskBoard::composerDraftsChanged, this, &ChatPageModel::inputTextChanged);
    connect(engine, &ConversationEngine::storageFailureChanged, this, &ChatPageModel::storageFailureChanged);
    connect(board, &ConversationTaskBoard::composerDraftsChanged, this, &ChatPageModel::stagedAttachmentsChanged);
    if (deps_.dayChange) {
        connect(deps_.dayChange, &DayChangeNotifier::dayChanged, this, [this] {
            refreshCounts();
            refreshSummary();
        });
    }
    active_ = engine->sessionStore().activeSession() ? engine->sessionStore().activeSessionID() : std::nullopt;
    title_ = active_ ? engine->sessionStore().session(*active_)->title : QString();
    messages_->setSession(active_);
    taskPanel_->setSession(active_);
    review_->setSession(active_);
    lastStateKey_ = stateKey();
    lastProgressKey_ = progressKey();
    // The counts and the summary line read the whole plan and inbox; only the chat's own view
    // shows them, and it asks for them when it is made (viewShown), so the start does not.
}

QString ChatPageModel::storageFailure() const
{
    const std::optional<QString> failure = deps_.engine->storageFailure();
    return failure ? ChatText::storageFailureText(*failure) : QString();
}

QString ChatPageModel::sessionIDText() const
{
    return active_ ? active_->toString(QUuid::WithoutBraces).toUpper() : QString();
}

// --- following the engine -----------------------------------------------------------------------

void ChatPageModel::followActiveSession()
{
    const ConversationEngine& engine = *deps_.engine;
    const std::optional<QUuid> next = engine.sessionStore().activeSession() ? engine.sessionStore().activeSessionID() : std::nullopt;
    if (next == active_) {
        followSessions();
        return;
    }
    active_ = next;
    // A new conversation starts with a clean composer and follows its newest message.
    setInputText(QString());
    if (quotedID_ || quotePreviewExpanded_) {
        quotedID_.reset();
        quotePreviewExpanded_ = false;
        emit quoteChanged();
    }
    setAttachmentNotice(std::nullopt);
    failedImports_.clear();
    setImport(std::nullopt, std::nullopt);
    emit stagedAttachmentsChanged();
    scroll_.resumeFollowingLatest();
    messages_->setSession(active_);
    taskPanel_->setSession(active_);
    review_->setSession(active_);
    refreshTargets();
    lastStateKey_ = stateKey();
    lastProgressKey_ = progressKey();
    emit activeSessionChanged();
    emit scrollChanged();
    emit turnChanged();
    followSessions();
    refreshCounts();
    refreshSummary();
    if (active_)
        emit scrollToBottomRequested(scrollTarget(), false);
}

void ChatPageModel::followSessions()
{
    const ConversationEngine& engine = *deps_.engine;
    // The active conversation may come into being (or go) with the sessions rather than the id.
    const std::optional<QUuid> current = engine.sessionStore().activeSession() ? engine.sessionStore().activeSessionID() : std::nullopt;
    if (current != active_) {
        followActiveSession();
        return;
    }
    const QString title = active_ ? engine.sessionStore().session(*active_)->title : QString();
    if (title != title_) {
        title_ = title;
        emit titleChanged();
    }
    if (quotedID_ && quoted().isEmpty()) {
        quotedID_.reset();
        emit quoteChanged();
    }
    followTurns();
}

void ChatPageModel::followTurns()
{
    emit turnChanged();
    emit scrollChanged();
    if (!active_)
        return;
    const ScrollStateKey state = stateKey();
    const ScrollProgressKey progress = progressKey();
    const bool contentChanged = state != lastStateKey_;
    const bool progressChanged = !(progress == lastProgressKey_);
    lastStateKey_ = state;
    lastProgressKey_ = progress;
    if (!scroll_.shouldAutoScrollOnUpdate() || (!contentChanged && !progressChanged))
        return;
    if (autoScroll_.shouldScroll(nowSeconds(), contentChanged, !contentChanged && progressChanged))
        requestScroll(false);
}

ChatPageModel::ScrollStateKey ChatPageModel::stateKey() const
{
    if (!active_)
        return {};
    const ConversationEngine& engine = *deps_.engine;
    const std::optional<ConversationSession> session = engine.sessionStore().session(*active_);
    const auto review = engine.taskBoard().reviewDraftsBySession().constFind(*active_);
    return {session ? session->messages.size() : 0, engine.progress().inFlightCount(*active_),
            review == engine.taskBoard().reviewDraftsBySession().constEnd() ? 0 : review->size()};
}

ChatPageModel::ScrollProgressKey ChatPageModel::progressKey() const
{
    if (!active_)
        return {};
    return {deps_.engine->progress().turnSteps(*active_), deps_.engine->progress().turnProgress(*active_)};
}

double ChatPageModel::nowSeconds() const
{
    return double(deps_.clock->now().toMSecsSinceEpoch()) / 1000.0;
}

void ChatPageModel::requestScroll(bool animated)
{
    const QString target = scrollTarget();
    if (!target.isEmpty())
        emit scrollToBottomRequested(target, animated);
}

QString ChatPageModel::scrollTarget() const
{
    if (!active_)
        return {};
    const ConversationEngine& engine = *deps_.engine;
    if (engine.taskBoard().reviewDraftsBySession().contains(*active_))
        return QStringLiteral("review");
    if (engine.progress().isResponding(*active_))
        return QStringLiteral("typing");
    return messages_->lastMessageID();
}

void ChatPageModel::refreshTargets()
{
    if (!deps_.actions.installedTargets)
        return;
    QList<AgentTarget> targets = deps_.actions.installedTargets();
    if (targets == agentTargets_)
        return;
    agentTargets_ = std::move(targets);
    emit agentTargetsChanged();
}

void ChatPageModel::refreshCounts()
{
    if (!deps_.actions.workContextSnapshot)
        return;
    const WorkContextSnapshot snapshot = deps_.actions.workContextSnapshot();
    const int today = int(snapshot.todayItems.size());
    const int pending = int(TaskQueryService::counts(snapshot, 0).suggestions);
    if (today == todayCount_ && pending == pendingCount_)
        return;
    todayCount_ = today;
    pendingCount_ = pending;
    emit countsChanged();
}

QString ChatPageModel::summaryLine(qsizetype today, qsizetype waiting, qsizetype drafts, qsizetype candidates, qsizetype openRuns)
{
    QString extras;
    if (drafts >= 1)
        extras += L10n::format(QStringLiteral(" · 本对话草案 %lld 项"), qint64(drafts));
    if (candidates >= 1)
        extras += L10n::format(QStringLiteral(" · 候选关系 %lld 项"), qint64(candidates));
    return L10n::format(QStringLiteral("今日 %lld 项 · 待确认 %lld 项%@ · 执行中／待处理结果 %lld 项"), qint64(today), qint64(waiting),
                        extras, qint64(openRuns));
}

void ChatPageModel::refreshSummary()
{
    QString text;
    if (active_ && deps_.actions.workContextSnapshot) {
        const WorkContextSnapshot snapshot = deps_.actions.workContextSnapshot();
        const TaskQueryCounts counts = LocalReplyPath::attach(*deps_.engine).queryCounts(*active_, snapshot);
        // A run still being prepared (its preview closed without sending) never reached its tool:
        // nothing of it runs and no result of it waits, so it is not counted as one that does.
        static const QStringList settled{QStringLiteral("已完成"), QStringLiteral("已取消"), QStringLiteral("准备中")};
        qsizetype open = 0;
        for (const WorkContextItem& run : snapshot.recentRuns)
            open += settled.contains(run.statusText) ? 0 : 1;
        text = summaryLine(snapshot.todayItems.size(), counts.suggestions, counts.sessionDrafts, counts.candidateRelationships, open);
    }
    if (text == summaryText_)
        return;
    summaryText_ = text;
    emit summaryChanged();
}

void ChatPageModel::setTaskPanelVisible(bool visible)
{
    bool& shown = narrowLayout_ ? narrowPanelOpen_ : taskPanelVisible_;
    if (visible == shown)
        return;
    shown = visible;
    emit taskPanelVisibleChanged();
}

void ChatPageModel::setNarrowLayout(bool narrow)
{
    if (narrow == narrowLayout_)
        return;
    const bool before = isTaskPanelVisible();
    narrowLayout_ = narrow;
    // Over the messages the panel opens only when asked for, each time the page becomes narrow.
    narrowPanelOpen_ = false;
    emit narrowLayoutChanged();
    if (isTaskPanelVisible() != before)
        emit taskPanelVisibleChanged();
}

void ChatPageModel::backToToday()
{
    deps_.router->navigate(NavigationRouter::Page::today);
}

// --- screen ---------------------------------------------------------------------------------------

void ChatPageModel::viewShown()
{
    viewShownOnce_ = true;
    refreshTargets();
    refreshCounts();
    refreshSummary();
    scroll_.resumeFollowingLatest();
    emit scrollChanged();
    requestScroll(false);
}

void ChatPageModel::applicationBecameActive()
{
    // A walk of the disk for the installed tools: of use once the view has been shown (it reads
    // them again when it is made), not for the window's first activation at start.
    if (viewShownOnce_)
        refreshTargets();
}

// --- empty state ------------------------------------------------------------------------------------

void ChatPageModel::setEmptyStatePrompt(const QString& text)
{
    if (text == emptyStatePrompt_)
        return;
    emptyStatePrompt_ = text;
    emit emptyStatePromptChanged();
}

QVariantList ChatPageModel::emptyStateSuggestions() const
{
    return suggestionRows(deps_.engine->skills().slashSuggestions(emptyStatePrompt_));
}

QVariantList ChatPageModel::promptCards() const
{
    const auto card = [](const char* icon, const char* color, const char* title, const char* subtitle, const char* prompt) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromUtf8(icon)},
                           {QStringLiteral("color"), QString::fromUtf8(color)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("subtitle"), QString::fromUtf8(subtitle)},
                           {QStringLiteral("prompt"), L10n::string(QString::fromUtf8(prompt))}};
    };
    return {card("checklist", "analysis", "今天有哪些任务？", "盘点今日日程排期与优先级", "今天有哪些任务？帮我盘点一下优先级"),
            card("flame", "accent", "什么比较急？", "找出今日紧迫事项与关键截点", "今天有什么比较急的事情需要优先处理？"),
            card("lightbulb.max", "warning", "有哪些待确认建议？", "查看录制识别出的候选待办", "有什么任务还没有确认的？帮我汇总一下"),
            card("sparkles", "highlight", "哪些可以交给 Agent？", "寻找适合自动化执行的日常任务",
                 "今天有哪些工作适合交给 Agent 自动化处理？")};
}

QString ChatPageModel::privacyNote() const
{
    return AgentPrivacyCopy::conversationFootnote();
}

void ChatPageModel::startFromEmptyState()
{
    const QString text = emptyStatePrompt_.trimmed();
    if (text.isEmpty())
        return;
    startSession(text);
}

void ChatPageModel::startFromPrompt(const QString& prompt)
{
    const QString text = prompt.trimmed();
    if (text.isEmpty())
        return;
    startSession(text);
}

void ChatPageModel::startSession(const QString& text)
{
    bumpFlare();
    setEmptyStatePrompt(QString());
    deps_.engine->sessionStore().startNewSession(text);
}

void ChatPageModel::pickSuggestion(const QString& completion, bool inEmptyState)
{
    if (inEmptyState)
        setEmptyStatePrompt(completion);
    else
        setInputText(completion);
}

// --- message flow -----------------------------------------------------------------------------------

bool ChatPageModel::isResponding() const
{
    return active_ && deps_.engine->progress().isResponding(*active_);
}

int ChatPageModel::inFlightCount() const
{
    return active_ ? deps_.engine->progress().inFlightCount(*active_) : 0;
}

QString ChatPageModel::statusText() const
{
    const std::optional<ConversationTurnProgress> progress = active_ ? deps_.engine->progress().turnProgress(*active_) : std::nullopt;
    return progress ? ChatText::processStatusText(*progress) : L10n::string(ChatText::noProgressStatus);
}

QVariantList ChatPageModel::liveSteps() const
{
    return active_ ? stepRows(deps_.engine->progress().turnSteps(*active_)) : QVariantList();
}

bool ChatPageModel::liveStepsExpanded() const
{
    return !active_ || deps_.engine->progress().isTurnStepsExpanded(*active_);
}

void ChatPageModel::setLiveStepsExpanded(bool expanded)
{
    if (active_)
        deps_.engine->progress().setTurnStepsExpanded(expanded, *active_);
}

bool ChatPageModel::showsBackToBottom() const
{
    return scroll_.shouldShowScrollToBottomButton(messages_->count());
}

void ChatPageModel::updateDistanceFromBottom(double distance)
{
    const bool was = scroll_.isFollowingLatest;
    scroll_.update(distance);
    if (scroll_.isFollowingLatest != was)
        emit scrollChanged();
}

void ChatPageModel::backToBottom()
{
    scroll_.resumeFollowingLatest();
    emit scrollChanged();
    requestScroll(true);
}

void ChatPageModel::undo(const QString& messageID)
{
    const QUuid id = QUuid::fromString(messageID);
    if (active_ && !id.isNull())
        deps_.engine->undoOperations(id, *active_);
}

void ChatPageModel::copy(const QString& messageID)
{
    const QUuid id = QUuid::fromString(messageID);
    const std::optional<ConversationSession> session = active_ ? deps_.engine->sessionStore().session(*active_) : std::nullopt;
    if (!session || !deps_.actions.copyText)
        return;
    for (const ConversationMessage& message : session->messages) {
        if (message.id == id) {
            deps_.actions.copyText(messages_->displayText(message));
            messages_->markCopied(id);
            return;
        }
    }
}

void ChatPageModel::openLink(const QString& link)
{
    // Only web addresses open, and only through the desktop's opener: a reply cannot make Vesk
    // open a file, a deep link into another tool or anything else it names.
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return;
    if (!deps_.actions.openLink || !deps_.actions.openLink(url))
        setAttachmentNotice(L10n::format(QStringLiteral("没有应用能打开这个链接：%@"), url.toDisplayString()));
}

void ChatPageModel::quote(const QString& messageID)
{
    const QUuid id = QUuid::fromString(messageID);
    if (id.isNull())
        return;
    quotedID_ = id;
    quotePreviewExpanded_ = false;
    emit quoteChanged();
}

void ChatPageModel::cancelQuote()
{
    if (!quotedID_ && !quotePreviewExpanded_)
        return;
    quotedID_.reset();
    quotePreviewExpanded_ = false;
    emit quoteChanged();
}

QVariantMap ChatPageModel::quoted() const
{
    if (!quotedID_ || !active_)
        return {};
    const std::optional<ConversationSession> session = deps_.engine->sessionStore().session(*active_);
    if (!session)
        return {};
    for (const ConversationMessage& message : session->messages) {
        if (message.id == *quotedID_)
            return {{QStringLiteral("id"), message.id.toString(QUuid::WithoutBraces).toUpper()},
                    {QStringLiteral("text"), message.text}};
    }
    return {};
}

void ChatPageModel::setQuotePreviewExpanded(bool expanded)
{
    if (expanded == quotePreviewExpanded_)
        return;
    quotePreviewExpanded_ = expanded;
    emit quoteChanged();
}

// --- composer ---------------------------------------------------------------------------------------

void ChatPageModel::setInputText(const QString& text)
{
    if (text == inputText_)
        return;
    inputText_ = text;
    emit inputTextChanged();
}

QList<ConversationAttachment> ChatPageModel::stagedAttachments() const
{
    return active_ ? deps_.engine->taskBoard().composerAttachments(*active_) : QList<ConversationAttachment>();
}

bool ChatPageModel::canSend() const
{
    return active_ && (!inputText_.trimmed().isEmpty() || !stagedAttachments().isEmpty());
}

QVariantList ChatPageModel::suggestions() const
{
    return suggestionRows(deps_.engine->skills().slashSuggestions(inputText_));
}

void ChatPageModel::send()
{
    if (!active_)
        return;
    const QUuid sessionID = *active_;
    const QString text = inputText_.trimmed();
    const QList<ConversationAttachment> attachments = stagedAttachments();
    if (text.isEmpty() && attachments.isEmpty())
        return;
    // A refused message keeps its text, quote and files so the user can shorten it and try again.
    if (const std::optional<QString> refusal = ConversationAttachmentPreflight::check(text, attachments)) {
        setAttachmentNotice(refusal);
        return;
    }
    const std::optional<QUuid> quoting = quotedID_;
    scroll_.resumeFollowingLatest();
    emit scrollChanged();
    bumpFlare();
    setInputText(QString());
    cancelQuote();
    setAttachmentNotice(std::nullopt);
    refreshTargets();
    deps_.engine->sessionStore().append(text, sessionID, quoting,
                         attachments.isEmpty() ? std::nullopt : std::optional<QList<ConversationAttachment>>(attachments));
}

void ChatPageModel::stop()
{
    if (active_ && deps_.engine->progress().isResponding(*active_))
        deps_.engine->agentTurns().cancelAgentTurn(*active_);
}

void ChatPageModel::closeNotice()
{
    setAttachmentNotice(std::nullopt);
}

void ChatPageModel::setAttachmentNotice(std::optional<QString> notice)
{
    if (notice == attachmentNotice_)
        return;
    attachmentNotice_ = std::move(notice);
    emit attachmentNoticeChanged();
}

// --- attachments ------------------------------------------------------------------------------------

QVariantList ChatPageModel::stagedAttachmentRows() const
{
    QVariantList rows;
    for (const ConversationAttachment& attachment : stagedAttachments()) {
        QString thumbnail;
        if (attachment.imageData && !attachment.imageData->isEmpty())
            thumbnail = QStringLiteral("data:%1;base64,").arg(attachment.mimeType.value_or(QStringLiteral("image/jpeg")))
                        + QString::fromLatin1(attachment.imageData->toBase64());
        rows.append(QVariantMap{{QStringLiteral("id"), attachment.id.toString(QUuid::WithoutBraces).toUpper()},
                                {QStringLiteral("fileName"), attachment.fileName},
                                {QStringLiteral("size"), AttachmentBytes::format(attachment.byteCount)},
                                {QStringLiteral("isImage"), attachment.isImage()},
                                {QStringLiteral("thumbnail"), thumbnail}});
    }
    return rows;
}

QVariantList ChatPageModel::failedImportRows() const
{
    QVariantList rows;
    for (const FailedAttachmentImport& failed : failedImports_)
        rows.append(QVariantMap{{QStringLiteral("id"), failed.id.toString(QUuid::WithoutBraces).toUpper()},
                                {QStringLiteral("fileName"), failed.fileName},
                                {QStringLiteral("reason"), failed.reason}});
    return rows;
}

void ChatPageModel::setImport(std::optional<double> progress, std::optional<QString> name)
{
    if (progress == importProgress_ && name == importingName_)
        return;
    importProgress_ = progress;
    importingName_ = std::move(name);
    emit importChanged();
}

void ChatPageModel::appendNoticeLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QStringList all;
    if (attachmentNotice_)
        all.append(*attachmentNotice_);
    all += lines;
    setAttachmentNotice(all.join(QLatin1Char('\n')));
}

void ChatPageModel::pickAttachments()
{
    if (!active_ || !deps_.actions.pickFiles)
        return;
    const std::optional<QList<QUrl>> picked = deps_.actions.pickFiles();
    emit composerFocusRequested();
    if (!picked) {
        setAttachmentNotice(L10n::string(QStringLiteral("未能读取所选文件，请重试")));
        return;
    }
    importAttachmentURLs(*picked);
}

bool ChatPageModel::importAttachmentURLs(const QList<QUrl>& urls)
{
    if (urls.isEmpty() || !active_)
        return false;
    setImport(0.0, importingName_);
    startDetached(runImport(urls, *active_), QStringLiteral("[Chat]"));
    return true;
}

QCoro::Task<void> ChatPageModel::runImport(QList<QUrl> urls, QUuid sessionID)
{
    const QPointer<ChatPageModel> self(this);
    QList<ConversationAttachment> read;
    QStringList failures;
    const qsizetype count = urls.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QUrl url = urls.at(i);
        setImport(importProgress_, attachment_files::fileName(url));
        TextAttachmentReader::Result result;
        if (!ImageAttachmentReader::isImageFile(url)) {
            QCoro::Task<TextAttachmentReader::Result> reading = TextAttachmentReader::read(url, [self, i, count](double p) {
                if (self)
                    self->setImport((std::clamp(p, 0.0, 1.0) + double(i)) / double(count), self->importingName_);
            });
            result = co_await std::move(reading);
            if (!self)
                co_return;
        } else {
            result = ImageAttachmentReader::read(url);
            setImport(double(i + 1) / double(count), importingName_);
        }
        if (const auto* attachment = std::get_if<ConversationAttachment>(&result)) {
            read.append(*attachment);
            continue;
        }
        const auto& error = std::get<TextAttachmentReader::ReadError>(result);
        if (error.kind == TextAttachmentReader::ReadError::Kind::deterministic) {
            failures.append(error.userMessage);
            continue;
        }
        // A file that could not be read now is listed once, with its latest reason.
        failedImports_.removeIf([&](const FailedAttachmentImport& failed) { return failed.sourceURL == url; });
        failedImports_.append({QUuid::createUuid(), attachment_files::fileName(url), error.userMessage, url, true});
        emit importChanged();
    }
    QStringList lines = failures;
    if (!read.isEmpty()) {
        if (const std::optional<QString> notice = deps_.engine->taskBoard().stageComposerAttachments(read, sessionID))
            lines.append(*notice);
    }
    appendNoticeLines(lines);
    setImport(std::nullopt, std::nullopt);
    emit importFinished();
}

void ChatPageModel::removeAttachment(const QString& attachmentID)
{
    const QUuid id = QUuid::fromString(attachmentID);
    if (active_ && !id.isNull())
        deps_.engine->taskBoard().removeComposerAttachment(id, *active_);
}

void ChatPageModel::retryImport(const QString& failedID)
{
    const QUuid id = QUuid::fromString(failedID);
    for (const FailedAttachmentImport& failed : failedImports_) {
        if (failed.id == id && active_) {
            setImport(0.0, failed.fileName);
            startDetached(runRetry(failed, *active_), QStringLiteral("[Chat]"));
            return;
        }
    }
}

QCoro::Task<void> ChatPageModel::runRetry(FailedAttachmentImport failed, QUuid sessionID)
{
    const QPointer<ChatPageModel> self(this);
    TextAttachmentReader::Result result;
    if (ImageAttachmentReader::isImageFile(failed.sourceURL)) {
        result = ImageAttachmentReader::read(failed.sourceURL);
    } else {
        QCoro::Task<TextAttachmentReader::Result> reading = TextAttachmentReader::read(failed.sourceURL, [self](double p) {
            if (self)
                self->setImport(std::clamp(p, 0.0, 1.0), self->importingName_);
        });
        result = co_await std::move(reading);
        if (!self)
            co_return;
    }
    const auto entry = std::find_if(failedImports_.begin(), failedImports_.end(),
                                    [&](const FailedAttachmentImport& item) { return item.id == failed.id; });
    if (const auto* attachment = std::get_if<ConversationAttachment>(&result)) {
        if (entry != failedImports_.end())
            failedImports_.erase(entry);
        emit importChanged();
        if (const std::optional<QString> notice = deps_.engine->taskBoard().stageComposerAttachments({*attachment}, sessionID))
            setAttachmentNotice(*notice);
    } else if (entry != failedImports_.end()) {
        const auto& error = std::get<TextAttachmentReader::ReadError>(result);
        entry->reason = error.userMessage;
        entry->retryable = error.kind == TextAttachmentReader::ReadError::Kind::retryable;
        if (!entry->retryable) {
            failedImports_.erase(entry);
            appendNoticeLines({error.userMessage});
        }
        emit importChanged();
    }
    setImport(std::nullopt, std::nullopt);
    emit importFinished();
}

void ChatPageModel::clearFailedImport(const QString& failedID)
{
    const QUuid id = QUuid::fromString(failedID);
    if (failedImports_.removeIf([&](const FailedAttachmentImport& failed) { return failed.id == id; }) > 0)
        emit importChanged();
}

void ChatPageModel::bumpFlare()
{
    ++composerFlareTrigger_;
    emit composerFlareTriggerChanged();
}

} // namespace vesk
