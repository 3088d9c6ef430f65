#include "main/work_profile_sources.h"

#include "app/app_state.h"
#include "core/analysis/analysis_manager.h"
#include "core/capture/speech_dictation.h"
#include "core/sessions/session_store.h"
#include "platform/speech.h"
#include "platform/workspace.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace vesk {

FocusGoalsSheetModel::Dependencies focusGoalsSheetDependencies(AppState& state)
{
    FocusGoalsSheetModel::Dependencies d;
    d.goals = &state.focusGoals();
    d.analysis = &state.analysis();
    d.dictation = &state.dictation();
    d.relationships = &state.relationshipMemory();
    d.clock = &state.clock();
    QPointer<AppState> weak(&state);
    d.recordingProject = [weak]() -> std::optional<QString> {
        return weak ? weak->analysis().inferProjectID(weak->sessions().currentTasks()) : std::nullopt;
    };
    return d;
}

RelationshipMemoryModel::Dependencies relationshipMemoryDependencies(AppState& state)
{
    RelationshipMemoryModel::Dependencies d;
    d.store = &state.relationshipMemory();
    d.clock = &state.clock();
    d.actions.chooseExportPath = [](const QString& proposedName) -> std::optional<QString> {
        // Starts in the user's home, not in whatever folder the process was started from.
        const QString path = QFileDialog::getSaveFileName(nullptr, {}, QDir::home().filePath(proposedName));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    return d;
}

WorkProfilePageModel::Dependencies workProfilePageDependencies(AppState& state)
{
    WorkProfilePageModel::Dependencies d;
    d.settings = &state.settings();
    d.goals = &state.focusGoals();
    d.relationships = &state.relationshipMemory();
    QPointer<AppState> weak(&state);
    d.knowledgeBase = [weak]() -> KnowledgeBaseStore* { return weak ? &weak->knowledgeBase() : nullptr; };
    d.makeGoalsSheet = [weak]() -> QObject* {
        return weak ? new FocusGoalsSheetModel(focusGoalsSheetDependencies(*weak)) : nullptr;
    };
    d.openFolder = [weak](const QString& path) {
        Workspace* workspace = weak ? weak->platform().workspace.get() : nullptr;
        return workspace && workspace->openUrl(QUrl::fromLocalFile(path));
    };
    d.makeRelationshipsSheet = [weak]() -> QObject* {
        return weak ? new RelationshipMemoryModel(relationshipMemoryDependencies(*weak)) : nullptr;
    };
    SpeechRecognizer* recognizer = state.platform().speechRecognizer.get();
    d.dictationSupported = recognizer && recognizer->availability(DictationEngine::localeName).available;
    return d;
}

} // namespace vesk
