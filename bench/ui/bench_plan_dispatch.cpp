// A plan item's hand-off to an agent tool over a year of data, one line of figures per case:
//
//   dispatch panel       main-thread time of what the expanded card asks when it opens: the context
//                        panel, the ranked tool menu and the latest run's banner (median of `runs`)
//   dispatch preview     the main thread's own calls from "派发" to the preview sheet's data (the
//                        request, the answer to the recall question with the package, the run
//                        written; the earlier sessions are searched off the main thread), median of
//                        `runs`; the wall time to the preview beside it
//   floor                one plan item read from the plan store and its JSON written, nothing built
//   dispatch stream      the worst frame of the window while a run goes through its stages and
//                        streams its events (opening, delivered, running, 60 streamed lines, the
//                        recovered result), median over the rounds, with the worst of all rounds
//                        and the median of all frames beside it: on the history page with the
//                        year's completed runs listed, on the history page following the run live
//                        (opened on it, as its notification does) and on the today page with the
//                        item's card open; floor: the worst frame of the idle window over the same
//                        time, median over the rounds
//
//   bench_plan_dispatch [runs]   (default 7)
//
// The year: the plan of long use, an episode for each of 3,650 plan items, 2,000 reviewed runs of
// the tool with their lessons in the tool memory, and the tool's own store with 3,650 earlier
// chats (six messages each, full-text indexed). The tool is installed as a desktop entry; nothing
// is sent. The application starts as main() does (VeskApp) with onboarding completed, in a home of
// its own. Build it with the release preset and run it on a desktop, for example
//   tests/desktop-session.sh build/release/bench/ui/bench_plan_dispatch

#include "app/app_state.h"
#include "core/capture/recording_manager.h"
#include "core/base/date_coding.h"
#include "core/config/onboarding_preferences.h"
#include "core/config/vesk_config.h"
#include "core/episodes/agent_tool_memory_store.h"
#include "core/episodes/task_episode_loop.h"
#include "core/execution/agent_execution_package.h"
#include "core/execution/agent_execution_store.h"
#include "core/timeline/timeline_store.h"
#include "main/vesk_app.h"
#include "ui/kit/navigation_router.h"
#include "private_desktop.h"
#include "quick_frames.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"
#include "ui/history/execution_history_model.h"
#include "ui/history/history_page_model.h"
#include "ui/plan/day_list_model.h"
#include "ui/plan/plan_dispatch_model.h"
#include "ui/plan/plan_home_model.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <sqlite3.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using namespace vesk;

