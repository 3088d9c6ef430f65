// The session store after a year of use: 365 recordings of about 700 analysed frames each, with
// their analyses (tasks, frames, suggestions, decisions, storylines), a decision log per day, the
// inbox file with the suggestions of the year and the organizer archive with its receipts. Rows:
// the launch (store built, recording list and inbox ready), the first launch that rebuilds the
// inbox from the last week's analyses, opening one stored analysis (read and snapshot, and the
// selection as the screens ask for it), and recording one decision with its write-back.

#include "bench_stores.h"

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

#include <memory>

namespace vesk::bench {

namespace {

constexpr int days = 365;
constexpr int framesPerSession = 700;
constexpr int cardsPerSession = 8;
constexpr int decisionsPerDay = 6;

using text::u;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    expect("sessions", file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the generated data");
    file.write(bytes);
}

// The frames of one recording as the pipeline stores them, encoded once and shared by every file.
QByteArray framesJson(const QDateTime& start)
{
    static const char* const apps[] = {"Feishu", "Safari", "Xcode", "Numbers", "Mail", "Terminal"};
    QJsonArray frames;
    for (int i = 0; i < framesPerSession; ++i) {
        FrameAnalysis frame;
        frame.frameIndex = i;
        frame.screenshotPath = QStringLiteral("/home/user/.local/share/Vesk/captures/x/screenshots/frame_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        frame.appName = u(apps[(i / 40) % 6]);
        frame.windowTitle = QStringLiteral("季度预算方案 v%1 — %2").arg(i % 9).arg(frame.appName);
        frame.analysis.currentStep = QStringLiteral("在表格中填写第 %1 行的部门预算并核对公式").arg(i % 50);
        frame.analysis.taskName = QStringLiteral("编写季度预算方案");
        frame.analysis.confidence = 70 + i % 25;
        frame.analysis.predictedNextStep = QStringLiteral("把汇总结果发给财务确认");
        frame.analysis.reasoning = QStringLiteral("窗口标题和可见内容都指向预算表格，用户在连续编辑同一张表。");
        frame.analysis.stateType = FrameState::activeWork;
        frame.analysis.topic = QStringLiteral("季度预算");
        frame.analysis.contacts = QStringList{QStringLiteral("张经理")};
        frame.timestamp = start.addSecs(5LL * i);
        frame.inputEventCount = i % 13;
        frames.append(frame.toJson());
    }
    return QJsonDocument(frames).toJson(QJsonDocument::Compact);
}

PendingAction cardOf(int day, int index, const QDateTime& created)
{
    static const char* const verbs[] = {"整理", "回复", "提交", "更新", "确认", "准备"};
    static const char* const objects[] = {"季度汇报材料", "客户反馈邮件", "预算调整表", "上线检查清单", "周会纪要", "招聘面试安排"};
    PendingAction card;
    card.id = QStringLiteral("d%1-s%2").arg(day).arg(index);
    card.title = u(verbs[index % 6]) + u(objects[(day + index) % 6]) + QString::number(day * 10 + index);
    card.sourceTaskName = QStringLiteral("编写季度预算方案");
    card.relatedApp = QStringLiteral("Feishu");
    card.detail = QStringLiteral("根据上午会议的结论，把第 %1 项改动补充进文档，并标注负责人和截止时间。").arg(index);
    card.deliverable = QStringLiteral("更新后的方案文档");
    card.confidence = 0.6 + index / 100.0;
    card.projectID = QStringLiteral("project-%1").arg(day % 12);
    card.acceptanceCriteria = QStringList{QStringLiteral("文档已更新"), QStringLiteral("相关同事已确认")};
    card.createdAt = created;
    card.lastActivityAt = created;
    return card;
}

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

void generate(SessionBench& bench)
{
    const QString analysis = QDir(bench.folder).filePath(QStringLiteral("analysis"));
    QDir().mkpath(analysis);
    QDir().mkpath(QDir(bench.folder).filePath(QStringLiteral("captures")));
    const QByteArray frames = framesJson(bench.now.addDays(-1));
    QList<PendingActionsSnapshotItem> inbox;
    QJsonArray sessionsJson;
    for (int day = 0; day < days; ++day) {
        const QDateTime local = bench.now.toLocalTime().addDays(-day);
        const QDateTime start = QDateTime(local.date(), QTime(9, 0), Qt::LocalTime).toUTC();
        RecordingSession session;
        session.sessionId = VeskDateFormatters::string(start, QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        session.startTime = start;
        session.endTime = start.addSecs(5LL * framesPerSession);
        session.frameCount = framesPerSession;
        session.directory = QDir(bench.folder).filePath(QStringLiteral("captures/") + session.sessionId);
        session.hasAnalysis = true;
        bench.sessions.append(session);
        sessionsJson.append(toJson(session, DateEncoding::iso8601));

        SessionAnalysis a;
        a.sessionId = session.sessionId;
        a.analyzedAt = session.endTime.value();
        a.totalFrames = framesPerSession;
        a.appUsage = {{u("Feishu"), 240}, {u("Safari"), 120}, {u("Xcode"), 120}, {u("Numbers"), 120}, {u("Mail"), 100}};
        const TaskStep step{0, QStringLiteral("填写预算表"), 0, QStringLiteral("Numbers"), QStringLiteral("type")};
        for (int t = 0; t < 10; ++t)
            a.tasks.append(TaskSegment{QStringLiteral("task-%1").arg(t), QStringLiteral("编写季度预算方案第 %1 部分").arg(t),
                                       QStringLiteral("在表格中逐项填写并核对"), t * 70, t * 70 + 69, QList<TaskStep>(6, step), 0.8});
        QList<PendingAction> cards;
        for (int c = 0; c < cardsPerSession; ++c)
            cards.append(cardOf(day, c, start.addSecs(600LL * c)));
        a.pendingActions = cards;
        QList<SuggestionDecision> decided;
        QJsonArray dayLog;
        for (int d = 0; d < decisionsPerDay; ++d) {
            const SuggestionDecision decision{QStringLiteral("decision-%1-%2").arg(day).arg(d), cards.at(d).id, cards.at(d).title,
                                              ActionType::action, d % 3 ? DecisionType::accepted : DecisionType::skipped,
                                              start.addSecs(3600LL + d), QStringLiteral("inbox")};
            decided.append(decision);
            dayLog.append(decision.toJson());
        }
        a.decisions = decided;
        a.sessionNarrative = QStringLiteral("上午集中编写季度预算方案，中途回复了客户邮件。");
        a.storylines = QList<Storyline>{Storyline{QStringLiteral("story-1"), QStringLiteral("季度预算"), QStringLiteral("预算方案的编写"),
                                                  {QStringLiteral("task-0"), QStringLiteral("task-1")}, start, session.endTime,
                                                  3000}};
        QJsonObject object = a.toJson();
        object.remove(QStringLiteral("frameAnalyses"));
        QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
        bytes.insert(1, "\"frameAnalyses\":" + frames + ",");
        writeFile(QDir(analysis).filePath(QStringLiteral("session_") + session.sessionId + QStringLiteral(".json")), bytes);
        writeFile(QDir(analysis).filePath(QStringLiteral("decisions_") + local.date().toString(Qt::ISODate) + QStringLiteral(".json")),
                  QJsonDocument(dayLog).toJson(QJsonDocument::Compact));
        for (const PendingAction& card : cards.mid(decisionsPerDay))
            inbox.append(SessionStore::snapshotItems({card}));
    }
    writeFile(QDir(bench.folder).filePath(QStringLiteral("sessions.json")), QJsonDocument(sessionsJson).toJson());
    PendingInboxPersistence(QDir(bench.folder).filePath(PendingInboxPersistence::fileName)).save(inbox);

    // The organizer archive with a year of reconciliation receipts (the newest 512 are kept).
    HistoryOrganizerArchive archive(QDir(bench.folder).filePath(HistoryOrganizerArchive::fileName));
    QJsonArray receipts;
    for (int r = 0; r < 512; ++r) {
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = QStringLiteral("receipt:%1").arg(r, 16, 16, QLatin1Char('0'));
        receipt.batchID = receipt.receiptKey;
        receipt.sourceKey = QStringLiteral("live:%1:w%2").arg(bench.sessions.at(r % days).sessionId).arg(r % 60);
        receipt.contentFingerprint = receipt.receiptKey;
        receipt.createdAt = bench.now.addSecs(-600LL * r);
        for (int d = 0; d < 4; ++d) {
            TaskReconciliationDecision decision;
            decision.observationID = QStringLiteral("obs-%1-%2").arg(r).arg(d);
            decision.sourceRef = receipt.sourceKey;
            decision.reason = QStringLiteral("没有可归组的相关任务，作为独立建议新增");
            receipt.decisions.append(decision);
        }
        receipts.append(receipt.toJson(DateEncoding::iso8601));
    }
    writeFile(archive.storePath(), QJsonDocument(QJsonObject{{QStringLiteral("batches"), QJsonArray()},
                                                            {QStringLiteral("receipts"), receipts}})
                                       .toJson());
}

} // namespace

StoreRows sessionRows(const QString& folder)
{
    auto bench = std::make_shared<SessionBench>();
    bench->folder = folder;
    bench->ledger = std::make_shared<TaskMergeLedger>(QDir(folder).filePath(TaskMergeLedger::fileName));
    generate(*bench);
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
                            }});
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
                            }});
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
                            }});
    rows.operations.append({QStringLiteral("select"), [bench] { bench->open(); },
                            [bench, middle] {
                                SessionStore& store = *bench->store;
                                store.setSessions(bench->sessions);
                                store.setSelectedSessionId(middle.sessionId);
                                store.loadAnalysis(middle, nullptr, *bench->settings);
                                QDeadlineTimer deadline(10000);
                                while (store.currentFrameAnalyses().size() != framesPerSession && !deadline.hasExpired())
                                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
                                expect("sessions", store.timelineEntries().size() == 10, "selection not shown");
                            }});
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
                            }});
    return rows;
}

} // namespace vesk::bench
