#pragma once

#include "app/app_state.h"
#include "core/capture/speech_dictation.h"
#include "core/config/vesk_language.h"
#include "core/episodes/knowledge_base_store.h"
#include "core/goals/focus_goal_store.h"
#include "main/work_profile_sources.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"
#include "support/vlm_test_support.h"
#include "ui/kit/notice_room_hold.h"

#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// Answers the knowledge base's folder question with the folder a test names (nothing: cancel).
class ScriptedFolderChooser final : public KnowledgeFolderChooser {
public:
    std::optional<QString> chooseFolder(const QString& title, const QString&) override
    {
        titles.append(title);
        return answer;
    }
    std::optional<QString> answer;
    QStringList titles;
};

// The goals sheet and the work profile page over the application's real stores, in a data folder
// of their own, on 5 March 2026 at 14:20 local time; model requests go to `server` on loopback
// once a test gives the settings a key.
class WorkProfileUiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateApplication(home.path());
        ASSERT_TRUE(server.listen());
        FakePlatform fakes;
        recognizer = fakes.speechRecognizer;
        workspace = fakes.workspace;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.modelEndpoint = server.url(kChatPath);
        options.knowledgeFolderChooser = &chooser;
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
    }

    void TearDown() override
    {
        page.reset();
        sheet.reset();
        endApplication(state, state.get(), clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    FocusGoalsSheetModel& makeSheet()
    {
        sheet = std::make_unique<FocusGoalsSheetModel>(focusGoalsSheetDependencies(*state));
        return *sheet;
    }
    WorkProfilePageModel& makePage()
    {
        WorkProfilePageModel::Dependencies d = workProfilePageDependencies(*state);
        d.makeRelationshipsSheet = [this, make = d.makeRelationshipsSheet] {
            ++relationshipShows;
            return make();
        };
        page = std::make_unique<WorkProfilePageModel>(std::move(d));
        return *page;
    }
    FocusGoalStore& goals() { return state->focusGoals(); }
    QVariantMap goalMap(int index) const { return sheet->goals().at(index).toMap(); }

    TempDir home;
    ScriptedHttpServer server;
    ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(14, 20), QTimeZone::systemTimeZone())};
    // The notices' holds end on this clock.
    NoticeRoomClock holdClock{clock};
    ScriptedFolderChooser chooser;
    FakeSpeechRecognizer* recognizer = nullptr;
    FakeWorkspace* workspace = nullptr;
    std::unique_ptr<AppState> state;
    std::unique_ptr<FocusGoalsSheetModel> sheet;
    std::unique_ptr<WorkProfilePageModel> page;
    int relationshipShows = 0;
};

} // namespace vesk::test