namespace {

using bench::turnEventLoop;

const char* const words[] = {"周报", "数据", "评审", "客户", "合同", "发布", "预算", "招聘", "接口", "测试"};

// The tool's store: a year of chats about the same kinds of work as the plan.
bool writeToolStore(const QString& path, const QDateTime& now, const QStringList& titles)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db,
                           "CREATE TABLE chats (id TEXT PRIMARY KEY, name TEXT, updated_at INTEGER, deleted_at INTEGER);"
                           "CREATE TABLE messages (chat_id TEXT, role TEXT, parts TEXT, searchable_text TEXT, "
                           "created_at INTEGER, sequence INTEGER);"
                           "CREATE VIRTUAL TABLE messages_fts USING fts5(searchable_text, content='messages', "
                           "tokenize='trigram');"
                           "CREATE TRIGGER messages_ai AFTER INSERT ON messages BEGIN INSERT INTO "
                           "messages_fts(rowid, searchable_text) VALUES (new.rowid, new.searchable_text); END;"
                           "BEGIN;",
                           nullptr, nullptr, nullptr)
        == SQLITE_OK;
    sqlite3_stmt* chat = nullptr;
    sqlite3_stmt* message = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO chats VALUES (?1, ?2, ?3, NULL)", -1, &chat, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO messages VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &message, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < 3650; ++i) {
        const QByteArray id = QStringLiteral("chat-%1").arg(i).toUtf8();
        const QByteArray name = QStringLiteral("%1 · %2%3").arg(titles.at(i % titles.size()), QString::fromUtf8(words[i % 10]), QString::fromUtf8(words[(i / 10) % 10])).toUtf8();
        const qint64 at = now.addSecs(-qint64(i) * 8640).toMSecsSinceEpoch();
        sqlite3_bind_text(chat, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(chat, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(chat, 3, at);
        ok = sqlite3_step(chat) == SQLITE_DONE;
        sqlite3_reset(chat);
        for (int m = 0; ok && m < 6; ++m) {
            const QString text = QStringLiteral("关于%1的第%2条：整理%3，核对%4，给出结论和下一步。")
                                     .arg(QString::fromUtf8(name), QString::number(m), QString::fromUtf8(words[(i + m) % 10]),
                                          QString::fromUtf8(words[(i + 2 * m) % 10]));
            const QByteArray textBytes = text.toUtf8();
            const QByteArray parts = QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                           {QStringLiteral("text"), text}}})
                                         .toJson(QJsonDocument::Compact);
            sqlite3_bind_text(message, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 2, m % 2 == 0 ? "user" : "assistant", -1, SQLITE_STATIC);
            sqlite3_bind_text(message, 3, parts.constData(), int(parts.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(message, 4, textBytes.constData(), int(textBytes.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(message, 5, at + m * 1000);
            sqlite3_bind_int(message, 6, m);
            ok = sqlite3_step(message) == SQLITE_DONE;
            sqlite3_reset(message);
        }
    }
    sqlite3_finalize(chat);
    sqlite3_finalize(message);
    ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Waits for `done` while the event loop runs; false after 60 s.
template <class Done>
bool waitFor(Done done)
{
    QDeadlineTimer bound(std::chrono::seconds(60));
    while (!done() && !bound.hasExpired())
        turnEventLoop(1);
    return done();
}

// The times between two frames of the window while `during` runs (ms), with a new frame asked for
// as soon as one is out, so any main-thread work between them shows as a long frame.
template <class During>
std::vector<double> frameTimesMs(QQuickWindow& window, During during)
{
    qint64 last = 0;
    std::vector<double> frames;
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    const QMetaObject::Connection probe = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        const qint64 at = now();
        if (last != 0)
            frames.push_back(double(at - last) / 1e6);
        last = at;
        window.update();
    });
    window.update();
    during();
    QObject::disconnect(probe);
    return frames;
}

