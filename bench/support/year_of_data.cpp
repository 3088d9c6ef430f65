// The data of a year of use, written as the application stores it: the session index with its
// analyses, decision logs, inbox and organizer archive, and the plan with its archive and recycle
// bin. Shared by the programs that time the stores and the start of the application.

#include "support/year_of_data.h"

#include "core/config/vesk_date_formatters.h"
#include "core/inbox/pending_inbox_persistence.h"
#include "core/organizer/history_organizer_archive.h"
#include "core/sessions/session_store.h"
#include "core/timeline/deleted_timeline_item_store.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vesk::bench {

namespace {

// Stops the program unless the generated data could be written: figures over missing data are
// worth nothing.
void requireWritten(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench year of data: %s\n", what);
        std::exit(1);
    }
}

constexpr int cardsPerSession = 8;
constexpr int decisionsPerDay = 6;

void writeYearFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    requireWritten(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the generated data");
    file.write(bytes);
}

// The frames of one recording from `start`, as the pipeline stores them.
QByteArray yearFramesJson(const QDateTime& start)
{
    static const char* const apps[] = {"Feishu", "Safari", "Xcode", "Numbers", "Mail", "Terminal"};
    QJsonArray frames;
    for (int i = 0; i < yearOfDataFramesPerSession; ++i) {
        FrameAnalysis frame;
        frame.frameIndex = i;
        frame.screenshotPath = QStringLiteral("/home/user/.local/share/Vesk/captures/x/screenshots/frame_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        frame.appName = QString::fromUtf8(apps[(i / 40) % 6]);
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

// Each recording's frames lie in its own morning, as a real year's do. Encoding them is seconds for
// the year, so those of the first recording are encoded once and a recording that starts at the same
// time of day takes them with its own date written in, as long as they end on the day they start.
class YearFrames {
public:
    explicit YearFrames(const QDateTime& start)
        : start_(start.toUTC())
        , json_(yearFramesJson(start_))
    {
    }

    QByteArray from(const QDateTime& start) const
    {
        const QDateTime utc = start.toUTC();
        if (utc.time() != start_.time() || !endsOnItsDay(start_))
            return yearFramesJson(utc);
        return QByteArray(json_).replace(quotedDate(start_), quotedDate(utc));
    }

private:
    static bool endsOnItsDay(const QDateTime& utc)
    {
        return utc.addSecs(5LL * (yearOfDataFramesPerSession - 1)).date() == utc.date();
    }
    // How an encoded time of that day begins.
    static QByteArray quotedDate(const QDateTime& utc) { return '"' + utc.date().toString(Qt::ISODate).toLatin1() + 'T'; }

    QDateTime start_;
    QByteArray json_;
};

PendingAction yearCardOf(int day, int index, const QDateTime& created)
{
    static const char* const verbs[] = {"整理", "回复", "提交", "更新", "确认", "准备"};
    static const char* const objects[] = {"季度汇报材料", "客户反馈邮件", "预算调整表", "上线检查清单", "周会纪要", "招聘面试安排"};
    PendingAction card;
    card.id = QStringLiteral("d%1-s%2").arg(day).arg(index);
    card.title = QString::fromUtf8(verbs[index % 6]) + QString::fromUtf8(objects[(day + index) % 6]) + QString::number(day * 10 + index);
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

} // namespace

QList<RecordingSession> writeYearOfSessions(const QString& folder, const QDateTime& now)
{
    QList<RecordingSession> sessions;
    const QString analysis = QDir(folder).filePath(QStringLiteral("analysis"));
    QDir().mkpath(analysis);
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("captures")));
    std::optional<YearFrames> frames;
    QList<PendingActionsSnapshotItem> inbox;
    QJsonArray sessionsJson;
    for (int day = 0; day < yearOfDataDays; ++day) {
        const QDateTime local = now.toLocalTime().addDays(-day);
        const QDateTime start = QDateTime(local.date(), QTime(9, 0), Qt::LocalTime).toUTC();
        RecordingSession session;
        session.sessionId = VeskDateFormatters::string(start, QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        session.startTime = start;
        session.endTime = start.addSecs(5LL * yearOfDataFramesPerSession);
        session.frameCount = yearOfDataFramesPerSession;
        session.directory = QDir(folder).filePath(QStringLiteral("captures/") + session.sessionId);
        session.hasAnalysis = true;
        sessions.append(session);
        sessionsJson.append(toJson(session, DateEncoding::iso8601));

        SessionAnalysis a;
        a.sessionId = session.sessionId;
        a.analyzedAt = session.endTime.value();
        a.totalFrames = yearOfDataFramesPerSession;
        a.appUsage = {{QStringLiteral("Feishu"), 240}, {QStringLiteral("Safari"), 120}, {QStringLiteral("Xcode"), 120},
                      {QStringLiteral("Numbers"), 120}, {QStringLiteral("Mail"), 100}};
        const TaskStep step{0, QStringLiteral("填写预算表"), 0, QStringLiteral("Numbers"), QStringLiteral("type")};
        for (int t = 0; t < 10; ++t)
            a.tasks.append(TaskSegment{QStringLiteral("task-%1").arg(t), QStringLiteral("编写季度预算方案第 %1 部分").arg(t),
                                       QStringLiteral("在表格中逐项填写并核对"), t * 70, t * 70 + 69, QList<TaskStep>(6, step), 0.8});
        QList<PendingAction> cards;
        for (int c = 0; c < cardsPerSession; ++c)
            cards.append(yearCardOf(day, c, start.addSecs(600LL * c)));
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
        if (!frames)
            frames.emplace(start);
        bytes.insert(1, "\"frameAnalyses\":" + frames->from(start) + ",");
        writeYearFile(QDir(analysis).filePath(QStringLiteral("session_") + session.sessionId + QStringLiteral(".json")), bytes);
        writeYearFile(QDir(analysis).filePath(QStringLiteral("decisions_") + local.date().toString(Qt::ISODate) + QStringLiteral(".json")),
                      QJsonDocument(dayLog).toJson(QJsonDocument::Compact));
        for (const PendingAction& card : cards.mid(decisionsPerDay))
            inbox.append(SessionStore::snapshotItems({card}));
    }
    writeYearFile(QDir(folder).filePath(QStringLiteral("sessions.json")), QJsonDocument(sessionsJson).toJson());
    PendingInboxPersistence(QDir(folder).filePath(PendingInboxPersistence::fileName)).save(inbox);

    // The organizer archive with a year of reconciliation receipts (the newest 512 are kept).
    HistoryOrganizerArchive archive(QDir(folder).filePath(HistoryOrganizerArchive::fileName));
    QJsonArray receipts;
    for (int r = 0; r < 512; ++r) {
        TaskReconciliationReceipt receipt;
        receipt.receiptKey = QStringLiteral("receipt:%1").arg(r, 16, 16, QLatin1Char('0'));
        receipt.batchID = receipt.receiptKey;
        receipt.sourceKey = QStringLiteral("live:%1:w%2").arg(sessions.at(r % yearOfDataDays).sessionId).arg(r % 60);
        receipt.contentFingerprint = receipt.receiptKey;
        receipt.createdAt = now.addSecs(-600LL * r);
        for (int d = 0; d < 4; ++d) {
            TaskReconciliationDecision decision;
            decision.observationID = QStringLiteral("obs-%1-%2").arg(r).arg(d);
            decision.sourceRef = receipt.sourceKey;
            decision.reason = QStringLiteral("没有可归组的相关任务，作为独立建议新增");
            receipt.decisions.append(decision);
        }
        receipts.append(receipt.toJson(DateEncoding::iso8601));
    }
    writeYearFile(archive.storePath(), QJsonDocument(QJsonObject{{QStringLiteral("batches"), QJsonArray()},
                                                                {QStringLiteral("receipts"), receipts}})
                                           .toJson());
    return sessions;
}

namespace {

TimelineItem planOfLongUseItem(int i, const QDateTime& start, const QDateTime& now)
{
    static const char* const verbs[] = {"整理", "回复", "提交", "更新", "确认", "准备"};
    static const char* const objects[] = {"季度汇报材料", "客户反馈邮件", "预算调整表", "上线检查清单", "周会纪要", "招聘面试安排"};
    TimelineItem item;
    item.id = QStringLiteral("item-%1").arg(i);
    item.title = QString::fromUtf8(verbs[i % 6]) + QString::fromUtf8(objects[(i / 6) % 6]) + QString::number(i);
    item.detail = QStringLiteral("根据上午会议的结论，把第 %1 项改动补充进文档，并标注负责人和截止时间。").arg(i);
    item.scheduledDate = start;
    item.estimatedMinutes = 15 + i % 4 * 15;
    item.category = static_cast<TimelineCategory>(i % 4);
    item.status = i % 7 ? TimelineItemStatus::planned : TimelineItemStatus::done;
    item.source = static_cast<TimelineItemSource>(i % 4);
    item.createdAt = now.addSecs(-3600LL * (i % 500));
    if (i % 3 == 0)
        item.priority = static_cast<TaskPriority>(i % 3 + 1);
    item.sourceTaskName = QStringLiteral("在飞书文档中编辑第 %1 版方案").arg(i % 97);
    item.projectID = QStringLiteral("project-%1").arg(i % 12);
    item.suggestionConfidence = 0.55 + (i % 40) / 100.0;
    item.acceptanceCriteria = QStringList{QStringLiteral("文档已更新"), QStringLiteral("相关同事已确认")};
    if (i % 10 == 0) {
        item.subtasks = QList<SubTask>{
            SubTask{QStringLiteral("sub-%1-a").arg(i), QStringLiteral("打开文档"), true, SubTaskSource::aiGenerated, {}, {}},
            SubTask{QStringLiteral("sub-%1-b").arg(i), QStringLiteral("补充改动"), false, SubTaskSource::manual, {}, {}}};
    }
    if (i % 5 == 0)
        item.groupID = QStringLiteral("group-%1").arg(i % 50);
    return item;
}

} // namespace

int writePlanOfLongUse(const QString& folder, const QDateTime& now, const QTimeZone& timeZone)
{
    const QDate today = now.toTimeZone(timeZone).date();

    TimelineSnapshot snapshot;
    for (int day = 0; day < TimelineStore::timelineRangeDays; ++day)
        snapshot.days.append(TimelineDay{QStringLiteral("d%1").arg(day), today.addDays(day).startOfDay(timeZone), {}});
    QList<TimelineItem> unscheduled;
    for (int i = 0; i < planOfLongUseItems; ++i) {
        const int day = i % TimelineStore::timelineRangeDays;
        const QDateTime start(today.addDays(day), QTime(8 + (i / 7) % 14, (i * 5) % 60), timeZone);
        const TimelineItem item = planOfLongUseItem(i, start.toUTC(), now);
        if (i < planOfLongUseUnscheduled)
            unscheduled.append(item);
        else
            snapshot.days[day].items.append(item);
    }
    for (TimelineDay& day : snapshot.days) {
        std::stable_sort(day.items.begin(), day.items.end(),
                         [](const TimelineItem& a, const TimelineItem& b) { return a.scheduledDate < b.scheduledDate; });
    }
    snapshot.savedAt = now;
    snapshot.unscheduledItems = unscheduled;
    requireWritten(TimelinePersistence::save(folder, snapshot), "plan not written");

    QList<TimelineItem> archive;
    for (int i = 0; i < planOfLongUseArchived; ++i)
        archive.append(planOfLongUseItem(planOfLongUseItems + i, now.addSecs(-3600LL * (24 + i % (170 * 24))), now));
    archive = TimelineArchive::merge({}, archive, now, timeZone);
    requireWritten(TimelineArchive::save(folder, archive, now), "archive not written");
    {
        DeletedTimelineItemStore bin(folder);
        for (int i = 0; i < planOfLongUseBin; ++i)
            requireWritten(bin.stash(planOfLongUseItem(planOfLongUseItems + planOfLongUseArchived + i, now, now), i % 4 == 0, now),
                           "bin not written");
    }
    return static_cast<int>(archive.size());
}

} // namespace vesk::bench
