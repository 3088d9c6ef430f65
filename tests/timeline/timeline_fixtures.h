#pragma once

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/identity/task_merge_ledger.h"
#include "core/timeline/timeline_archive.h"
#include "core/timeline/timeline_persistence.h"
#include "core/timeline/timeline_store.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

using text::u;

// The user's calendar in these tests: UTC+8 without daylight saving, so local days differ from UTC
// days and every date is formed explicitly.
inline const QTimeZone shanghai{QByteArrayLiteral("Asia/Shanghai")};

// Wednesday 2025-03-12, 10:00 in Shanghai.
inline const QDateTime timelineT0{QDate(2025, 3, 12), QTime(2, 0), Qt::UTC};

// A local time in Shanghai `dayOffset` days after 2025-03-12, as a UTC instant.
inline QDateTime at(int dayOffset, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, 3, 12).addDays(dayOffset), QTime(hour, minute, second), shanghai).toUTC();
}

inline QDateTime dayStart(int dayOffset)
{
    return QDate(2025, 3, 12).addDays(dayOffset).startOfDay(shanghai).toUTC();
}

inline TimelineItem planItem(const QString& id, const QDateTime& start,
                             TimelineItemSource source = TimelineItemSource::userInput,
                             TimelineCategory category = TimelineCategory::routine)
{
    TimelineItem item;
    item.id = id;
    item.title = QStringLiteral("Task ") + id;
    item.scheduledDate = start;
    item.category = category;
    item.source = source;
    item.createdAt = timelineT0;
    return item;
}

inline TimelineStore::UnscheduledItemInput unscheduledInput(const QString& id, const QString& title)
{
    TimelineStore::UnscheduledItemInput input;
    input.id = id;
    input.title = title;
    return input;
}

// A store over a fresh folder, a settable clock, Shanghai time and a ledger of its own.
class TimelineStoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ledger = std::make_shared<TaskMergeLedger>(dir.filePath(TaskMergeLedger::fileName));
        TaskMergeLedger::setShared(ledger);
    }
    void TearDown() override { TaskMergeLedger::setShared(nullptr); }

    TimelineStore::Dependencies dependencies()
    {
        TimelineStore::Dependencies deps;
        deps.folder = dir.path();
        deps.clock = &clock;
        deps.timeZone = shanghai;
        deps.ledger = ledger;
        deps.modelEndpoint = modelEndpoint;
        return deps;
    }
    // A store whose callbacks append to the lists below.
    std::unique_ptr<TimelineStore> makeStore()
    {
        auto store = std::make_unique<TimelineStore>(
            [this]() -> std::variant<QString, APIFailure> {
                if (keyFailure)
                    return *keyFailure;
                return apiKey;
            },
            [this](const APIFailure& failure) {
                reported.append(failure);
                return failure;
            },
            dependencies());
        store->onTaskConfirmed = [this](const TimelineItem& item) { confirmed.append(item.id); };
        store->onTaskDeleted = [this](const QString& id) { deleted.append(id); };
        store->onTaskStatusChanged = [this](const QString& id) { statusChanged.append(id); };
        store->onTaskCreated = [this](const TimelineItem& item) { created.append(item.id); };
        store->onTaskCompleted = [this](const TimelineItem& item) { completed.append(item.id); };
        stores.append(store.get());
        return store;
    }
    // The stores write in the background: what a test reads of the files is what they asked for.
    void flushStores() const
    {
        for (const QPointer<TimelineStore>& store : stores) {
            if (store)
                store->flushWrites();
        }
    }
    // Writes "timeline.json" with these window buckets (each day's items by offset from today).
    void writePlan(const QList<QList<TimelineItem>>& days, const QList<TimelineItem>& unscheduled = {})
    {
        TimelineSnapshot snapshot;
        for (qsizetype k = 0; k < days.size(); ++k)
            snapshot.days.append(TimelineDay{QStringLiteral("d%1").arg(k), dayStart(int(k)), days[k]});
        snapshot.savedAt = timelineT0;
        snapshot.unscheduledItems = unscheduled;
        ASSERT_TRUE(TimelinePersistence::save(dir.path(), snapshot));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QByteArray bytes(const QString& name) const
    {
        flushStores();
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject document(const QString& name) const { return QJsonDocument::fromJson(bytes(name)).object(); }
    qint64 modified(const QString& name) const
    {
        flushStores();
        return QFileInfo(path(name)).lastModified().toMSecsSinceEpoch();
    }
    // Removes a file so a test can see whether the next operation writes it.
    void forget(const QString& name) const
    {
        flushStores();
        QFile::remove(path(name));
    }
    bool exists(const QString& name) const
    {
        flushStores();
        return QFile::exists(path(name));
    }
    void clearCalls()
    {
        confirmed.clear();
        deleted.clear();
        statusChanged.clear();
        created.clear();
        completed.clear();
    }

    TempDir dir;
    QList<QPointer<TimelineStore>> stores; // every store made, for flushStores()
    ManualClock clock{timelineT0};
    std::shared_ptr<TaskMergeLedger> ledger;
    QUrl modelEndpoint;
    QString apiKey = QStringLiteral("sk-test");
    std::optional<APIFailure> keyFailure;
    QList<APIFailure> reported;
    QStringList confirmed, deleted, statusChanged, created, completed;
    LogCapture log;
};

inline QStringList idsOf(const QList<TimelineItem>& items)
{
    QStringList out;
    for (const TimelineItem& item : items)
        out.append(item.id);
    return out;
}

inline const QString plan = TimelinePersistence::fileName;
inline const QString archiveFile = TimelineArchive::fileName;

} // namespace vesk::test
