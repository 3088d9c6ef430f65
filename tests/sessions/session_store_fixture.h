#pragma once

#include "core/base/json.h"
#include "core/base/notification_center.h"
#include "core/base/text_units.h"
#include "core/base/preferences.h"
#include "core/base/secret_store.h"
#include "core/config/settings_store.h"
#include "core/config/vesk_date_formatters.h"
#include "core/identity/task_merge_ledger.h"
#include "core/segmentation/app_colors.h"
#include "core/sessions/session_store.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

using text::u;

// A session id of the recorder's form for a start time.
inline QString sessionName(const QDateTime& start)
{
    return VeskDateFormatters::string(start, QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
}

// A card the suggestion filter keeps: a real title, detail and deliverable, confident enough.
inline PendingAction card(const char* id, const char* title, ActionStatus status = ActionStatus::pending)
{
    PendingAction action;
    action.id = u(id);
    action.title = u(title);
    action.detail = u("细节：") + u(title) + u("，需要跟进处理");
    action.deliverable = u("交付物文档");
    action.confidence = 0.8;
    action.status = status;
    return action;
}

inline SuggestionDecision decisionOn(const char* id, const char* actionId, DecisionType type, const QDateTime& at)
{
    return {u(id), u(actionId), u("标题") + u(actionId), ActionType::action, type, at, std::nullopt};
}

// A session store over a fresh data folder, on a manual clock, with its own merge ledger, thread
// pool and colour table, and a trash that records what it was handed.
class SessionStoreFixture : public ::testing::Test {
protected:
    SessionStoreFixture()
    {
        QDir().mkpath(analysisDir());
        QDir().mkpath(capturesDir());
        ledger = std::make_shared<TaskMergeLedger>(data.filePath(TaskMergeLedger::fileName));
        pool.setMaxThreadCount(2);
    }

    ~SessionStoreFixture() override
    {
        store.reset();
        pool.waitForDone();
    }

    QString analysisDir() const { return data.filePath(QStringLiteral("analysis")); }
    QString capturesDir() const { return data.filePath(QStringLiteral("captures")); }
    QString analysisFile(const QString& prefix, const QString& id) const
    {
        return QDir(analysisDir()).filePath(prefix + id + QStringLiteral(".json"));
    }
    QString dayKey(const QDateTime& at) const { return VeskDateFormatters::string(at, QStringLiteral("yyyy-MM-dd")); }
    QString decisionFile(const QDateTime& at) const { return analysisFile(u("decisions_"), dayKey(at)); }

    SessionStore::Dependencies dependencies()
    {
        SessionStore::Dependencies d;
        d.dataDirectory = data.path();
        d.clock = &clock;
        d.ledger = ledger;
        d.pool = &pool;
        d.colors = &colors;
        d.moveToTrash = [this](const QString& path, QString* error) {
            trashed.append(path);
            if (trashFails) {
                if (error)
                    *error = u("trash is full");
                return false;
            }
            return QDir(path).exists() ? QDir(path).removeRecursively() : QFile::remove(path);
        };
        return d;
    }

    // A fresh store; by default after its preload of the decision files has finished.
    SessionStore& makeStore(bool awaitPreload = true)
    {
        store.reset();
        store = std::make_unique<SessionStore>(dependencies());
        if (awaitPreload) {
            EXPECT_TRUE(spinUntil([&] { return store->decisionCacheComplete(); }));
        }
        return *store;
    }

    // A settings store over in-memory preferences, for the loads that read the capture interval.
    SettingsStore& settings()
    {
        if (!settings_) {
            SettingsStore::Dependencies d;
            d.preferences = &preferences;
            d.onboarding = OnboardingPreferences(preferences, &legacyPreferences);
            d.secrets = &secrets;
            d.secretService = QStringLiteral("test.vesk");
            d.notifications = &notifications;
            d.clock = &clock;
            d.fullUserName = [] { return QString(); };
            settings_ = std::make_unique<SettingsStore>(d);
        }
        return *settings_;
    }

    RecordingSession session(const QDateTime& start, bool analysed = true)
    {
        RecordingSession s;
        s.sessionId = sessionName(start);
        s.startTime = start;
        s.endTime = start.addSecs(3600);
        s.frameCount = 3;
        s.directory = QDir(capturesDir()).filePath(s.sessionId);
        s.hasAnalysis = analysed;
        return s;
    }

    SessionAnalysis analysis(const QString& sessionId, std::optional<QList<PendingAction>> cards = std::nullopt)
    {
        SessionAnalysis a;
        a.sessionId = sessionId;
        a.analyzedAt = clock.now();
        a.totalFrames = 3;
        a.pendingActions = std::move(cards);
        return a;
    }

    // The store writes its inbox and the selected analysis in the background: what a test reads or
    // writes of the files comes after what the store asked for.
    void flushStore() const
    {
        if (store)
            store->inboxPersistence().flush();
    }
    void writeJson(const QString& path, const QJsonDocument& document) const
    {
        flushStore();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(document.toJson());
    }
    void writeRaw(const QString& path, const QByteArray& bytes) const
    {
        flushStore();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }
    void writeAnalysis(const SessionAnalysis& a) const
    {
        writeJson(analysisFile(u("session_"), a.sessionId), QJsonDocument(a.toJson()));
    }
    void writeDecisions(const QString& path, const QList<SuggestionDecision>& decisions) const
    {
        QJsonArray array;
        for (const auto& d : decisions)
            array.append(d.toJson());
        writeJson(path, QJsonDocument(array));
    }
    QList<SuggestionDecision> readDecisions(const QString& path) const
    {
        flushStore();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return SuggestionDecision::listFromJson(QJsonDocument::fromJson(file.readAll()).array());
    }
    QJsonObject readObject(const QString& path) const
    {
        flushStore();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    QStringList asideFiles(const QString& path) const
    {
        flushStore();
        const QFileInfo info(path);
        return info.dir().entryList({info.fileName() + u(".corrupt-*")}, QDir::Files);
    }
    static QList<PendingAction> pendingActionsOf(const QList<PendingActionsSnapshotItem>& items)
    {
        return SessionStore::pendingActions(items);
    }
    QStringList ids(const QList<PendingAction>& actions) const
    {
        QStringList out;
        for (const auto& a : actions)
            out.append(a.id);
        return out;
    }
    // The inbox as stored in its file.
    QList<PendingActionsSnapshotItem> storedInbox()
    {
        flushStore();
        PendingInboxPersistence persistence(data.filePath(PendingInboxPersistence::fileName));
        return persistence.load().value_or(QList<PendingActionsSnapshotItem>{});
    }

    TempDir data;
    ManualClock clock{QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC)};
    std::shared_ptr<TaskMergeLedger> ledger;
    QThreadPool pool;
    AppColors colors;
    QStringList trashed;
    bool trashFails = false;
    std::unique_ptr<SessionStore> store;
    Preferences preferences;
    Preferences legacyPreferences;
    InMemorySecretStore secrets;
    NotificationCenter notifications;
    std::unique_ptr<SettingsStore> settings_;
};

// Holds the pool's only thread until released, so that work queued behind it waits.
class PoolGate {
public:
    explicit PoolGate(QThreadPool& pool)
    {
        pool.setMaxThreadCount(1);
        // The waiting thread shares the semaphore: it still touches it after release() wakes it,
        // when the gate may already be gone.
        pool.start([released = released_] { released->acquire(); });
    }
    ~PoolGate() { release(); }
    void release()
    {
        if (!done_) {
            done_ = true;
            released_->release();
        }
    }

private:
    std::shared_ptr<QSemaphore> released_ = std::make_shared<QSemaphore>();
    bool done_ = false;
};

inline FrameAnalysis frame(qint64 index, const QDateTime& at, const char* app)
{
    FrameAnalysis f;
    f.frameIndex = index;
    f.appName = u(app);
    f.timestamp = at;
    return f;
}

} // namespace vesk::test