// Turns the event loop for `ms` milliseconds.
void idleFor(double ms)
{
    QElapsedTimer wall;
    wall.start();
    while (wall.nsecsElapsed() / 1e6 < ms)
        turnEventLoop(1);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir home;
    if (!bench::preparePrivateDesktop("bench_plan_dispatch", home))
        return 1;
    const QString data = home.path() + QStringLiteral("/data");
    const QString config = home.path() + QStringLiteral("/config");
    QApplication app(argc, argv);
    bench::nameApplication();

    // The tool: a desktop entry and its store of earlier chats.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDir().mkpath(data + QStringLiteral("/applications"));
    {
        QFile entry(data + QStringLiteral("/applications/cn.qwenwork.desktop.mac.desktop"));
        if (!entry.open(QIODevice::WriteOnly))
            return 1;
        entry.write("[Desktop Entry]\nType=Application\nName=千问办公\nExec=/bin/true %u\n");
    }
    const QString folder = VeskConfig::appDataDirectory();
    QDir().mkpath(folder);
    bench::writePlanOfLongUse(folder, now, QTimeZone::systemTimeZone());

    OnboardingPreferences(VeskConfig::preferences()).write(true);
    VeskApp::Options options;
    options.becomePrimary = false;
    options.tag = QStringLiteral("bench_plan_dispatch");
    VeskApp vesk(std::move(options));
    QQuickWindow* window = vesk.mainWindow();
    if (!vesk.isLoaded() || !window || !bench::waitForFrame(*window)) {
        std::fprintf(stderr, "bench_plan_dispatch: the window did not load\n");
        return 1;
    }
    if (vesk.state().recording().isRecording())
        vesk.state().stopRecording(false);
    AppState& state = vesk.state();
    PlanDispatchModel* dispatch = vesk.planPage().dispatch();
    if (!dispatch) {
        std::fprintf(stderr, "bench_plan_dispatch: this build has no dispatcher\n");
        return 1;
    }

    // The year behind the items: episodes, reviewed runs and their lessons.
    QList<TimelineItem> items;
    for (const TimelineDay& day : state.timeline().days()) {
        for (const TimelineItem& item : day.items)
            items.append(item);
    }
    if (items.size() < 3650) {
        std::fprintf(stderr, "bench_plan_dispatch: only %lld plan items\n", qint64(items.size()));
        return 1;
    }
    {
        QStringList titles;
        for (int i = 0; i < 3650; i += 3)
            titles.append(items.at(i).title);
        if (!writeToolStore(config + QStringLiteral("/QwenWorkCN/data/agents.db"), now, titles)) {
            std::fprintf(stderr, "bench_plan_dispatch: the tool's store was not written\n");
            return 1;
        }
    }
    for (int i = 0; i < 3650; ++i) {
        TaskEpisodeTask task;
        task.title = items.at(i).title;
        state.taskEpisodes().recordProposal(items.at(i).id, {QStringLiteral("source-task:来源 %1").arg(i)}, {}, task,
                                            now.addSecs(-qint64(i) * 8640));
    }
    for (int i = 0; i < 2000; ++i) {
        const TimelineItem& item = items.at(i * 3 % 3650);
        AgentExecutionPackageInput input;
        input.taskID = item.id;
        input.runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        input.title = item.title;
        const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(input, now);
        const QDateTime at = now.addSecs(-qint64(i) * 15000);
        try {
            state.agentExecutions().create(item.id, input.runID, AgentTarget::qwenWork, std::nullopt, std::nullopt, package, at);
            for (const AgentExecutionStatus step : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered})
                state.agentExecutions().transition(*input.runID, step, AgentExecutionEvidenceSource::adapter, std::nullopt,
                                                   std::nullopt, std::nullopt, at);
            AgentExecutionResult result = AgentExecutionResult::fromAssistantText(
                QStringLiteral("〔Vesk 回填〕\n结果：完成%1\n产物：report-%2.md\n未完成：无\n〔/Vesk 回填〕").arg(item.title).arg(i),
                std::nullopt);
            state.agentExecutions().applyRecoveredResult(*input.runID, result, AgentExecutionStatus::completed, std::nullopt,
                                                         AgentExecutionEvidenceSource::localDatabase, std::nullopt,
                                                         std::nullopt, QStringLiteral("已回收"));
            state.agentExecutions().review(*input.runID, AgentExecutionReviewOutcome::accepted, std::nullopt, at);
            if (const auto run = state.agentExecutions().run(*input.runID))
                state.toolMemories().learn(*run, std::nullopt, at);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "bench_plan_dispatch: a run was not written: %s\n", error.what());
            return 1;
        }
    }
    // The first start's imports and the writes the year above asked for end before anything is
    // timed, so that the figures are the hand-off's own.
    state.waitForBackgroundImports();
    for (int i = 0; i < 10; ++i)
        turnEventLoop(30);
    std::printf("dispatch year items=%lld runs=%lld lessons=%lld chats=3650\n", qint64(items.size()),
                qint64(state.agentExecutions().runs().size()), qint64(state.toolMemories().memories().size()));

    // Floor: one item read and its JSON written.
    const TimelineItem& probe = items.at(3);
    std::vector<double> floorSamples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray json = QJsonDocument(probe.toJson(DateEncoding::iso8601)).toJson(QJsonDocument::Compact);
        floorSamples.push_back(timer.nsecsElapsed() / 1e6);
        if (json.isEmpty())
            return 1;
    }
    const double floorMs = bench::median(floorSamples);
    std::printf("floor item_json_ms=%.3f\n", floorMs);
    // The preview's own floor: its package built and one run's file written, nothing searched.
    std::vector<double> packageSamples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        AgentExecutionPackageInput input;
        input.taskID = probe.id;
        input.runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        input.title = probe.title;
        input.detail = probe.detail;
        const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(input, now);
        QFile file(home.path() + QStringLiteral("/floor-run.json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(package.toJson()).toJson()) <= 0)
            return 1;
        file.close();
        packageSamples.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double packageFloorMs = bench::median(packageSamples);
    std::printf("floor package_and_write_ms=%.3f\n", packageFloorMs);

    std::vector<double> panel;
    for (int i = 0; i < runs; ++i) {
        const QString id = items.at(i * 3 % 3650).id;
        QElapsedTimer timer;
        timer.start();
        const QVariantMap context = dispatch->contextPanel(id);
        const QVariantList menu = dispatch->toolMenu(id);
        const QVariantMap banner = dispatch->historyBanner(id);
        panel.push_back(timer.nsecsElapsed() / 1e6);
        if (context.isEmpty() || menu.isEmpty())
            std::fprintf(stderr, "bench_plan_dispatch: the panel of %s was empty\n", qPrintable(id));
        (void)banner;
    }
    const double panelMs = bench::median(panel);
    std::printf("dispatch panel ms=%.2f target_ms=100 floor_ms=%.3f ratio=%.0f\n", panelMs, floorMs, panelMs / floorMs);

    int recallAsked = 0;
    std::vector<double> previewCalls;
    std::vector<double> previewWall;
    for (int i = 0; i < runs; ++i) {
        const QString id = items.at(i * 3 % 3650 + 3).id;
        QElapsedTimer wall;
        wall.start();
        QElapsedTimer call;
        call.start();
        dispatch->dispatchItem(id, QStringLiteral("qwenWork"));
        double synchronous = call.nsecsElapsed() / 1e6;
        if (!waitFor([&] { return dispatch->hasPreview() || !dispatch->recallItemId().isEmpty(); })) {
            std::fprintf(stderr, "bench_plan_dispatch: no preview and no recall question\n");
            return 1;
        }
        if (!dispatch->recallItemId().isEmpty()) {
            ++recallAsked;
            call.restart();
            dispatch->answerRecall(true);
            synchronous += call.nsecsElapsed() / 1e6;
            if (!waitFor([&] { return dispatch->hasPreview(); })) {
                std::fprintf(stderr, "bench_plan_dispatch: no preview after the recall answer\n");
                return 1;
            }
        }
        const QVariantMap preview = dispatch->preview();
        previewWall.push_back(wall.nsecsElapsed() / 1e6);
        previewCalls.push_back(synchronous);
        if (preview.isEmpty())
            return 1;
        dispatch->cancelPreview();
        turnEventLoop(20);
    }
    // The main thread's CPU time over the preview is not printed: the wait for the preview turns
    // the event loop without sleeping, so that time is mostly the wait's own turns.
    std::printf("dispatch preview calls_ms=%.2f target_ms=150 floor_ms=%.3f ratio=%.0f wall_ms=%.1f recalls=%d/%d (the "
                "main thread's own steps: the request, the recall answer with the package and the run's file)\n",
                bench::median(previewCalls), packageFloorMs, bench::median(previewCalls) / packageFloorMs,
                bench::median(previewWall), recallAsked, runs);

    // A run streaming its stages, as a tool with a streamed reply sends them, followed on the
    // history page and on the today page with the item's card open.
    TimelineItem streamed = items.at(0);
    for (const TimelineDay& day : state.timeline().days()) {
        if (day.date.toLocalTime().date() == QDate::currentDate() && !day.items.isEmpty())
            streamed = day.items.constFirst();
    }
    auto* history = qobject_cast<ExecutionHistoryModel*>(vesk.historyPage().executions());
    if (!history) {
        std::fprintf(stderr, "bench_plan_dispatch: this build has no dispatch history\n");
        return 1;
    }
    // Set for the history page that follows the run: it opens on the run as its notification's
    // action does.
    bool focusStreamed = false;
    const auto streamRun = [&](int round) {
        AgentExecutionPackageInput input;
        input.taskID = streamed.id;
        input.runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        input.title = streamed.title;
        const AgentExecutionPackage package = AgentExecutionPackageBuilder::build(input, QDateTime::currentDateTimeUtc());
        AgentExecutionStore& store = state.agentExecutions();
        const auto at = [] { return QDateTime::currentDateTimeUtc(); };
        store.create(streamed.id, *input.runID, AgentTarget::codePilot, QStringLiteral("session-1"), std::nullopt, package, at());
        if (focusStreamed)
            state.setPendingFocusRunIDValue(*input.runID);
        idleFor(30);
        if (focusStreamed && history->selectedRunId() != input.runID)
            std::fprintf(stderr, "bench_plan_dispatch: the history page did not open on the streaming run\n");
        for (const AgentExecutionStatus step : {AgentExecutionStatus::openingTool, AgentExecutionStatus::delivered,
                                                AgentExecutionStatus::running}) {
            store.transition(*input.runID, step, AgentExecutionEvidenceSource::eventStream, std::nullopt, std::nullopt,
                             std::nullopt, at());
            idleFor(30);
        }
        for (int line = 0; line < 60; ++line) {
            store.recordEvidence(*input.runID, AgentExecutionEvidenceSource::eventStream,
                                 QStringLiteral("正在调用：read_file docs/report-%1-%2.md").arg(round).arg(line), std::nullopt,
                                 std::nullopt, at());
            idleFor(30);
        }
        store.applyRecoveredResult(*input.runID,
                                   AgentExecutionResult::fromAssistantText(
                                       QStringLiteral("〔Vesk 回填〕\n结果：完成%1\n产物：report.md\n未完成：无\n〔/Vesk 回填〕").arg(streamed.title),
                                       std::nullopt),
                                   AgentExecutionStatus::completed, std::nullopt, AgentExecutionEvidenceSource::eventStream,
                                   std::nullopt, std::nullopt, QStringLiteral("已回收"));
        idleFor(30);
    };
    const double streamWallMs = 30.0 * 65;
    NavigationRouter& router = vesk.router();
    struct Place {
        const char* name;
        bool follows;
        std::function<void()> go;
    };
    const Place places[] = {
        {"history-year", false, [&] {
             router.navigate(NavigationRouter::Page::history);
             router.switchHistorySubmodule(NavigationRouter::HistorySubmodule::taskDispatch);
             // The user opens the tab of the year's completed runs.
             history->selectTab(QStringLiteral("completed"));
         }},
        {"history-live", true, [&] {
             router.navigate(NavigationRouter::Page::history);
             router.switchHistorySubmodule(NavigationRouter::HistorySubmodule::taskDispatch);
         }},
        {"today", false, [&] {
             router.navigate(NavigationRouter::Page::today);
             if (vesk.planPage().dayList()->expandedItemId() != streamed.id)
                 vesk.planPage().dayList()->toggleExpanded(streamed.id);
         }},
    };
    int round = 0;
    for (const Place& place : places) {
        focusStreamed = place.follows;
        place.go();
        bench::waitForFrame(*window);
        idleFor(300);
        // Per round: the worst frame of the idle window and of the window while the run streams.
        std::vector<double> idleWorst;
        std::vector<double> streamWorst;
        std::vector<double> streaming;
        for (int i = 0; i < std::max(3, runs / 2); ++i) {
            const std::vector<double> quiet = frameTimesMs(*window, [&] { idleFor(streamWallMs); });
            const std::vector<double> busy = frameTimesMs(*window, [&] { streamRun(round++); });
            if (quiet.empty() || busy.empty()) {
                std::fprintf(stderr, "bench_plan_dispatch: no frames on %s\n", place.name);
                return 1;
            }
            idleWorst.push_back(*std::max_element(quiet.begin(), quiet.end()));
            streamWorst.push_back(*std::max_element(busy.begin(), busy.end()));
            streaming.insert(streaming.end(), busy.begin(), busy.end());
        }
        const double floorFrame = bench::median(idleWorst);
        const double medianWorst = bench::median(streamWorst);
        std::printf("dispatch stream %s median_worst_frame_ms=%.1f target_ms=33 floor_ms=%.1f ratio=%.1f worst_frame_ms=%.1f "
                    "median_frame_ms=%.1f rounds=%lld\n",
                    place.name, medianWorst, floorFrame, medianWorst / floorFrame,
                    *std::max_element(streamWorst.begin(), streamWorst.end()), bench::median(streaming),
                    qint64(streamWorst.size()));
    }
    return 0;
}
