#pragma once

#include "app/app_state.h"
#include "core/config/vesk_language.h"
#include "core/sessions/session_store.h"
#include "core/timeline/timeline_store.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"
#include "support/vlm_test_support.h"
#include "ui/kit/navigation_router.h"
#include "ui/kit/notice_room_hold.h"
#include "ui/plan/plan_home_model.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// Whether the text holds Chinese characters or full-width punctuation: a line of an English window
// must not.
inline bool hasHan(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{F900}-\\x{FAFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(han);
}

// The plan screen's model over the application's real stores (an empty plan in a data folder of
// its own, on a Tuesday at 10:00 of the local zone), with its actions and events written down. Model
// requests go to `server` on loopback once a test gives the settings a key.
class PlanUiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        isolateApplication(home.path());
        ASSERT_TRUE(server.listen());
        FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.modelEndpoint = server.url(kChatPath);
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();
        // The plan starts empty (a missing plan file gives a demonstration plan).
        for (const QString& id : timeline().allItemIDs())
            timeline().removeStoredItem(id);
        makeModel();
    }

    void TearDown() override
    {
        model.reset();
        endApplication(state, state.get(), clock);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    void makeModel()
    {
        model.reset();
        PlanHomeModel::Dependencies d;
        d.sessions = &sessions();
        d.timeline = &timeline();
        d.recording = &state->recording();
        d.analysis = &state->analysis();
        d.router = &router;
        d.clock = &clock;
        d.dayChange = dayChange;
        d.relationships = relationships;
        d.actions.startRecording = [this] { calls.append(QStringLiteral("start")); };
        d.actions.stopRecording = [this] { calls.append(QStringLiteral("stop")); };
        d.actions.installedTargets = [this] { return targets; };
        d.actions.track = [this](const QString& event, const QMap<QString, QString>& properties) {
            calls.append(properties.isEmpty() ? event : event + u':' + properties.value(QStringLiteral("task_id")));
        };
        model = std::make_unique<PlanHomeModel>(std::move(d));
    }

    SessionStore& sessions() { return state->sessions(); }
    TimelineStore& timeline() { return state->timeline(); }
    QDateTime at(int dayOffset, int hour, int minute = 0) const
    {
        return QDateTime(start.date().addDays(dayOffset), QTime(hour, minute), zone);
    }

    // A pending suggestion created `hoursAgo` hours before now.
    PendingAction suggestion(const QString& id, const QString& title, qint64 hoursAgo = 1) const
    {
        PendingAction action;
        action.id = id;
        action.title = title;
        action.createdAt = clock.now().addSecs(-hoursAgo * 3600);
        return action;
    }
    TimelineItem item(const QString& id, const QDateTime& when,
                      TimelineItemStatus status = TimelineItemStatus::planned,
                      TimelineItemSource source = TimelineItemSource::userInput) const
    {
        TimelineItem item;
        item.id = id;
        item.title = id;
        item.scheduledDate = when;
        item.status = status;
        item.source = source;
        item.createdAt = clock.now();
        return item;
    }
    void place(const TimelineItem& item, TaskHistoryRecord::Location location = TaskHistoryRecord::Location::scheduled)
    {
        timeline().upsertStoredItem(item, location);
    }
    QStringList ids(const QList<TimelineItem>& items) const
    {
        QStringList list;
        for (const TimelineItem& item : items)
            list.append(item.id);
        return list;
    }

    TempDir home;
    ScriptedHttpServer server;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime start{QDate(2026, 3, 10), QTime(10, 0), QTimeZone::systemTimeZone()};
    ManualClock clock{start};
    // The notices' holds end on this clock.
    NoticeRoomClock holdClock{clock};
    std::unique_ptr<AppState> state;
    // Handed to the model by makeModel(): the ignore button then opens the correction sheet.
    RelationshipMemoryStore* relationships = nullptr;
    // Handed to the model by makeModel(): the screen then follows the change of the day.
    DayChangeNotifier* dayChange = nullptr;
    NavigationRouter router;
    QList<AgentTarget> targets;
    QStringList calls;
    std::unique_ptr<PlanHomeModel> model;
};

} // namespace vesk::test
