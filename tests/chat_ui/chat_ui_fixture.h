#pragma once

#include "app/app_state.h"
#include "core/base/preferences.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_config.h"
#include "core/config/vesk_language.h"
#include "core/dispatch/agent_discovery_service.h"
#include "core/engine/conversation_engine.h"
#include "core/timeline/timeline_store.h"
#include "support/app_state_support.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/scripted_http_server.h"
#include "support/test_helpers.h"
#include "support/vlm_test_support.h"
#include "ui/chat/chat_page_model.h"
#include "ui/chat/conversation_list_model.h"
#include "ui/kit/navigation_router.h"
#include "ui/kit/notice_room_hold.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// The chat screen's and the sidebar's models over the application's own chat engine (agent.sqlite
// in a data folder of the test's own) with the model on the scripted loopback server, an empty
// plan, a user's key, on Tuesday 10 March 2026 at 10:00 local time.
class ChatUiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        isolateApplication(home.path());
        startApplication();
        // The plan starts empty (a missing plan file gives a demonstration plan).
        for (const QString& id : state->timeline().allItemIDs())
            state->timeline().removeStoredItem(id);
        state->settings().setApiKey(QStringLiteral("sk-test"));
    }

    void TearDown() override
    {
        stopApplication();
        VeskConfig::replaceContextForTesting(nullptr);
        VeskLanguage::setCurrent(VeskLanguage::zhHans);
    }

    // The state and the models, as a launch builds them (again after stopApplication()).
    void startApplication()
    {
        FakePlatform fakes;
        AppState::Options options;
        options.platform = std::move(fakes.services);
        options.clock = &clock;
        options.modelEndpoint = server.url(kChatPath);
        if (configureApplication)
            configureApplication(fakes, options);
        state = std::make_unique<AppState>(std::move(options));
        QThreadPool::globalInstance()->waitForDone();

        ChatPageModel::Dependencies page;
        page.engine = &engine();
        page.router = &router;
        page.clock = &clock;
        page.actions.installedTargets = [this] { return targets; };
        page.actions.workContextSnapshot = [this] {
            return state->workContextSnapshot(clock.now(), QTimeZone::systemTimeZone());
        };
        page.actions.copyText = [this](const QString& text) { copied.append(text); };
        page.actions.pickFiles = [this] { return pickerResult; };
        page.actions.openLink = [this](const QUrl& url) {
            opened.append(url);
            return linksOpen;
        };
        page.actions.run = [this](const QString& runID) -> std::optional<AgentExecutionRun> {
            const auto run = runs.constFind(runID);
            return run == runs.constEnd() ? std::nullopt : std::optional<AgentExecutionRun>(*run);
        };
        chat = std::make_unique<ChatPageModel>(std::move(page));

        ConversationListModel::Dependencies list;
        list.sessions = &engine().sessionStore();
        list.progress = &engine().progress();
        list.router = &router;
        list.preferences = &VeskConfig::preferences();
        list.clock = &clock;
        list.copyText = [this](const QString& text) { copied.append(text); };
        conversations = std::make_unique<ConversationListModel>(std::move(list));
    }

    // Quits: the models, then the state, as the application ends.
    void stopApplication()
    {
        conversations.reset();
        chat.reset();
        if (state) {
            state->waitForBackgroundImports();
            std::unique_ptr<AppState> owner = std::move(state);
            owner.reset();
        }
        for (int i = 0; i < 60 && clock.sleeperCount() > 0; ++i)
            clock.advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }

    ConversationEngine& engine() { return state->conversations(); }

    // Starts the application again with one outside agent tool (CodePilot) installed, so that
    // the chat can prepare a review for it.
    void restartWithAnAgentTool()
    {
        const QString apps = QDir(home.path()).filePath(QStringLiteral("tool-apps"));
        ASSERT_TRUE(QDir().mkpath(apps));
        QFile entry(apps + QStringLiteral("/codepilot.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=CodePilot\nExec=codepilot\n");
        entry.close();
        configureApplication = [this, apps](FakePlatform& fakes, AppState::Options& options) {
            fakes.workspace->setApplicationFolders({apps});
            AgentDiscoveryService::Environment tools;
            tools.homeFolder = home.path();
            tools.configFolder = QDir(home.path()).filePath(QStringLiteral(".config"));
            tools.userApplicationFolder = apps;
            tools.procFolder = QDir(home.path()).filePath(QStringLiteral("proc"));
            options.agentToolEnvironment = tools;
        };
        stopApplication();
        startApplication();
    }

    // The model answers every request with `text`.
    void answer(const QString& text) { server.setRoute("POST", kChatPath, reply(text)); }
    static ScriptedReply reply(const QString& text)
    {
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
        const QJsonObject choice{{QStringLiteral("message"), message}, {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
        return ScriptedReply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson());
    }
    // One tool call in the model's answer.
    static ScriptedReply toolCall(const char* id, const char* name, const QByteArray& arguments)
    {
        const QJsonObject call{{QStringLiteral("id"), QString::fromUtf8(id)},
                               {QStringLiteral("type"), QStringLiteral("function")},
                               {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)},
                                                                        {QStringLiteral("arguments"), QString::fromUtf8(arguments)}}}};
        const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("tool_calls"), QJsonArray{call}}};
        const QJsonObject choice{{QStringLiteral("message"), message}, {QStringLiteral("finish_reason"), QStringLiteral("tool_calls")}};
        return ScriptedReply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson());
    }
    // Every text of the request's messages, joined.
    static QString promptText(const RecordedRequest& request)
    {
        QStringList texts;
        for (const QJsonValue& message : QJsonDocument::fromJson(request.body).object().value(QStringLiteral("messages")).toArray()) {
            const QJsonValue content = message.toObject().value(QStringLiteral("content"));
            if (content.isArray()) {
                for (const QJsonValue& part : content.toArray())
                    texts.append(part.toObject().value(QStringLiteral("text")).toString());
            } else {
                texts.append(content.toString());
            }
        }
        return texts.join(QLatin1Char('\n'));
    }

    bool settled() { return spinUntil([&] { return engine().progress().hasNothingInFlight(); }, std::chrono::seconds(60)); }
    ConversationSession active() { return *engine().sessionStore().activeSession(); }

    // A plan item today at `hour`.
    QString addPlanItem(const QString& title, int hour)
    {
        TimelineItem item;
        item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        item.title = title;
        item.scheduledDate = QDateTime(clock.now().date(), QTime(hour, 0), QTimeZone::systemTimeZone());
        item.createdAt = clock.now();
        state->timeline().upsertStoredItem(item, TaskHistoryRecord::Location::scheduled);
        return item.id;
    }

    // What a test changes in the platform and the options before the state is built.
    std::function<void(FakePlatform&, AppState::Options&)> configureApplication;
    TempDir home;
    ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0), QTimeZone::systemTimeZone())};
    // The notices' holds end on this clock.
    NoticeRoomClock holdClock{clock};
    ScriptedHttpServer server;
    std::unique_ptr<AppState> state;
    NavigationRouter router;
    QList<AgentTarget> targets;
    QStringList copied;
    // The links the page asked the desktop to open, and whether the desktop takes them.
    QList<QUrl> opened;
    bool linksOpen = true;
    std::optional<QList<QUrl>> pickerResult = QList<QUrl>();
    // The runs the chat reads receipts from, by id.
    QHash<QString, AgentExecutionRun> runs;
    std::unique_ptr<ChatPageModel> chat;
    std::unique_ptr<ConversationListModel> conversations;
};

} // namespace vesk::test
