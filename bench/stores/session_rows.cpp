// The session store after a year of use: 365 recordings of about 700 analysed frames each, with
// their analyses (tasks, frames, suggestions, decisions, storylines), a decision log per day, the
// inbox file with the suggestions of the year and the organizer archive with its receipts. Rows:
// the launch (store built, recording list and inbox ready), the session index's read alone, the
// first launch that rebuilds the inbox from the last week's analyses, opening one stored analysis
// (read and snapshot, and the selection as the screens ask for it), and recording one decision with
// its write-back. Floors: the files a row reads, read at their known size and parsed with
// simdjson's validating reader (the index and the inbox for a launch, the index alone for its
// read, the index and the last week's analysis summaries for the
// first launch, the one analysis for opening and selecting it); for the decision the bytes of the
// three files it writes, written and synced.

#include "bench_stores.h"
#include "support/bench_support.h"
#include "support/year_of_data.h"

#include "core/base/clock.h"
#include "core/config/settings_store.h"
#include "core/base/notification_center.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/base/text_units.h"
#include "core/config/vesk_date_formatters.h"
#include "core/identity/task_merge_ledger.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace vesk::bench {

namespace {

constexpr int days = yearOfDataDays;
constexpr int framesPerSession = yearOfDataFramesPerSession;

struct SessionBench {
    QString folder;
    QDateTime now = QDateTime::currentDateTimeUtc();
    QList<RecordingSession> sessions;
    std::shared_ptr<TaskMergeLedger> ledger;
    QThreadPool pool;
    AppColors colors;
    std::unique_ptr<SessionStore> store;
    Preferences preferences;
    Preferences legacy;
    InMemorySecretStore secrets;
    NotificationCenter notifications;
    std::unique_ptr<SettingsStore> settings;
    int decisions = 0;

    SessionStore::Dependencies dependencies()
    {
        SessionStore::Dependencies d;
        d.dataDirectory = folder;
        d.ledger = ledger;
        d.pool = &pool;
        d.colors = &colors;
        return d;
    }

    void open()
    {
        store.reset();
        pool.waitForDone();
        store = std::make_unique<SessionStore>(dependencies());
    }
};

} // namespace

