#pragma once

#include "core/config/l10n.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesk {

class AgentLoopManager;
class ExecutionControlCenter;
struct AgentLoopAction;
struct AgentLoopQuestion;
enum class AgentLoopStopReason;

// The today page's card of the screen automation loop: goal, plan, the last three steps, a
// progress bar against the step cap, pause or resume and stop while it runs, and "关闭" once it
// has ended. It keeps nothing of its own but the plan item it was started for; everything else
// follows the loop manager and the execution controls. Closing a paused card also stops the
// loop: a paused run must not wait unseen with the user's screen in its hands. Main thread; the
// manager and the control centre must outlive it.
class AgentExecutionPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan screen creates the automation panel")
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    // The header: "正在执行" while the run goes (held or not), how it ended once it has
    // ("自动执行 · 已完成"), "没能开始执行" when the start was refused.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "accent", "success", "warning" or "danger": the icon's and the bar's colour.
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    // The header's symbol; empty while running (a spinner shows instead).
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QString stepCounter READ stepCounter NOTIFY changed)
    Q_PROPERTY(QString goal READ goal NOTIFY changed)
    // Each {id, symbol (a kit symbol name), status (raw), description, isCurrent}.
    Q_PROPERTY(QVariantList planRows READ planRows NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
    // The last three, oldest first: each {id, success, label, message}.
    Q_PROPERTY(QVariantList recentSteps READ recentSteps NOTIFY changed)
    // Within 0..1.
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // "暂停" or "继续", while running.
    Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY changed)
    Q_PROPERTY(bool canClose READ canClose NOTIFY changed)
    // Why the run ended and what to do next; empty unless it failed or paused.
    Q_PROPERTY(QString outcomeHint READ outcomeHint NOTIFY changed)
    // Why the last start was refused (no key, no goal); empty otherwise.
    Q_PROPERTY(QString startError READ startError NOTIFY changed)
    // The action the running loop waits to be allowed, said in words: the loop's question (what
    // will be sent, typed, erased or opened, in which application, on which control) in our words
    // alone, each text from outside in it standing as a mark (①, ②, ...); empty while it asks
    // nothing.
    Q_PROPERTY(QString confirmationText READ confirmationText NOTIFY changed)
    // The question's outside pieces, to be shown apart from it, in the order of their marks: each
    // {mark, text}, the text whole and plain.
    Q_PROPERTY(QVariantList confirmationPieces READ confirmationPieces NOTIFY changed)
    // The model's note on the step (what it wrote after reading the screen), shown apart under the
    // question; empty when it wrote none.
    Q_PROPERTY(QString confirmationNote READ confirmationNote NOTIFY changed)
    // Which of the texts shown apart are too long to show whole (only their beginning shows);
    // empty when every one shows whole. confirmationNotice begins with it.
    Q_PROPERTY(QString confirmationShortened READ confirmationShortened NOTIFY changed)

public:
    AgentExecutionPanelModel(AgentLoopManager& loop, ExecutionControlCenter* controls, QObject* parent = nullptr);
    ~AgentExecutionPanelModel() override;

    // The share of the step cap used, kept within 0..1: a run that overshoots its cap (or a cap
    // below 1) must not draw past the track.
    static double progressFraction(qint64 currentStep, qint64 maxSteps);

    bool isVisible() const;
    bool isRunning() const;
    QString title() const;
    QString tone() const;
    QString icon() const;
    QString stepCounter() const;
    QString goal() const;
    QVariantList planRows() const;
    QString statusMessage() const;
    QVariantList recentSteps() const;
    double progress() const;
    QString pauseTitle() const;
    bool canClose() const;
    QString outcomeHint() const;
    QString startError() const { return L10n::string(startError_); }
    QString confirmationText() const;
    QVariantList confirmationPieces() const;
    QString confirmationNote() const;
    QString confirmationShortened() const;
    // What the panel says beside its buttons while it asks: the texts cut to their beginning
    // (confirmationShortened), then those whose end the view's box of texts leaves out of sight
    // until scrolled, which only the view can measure: the pieces by their marks (`outOfSight`)
    // and the model's note (`noteOutOfSight`); a text already named as cut is not named again.
    // Empty while it asks nothing or says nothing.
    Q_INVOKABLE QString confirmationNotice(const QStringList& outOfSight, bool noteOutOfSight) const;
    const std::optional<QString>& executingItemId() const { return executingItemId_; }
    AgentLoopManager& loop() const { return loop_; }

    // Hands a plan item to the loop with the goal the user wrote; the card follows the run.
    Q_INVOKABLE void runItem(const QString& itemId, const QString& goal);
    // The same with the user's own plan (the item's open sub-steps), which the loop follows.
    void runItem(const QString& itemId, const QString& goal, const QStringList& plan);
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void close();
    // Leaving the plan: an ended card is gone when the user comes back.
    void forgetItem();

    // Asks the user whether the loop may run `action` and answers once they chose; a stop, the run
    // ending or this model going first answers no. The loop's confirmation.
    QCoro::Task<bool> askConfirmation(AgentLoopAction action, AgentLoopQuestion question);
    // "执行" (true) or "取消" (false) on the question shown.
    Q_INVOKABLE void answerConfirmation(bool allowed);

    // The last finished run started for the item, as its card shows it: {title ("自动执行 · <how
    // it ended> · <n> 步"), time, message, tone, steps: each {label, success, message}}; empty
    // when there is none, and while its run goes (the card above shows that one).
    Q_INVOKABLE QVariantMap lastRun(const QString& itemId) const;
    // How a run ended, in words.
    static QString endingText(AgentLoopStopReason reason);

signals:
    void changed();

private:
    bool isPausedHere() const;

    AgentLoopManager& loop_;
    QPointer<ExecutionControlCenter> controls_;
    std::optional<QString> executingItemId_;
    QString startError_;
    struct Question;
    std::shared_ptr<Question> question_;
};

} // namespace vesk
