#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>


namespace vesk {

// The classifier yields only low and high; medium is a valid stored value.
enum class DispatchRiskLevel { low, medium, high };
QString toRaw(DispatchRiskLevel level);
std::optional<DispatchRiskLevel> dispatchRiskLevelFromRaw(const QString& raw);

// An action of a task that is seen outside the machine, hard to undo, runs code from elsewhere or
// reads secrets; it needs the user's explicit tick before the dispatch may go out. JSON: "kind"
// and "evidence", both required.
struct HighRiskAction {
    enum class Kind { outboundContent, deletion, push, remoteCode, secretAccess };

    Kind kind = Kind::outboundContent;
    QString evidence;  // the piece of task text that raised it

    // The kind's raw value, a colon and the evidence: what an acknowledgement holds. A tick given
    // for other evidence does not count for this action.
    QString id() const;

    bool operator==(const HighRiskAction&) const = default;

    QJsonObject toJson() const;
    static HighRiskAction fromJson(const QJsonObject& object);
};
inline constexpr HighRiskAction::Kind allHighRiskActionKinds[] = {
    HighRiskAction::Kind::outboundContent, HighRiskAction::Kind::deletion, HighRiskAction::Kind::push,
    HighRiskAction::Kind::remoteCode, HighRiskAction::Kind::secretAccess};
QString toRaw(HighRiskAction::Kind kind);
std::optional<HighRiskAction::Kind> highRiskActionKindFromRaw(const QString& raw);
QString displayName(HighRiskAction::Kind kind);
// The text of the tick box.
QString acknowledgement(HighRiskAction::Kind kind);

// How much local context went into the prompt, in user-perceived characters. Each count is left
// out of the JSON when absent.
struct DispatchAttachedContext {
    std::optional<qint64> sourceCharacters;
    std::optional<qint64> confirmedFactsCharacters;
    std::optional<qint64> priorProgressCharacters;

    bool operator==(const DispatchAttachedContext&) const = default;

    QJsonObject toJson() const;
    static DispatchAttachedContext fromJson(const QJsonObject& object);
};

// The pre-dispatch check as the user saw it; stored inside the package. "runID",
// "estimatedMinutes" and "attachedContext" are left out when absent; every other key is required.
struct DispatchVerification {
    QString taskID;
    std::optional<QString> runID;
    QString headline;
    QStringList steps;
    QString deliverable;
    QStringList acceptanceCriteria;
    std::optional<qint64> estimatedMinutes;
    DispatchRiskLevel riskLevel = DispatchRiskLevel::low;
    QString riskLine;
    QList<HighRiskAction> highRiskActions;
    QStringList openQuestions;
    std::optional<DispatchAttachedContext> attachedContext;

    bool requiresExplicitAck() const { return !highRiskActions.isEmpty(); }

    bool operator==(const DispatchVerification&) const = default;

    QJsonObject toJson() const;
    // Throws DecodeError.
    static DispatchVerification fromJson(const QJsonObject& object);
};

// The keyword scan of a task's text (its title, detail, deliverable and steps, and the further
// texts the prompt hands on without a fence) for sending outward, deleting, pushing, running code
// from elsewhere and reading secrets. The text is folded first as it reads
// (text::LookAlikeFold, a command continued on the next line joined), so that full-width or
// look-alike letters, traditional characters, invisible and combining marks hide no keyword. Takes
// time in proportion to the text. Pure.
class DispatchRiskClassifier {
public:
    DispatchRiskClassifier() = delete;

    struct Result {
        DispatchRiskLevel level = DispatchRiskLevel::low;
        QList<HighRiskAction> actions;  // at most one per kind, in the order of allHighRiskActionKinds
        QString riskLine;

        bool operator==(const Result&) const = default;
    };

    // `furtherTexts`: the prompt's other sections that outside text wrote and that stand in it
    // unfenced (source, progress, acceptance criteria, open questions), read after the steps.
    static Result classify(const QString& title, const std::optional<QString>& detail, const QStringList& steps,
                           const std::optional<QString>& deliverable, const QStringList& furtherTexts = {});

    // The one-sentence statement for these actions (Chinese; the string table has each form):
    // lowRiskLine without any, highRiskLine when they only send, delete or push, and a line that
    // names running downloaded code or reading keys and tokens when the task does that.
    static QString riskLine(const QList<HighRiskAction>& actions);

    static const QString lowRiskLine;
    static const QString highRiskLine;
};

} // namespace vesk