StoreRows sessionRows(const QString& folder, int /*size: one size only*/)
{
    auto bench = std::make_shared<SessionBench>();
    bench->folder = folder;
    bench->ledger = std::make_shared<TaskMergeLedger>(QDir(folder).filePath(TaskMergeLedger::fileName));
    bench->sessions = writeYearOfSessions(folder, bench->now);
    SettingsStore::Dependencies settings;
    settings.preferences = &bench->preferences;
    settings.onboarding = OnboardingPreferences(bench->preferences, &bench->legacy);
    settings.secrets = &bench->secrets;
    settings.secretService = QStringLiteral("bench.vesk");
    settings.notifications = &bench->notifications;
    settings.fullUserName = [] { return QString(); };
    bench->settings = std::make_unique<SettingsStore>(settings);

    const QString inboxPath = QDir(folder).filePath(PendingInboxPersistence::fileName);
    const QString inboxAside = inboxPath + QStringLiteral(".bench");
    const RecordingSession newest = bench->sessions.first();
    const RecordingSession middle = bench->sessions.at(days / 2);

    const QDir dir(folder);
    const auto analysisPath = [dir](const RecordingSession& session) {
        return dir.filePath(QStringLiteral("analysis/session_") + session.sessionId + QStringLiteral(".json"));
    };
    const QStringList launchFiles{dir.filePath(QStringLiteral("sessions.json")), inboxPath};
    // The rebuild reads the cards of the week from the summary beside each analysis (made from
    // the analysis by the warm-up run, as by the first start that needed it).
    QStringList weekFiles{dir.filePath(QStringLiteral("sessions.json"))};
    for (int day = 0; day < 7; ++day)
        weekFiles.append(dir.filePath(QStringLiteral("analysis/summary_") + bench->sessions.at(day).sessionId + QStringLiteral(".json")));
    const auto readFloor = [](QStringList paths) {
        return [paths] { expect("sessions", readAndParseFloor(paths) > 0, "floor read failed"); };
    };
    QByteArray decisionBytes;
    for (const QString& path : {inboxPath, analysisPath(newest),
                                dir.filePath(QStringLiteral("analysis/decisions_") + newest.startTime.toLocalTime().date().toString(Qt::ISODate)
                                             + QStringLiteral(".json"))}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            decisionBytes += file.readAll();
    }
    const QString floorPath = dir.filePath(QStringLiteral("floor.json"));

    StoreRows rows;
    const qint64 analysisBytes =
        QFileInfo(QDir(folder).filePath(QStringLiteral("analysis/session_") + newest.sessionId + QStringLiteral(".json"))).size();
    rows.size = QStringLiteral("sessions=%1 frames=%2 analysis=%3KB").arg(days).arg(days * framesPerSession).arg(analysisBytes / 1024);
    rows.operations.append({QStringLiteral("launch"), [bench] { bench->store.reset(); bench->pool.waitForDone(); },
                            [bench] {
                                bench->store = std::make_unique<SessionStore>(bench->dependencies());
                                bench->store->loadSessions();
                                bench->store->rebuildInboxFromSnapshots(7);
                                expect("sessions", bench->store->sessions().size() == days, "the index lost sessions");
                                expect("sessions", !bench->store->activeInboxPendingSuggestions().isEmpty(), "no inbox");
                            },
                            readFloor(launchFiles)});
    // The index alone: the store made beforehand, its recordings read (the launch's first step).
    rows.operations.append({QStringLiteral("index"),
                            [bench] {
                                bench->store.reset();
                                bench->pool.waitForDone();
                                bench->store = std::make_unique<SessionStore>(bench->dependencies());
                            },
                            [bench] {
                                bench->store->loadSessions();
                                expect("sessions", bench->store->sessions().size() == days, "the index lost sessions");
                            },
                            readFloor({dir.filePath(QStringLiteral("sessions.json"))})});
    rows.operations.append({QStringLiteral("first-launch"),
                            [bench, inboxPath, inboxAside] {
                                bench->store.reset();
                                bench->pool.waitForDone();
                                if (QFile::exists(inboxPath))
                                    QFile::rename(inboxPath, inboxAside);
                                QFile::remove(inboxPath);
                            },
                            [bench] {
                                bench->store = std::make_unique<SessionStore>(bench->dependencies());
                                bench->store->loadSessions();
                                bench->store->rebuildInboxFromSnapshots(7);
                                expect("sessions", !bench->store->currentPendingActions().isEmpty(), "nothing rebuilt");
                            },
                            readFloor(weekFiles)});
    rows.operations.append({QStringLiteral("open-analysis"),
                            [bench, inboxPath, inboxAside] {
                                if (QFile::exists(inboxAside)) {
                                    QFile::remove(inboxPath);
                                    QFile::rename(inboxAside, inboxPath);
                                }
                                bench->open();
                            },
                            [bench, middle] {
                                const auto snapshot = bench->store->analysisSnapshot(middle.sessionId);
                                expect("sessions", snapshot && snapshot->frameAnalyses.size() == framesPerSession, "analysis not read");
                            },
                            readFloor({analysisPath(middle)})});
    rows.operations.append({QStringLiteral("select"), [bench] { bench->open(); },
                            [bench, middle] {
                                SessionStore& store = *bench->store;
                                store.setSessions(bench->sessions);
                                store.setSelectedSessionId(middle.sessionId);
                                store.loadAnalysis(middle, nullptr, *bench->settings);
                                // Waits asleep, as the application's event loop does: processEvents with a
                                // time limit drops WaitForMoreEvents and would spin the main thread on one
                                // of the cores the read runs on. The timer only wakes it to see the deadline.
                                QDeadlineTimer deadline(10000);
                                QTimer wake;
                                wake.start(100);
                                while (store.currentFrameCount() != framesPerSession && !deadline.hasExpired())
                                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                                expect("sessions", store.timelineEntries().size() == 10, "selection not shown");
                            },
                            readFloor({analysisPath(middle)})});
    rows.operations.append({QStringLiteral("decision"),
                            [bench, newest] {
                                if (!bench->store || bench->store->selectedSessionId() != newest.sessionId) {
                                    bench->open();
                                    bench->store->loadSessions();
                                    bench->store->rebuildInboxFromSnapshots(7);
                                    bench->store->setSelectedSessionId(newest.sessionId);
                                }
                            },
                            [bench] {
                                SessionStore& store = *bench->store;
                                const PendingAction card = store.currentPendingActions().at(bench->decisions % 50);
                                store.recordDecision({QStringLiteral("bench-%1").arg(bench->decisions++), card.id, card.title,
                                                      card.actionType, DecisionType::draftOnly, QDateTime::currentDateTimeUtc(),
                                                      QStringLiteral("bench")});
                            },
                            [floorPath, decisionBytes] {
                                expect("sessions", writeAndSyncFloor(floorPath, decisionBytes), "floor write failed");
                            }});
    return rows;
}

} // namespace vesk::bench
