#pragma once

#include "app/app_state.h"
#include "core/config/vesk_language.h"
#include "core/sessions/session_store.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"
#include "ui/kit/navigation_router.h"
#include "ui/session_detail/session_detail_model.h"

#include <QDir>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// The detail sheet's model over the application's real stores, in a data folder of its own, with
// what it copies written down.
class SessionDetailUiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateApplication(home.path());
        FakePlatform fakes;
        workspace = fakes.workspace;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        SessionDetailModel::Dependencies d;
        d.sessions = &state->sessions();
        d.analysis = &state->analysis();
        d.router = &router;
        d.timeline = &state->timeline();
        d.clock = &clock;
        d.copyText = [this](const QString& text) { copied.append(text); };
        d.copyData = [this](const QString& mimeType, const QByteArray& data) { copiedData.append({mimeType, data}); };
        d.chooseExportPath = [this](const QString& proposedName) -> std::optional<QString> {
            proposedNames.append(proposedName);
            return exportPath;
        };
        model = std::make_unique<SessionDetailModel>(std::move(d));
    }

    void TearDown() override
    {
        model.reset();
        endApplication(state, state.get(), clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    // A stopped recording of `frames` frames that started at 09:30 today, listed and selected.
    RecordingSession addSession(bool analysed, qint64 frames = 40)
    {
        RecordingSession session;
        session.startTime = QDateTime(start.date(), QTime(9, 30), QTimeZone::systemTimeZone());
        session.sessionId = session.startTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        session.endTime = session.startTime.addSecs(25 * 60);
        session.frameCount = frames;
        session.hasAnalysis = analysed;
        session.directory = QDir(home.path()).filePath(session.sessionId);
        QDir().mkpath(session.directory);
        state->sessions().setSessions({session});
        state->selectSession(session);
        return session;
    }

    SessionAnalysis analysisOf(const RecordingSession& session)
    {
        SessionAnalysis analysis;
        analysis.sessionId = session.sessionId;
        analysis.analyzedAt = clock.now();
        analysis.totalFrames = session.frameCount;
        return analysis;
    }

    // Stores the analysis and selects its recording again, so the store's lists follow it.
    void storeAnalysis(const RecordingSession& session, const SessionAnalysis& analysis)
    {
        ASSERT_TRUE(state->sessions().saveAnalysis(analysis));
        state->selectSession(session);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    TempDir home;
    FakeWorkspace* workspace = nullptr; // owned by the application state
    const QDateTime start{QDate(2026, 3, 10), QTime(10, 0), QTimeZone::systemTimeZone()};
    ManualClock clock{start};
    std::unique_ptr<AppState> state;
    NavigationRouter router;
    QStringList copied;
    QList<std::pair<QString, QByteArray>> copiedData;
    QStringList proposedNames;
    std::optional<QString> exportPath; // what the save dialog answers
    std::unique_ptr<SessionDetailModel> model;
};

} // namespace vesk::test
