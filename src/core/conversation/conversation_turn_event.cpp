#include "core/conversation/conversation_turn_event.h"

#include "core/tools/conversation_tool_name.h"

namespace vesk {

namespace {

template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

const QString modelInitial = QStringLiteral("model-initial");
const QString modelReasoning = QStringLiteral("model-reasoning");

} // namespace

TurnActivityStep::TurnActivityStep(QString id, QString title, StepState state, qint64 count, std::optional<StepKind> kind)
    : id(std::move(id))
    , title(std::move(title))
    , state(state)
    , count(count)
{
    this->kind = kind.value_or(this->id.startsWith(QLatin1String("model-")) ? StepKind::modelThinking : StepKind::toolCall);
}

QList<TurnActivityStep> TurnActivityStep::finalizedArchive(const QList<TurnActivityStep>& steps, StepState runningFallback)
{
    if (steps.isEmpty() || (steps.size() == 1 && !steps.first().isToolStep()))
        return {};
    QList<TurnActivityStep> archived = steps;
    for (TurnActivityStep& step : archived) {
        if (step.state == StepState::running)
            step.state = runningFallback;
    }
    return archived;
}

QString ConversationTurnProgress::toolDisplayName(const QString& name)
{
    return ConversationToolName::displayName(name);
}

void ConversationTurnProgress::apply(QList<TurnActivityStep>& steps, std::optional<QString>& activeTurnID) const
{
    using State = TurnActivityStep::StepState;
    if (activeTurnID != turnID) {
        activeTurnID = turnID;
        steps.clear();
    }
    std::visit(Overloaded{
                   [&](const ModelStarted& model) {
                       for (TurnActivityStep& step : steps) {
                           if (step.state == State::running)
                               step.state = State::succeeded;
                       }
                       const bool reasoning = model.round >= 2;
                       const QString& id = reasoning ? modelReasoning : modelInitial;
                       for (TurnActivityStep& step : steps) {
                           if (step.id != id)
                               continue;
                           step.state = State::running;
                           if (reasoning)
                               ++step.count;
                           return;
                       }
                       steps.append(TurnActivityStep(id,
                                                     reasoning ? QStringLiteral("综合结果继续推理")
                                                               : QStringLiteral("思考与理解意图"),
                                                     State::running, 1, TurnActivityStep::StepKind::modelThinking));
                   },
                   [&](const ToolRunning& tool) {
                       for (TurnActivityStep& step : steps) {
                           if (step.state == State::running && step.id != tool.callID)
                               step.state = State::succeeded;
                       }
                       const QString title = toolDisplayName(tool.name);
                       for (TurnActivityStep& step : steps) {
                           if (step.title != title)
                               continue;
                           if (step.id != tool.callID) {
                               step.id = tool.callID;
                               ++step.count;
                           }
                           step.state = State::running;
                           return;
                       }
                       steps.append(TurnActivityStep(tool.callID, title, State::running, 1, TurnActivityStep::StepKind::toolCall));
                   },
                   [&](const ToolFinished& tool) {
                       const QString title = toolDisplayName(tool.name);
                       const State finished = tool.succeeded ? State::succeeded : State::failed;
                       for (TurnActivityStep& step : steps) {
                           if (step.id == tool.callID || step.title == title) {
                               step.state = finished;
                               return;
                           }
                       }
                       steps.append(TurnActivityStep(tool.callID, title, finished, 1, TurnActivityStep::StepKind::toolCall));
                   },
               },
               phase);
}

QUuid ConversationTurnEvent::sessionID() const
{
    return std::visit([](const auto& event) { return event.sessionID; }, value);
}

QString ConversationTurnEvent::turnID() const
{
    return std::visit([](const auto& event) { return event.turnID; }, value);
}

bool ConversationTurnEvent::isTerminal() const
{
    return std::holds_alternative<Final>(value) || std::holds_alternative<Stopped>(value);
}

std::optional<ConversationTurnProgress> ConversationTurnEvent::progress() const
{
    using Progress = ConversationTurnProgress;
    return std::visit(Overloaded{
                          [](const ModelStarted& e) -> std::optional<Progress> {
                              return Progress{e.sessionID, e.turnID, Progress::ModelStarted{e.round}};
                          },
                          [](const ToolStarted& e) -> std::optional<Progress> {
                              return Progress{e.sessionID, e.turnID, Progress::ToolRunning{e.name, e.callID}};
                          },
                          [](const ToolFinished& e) -> std::optional<Progress> {
                              return Progress{e.sessionID, e.turnID, Progress::ToolFinished{e.name, e.callID, e.succeeded}};
                          },
                          [](const auto&) -> std::optional<Progress> { return std::nullopt; },
                      },
                      value);
}

} // namespace vesk
