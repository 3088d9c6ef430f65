#pragma once

#include "core/base/clock.h"
#include "core/timeline/timeline_item.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

namespace vesk {

// A failure of the day scheduler itself (transport failures pass through as they are). what() is
// the Chinese description shown through APIFailure::from.
class SchedulerError : public std::exception {
public:
    enum class Case { apiError, parseError, emptyResponse };

    static SchedulerError apiError(int statusCode, QString message);
    static SchedulerError parseError(QString message);
    static SchedulerError emptyResponse();

    Case kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    const QString& message() const { return message_; }
    // "AI 排程 API 错误 (<status>): <message>", "AI 排程解析失败: <message>", "AI 排程返回为空".
    QString description() const;
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    SchedulerError(Case kind, int statusCode, QString message);

    Case kind_;
    int statusCode_;
    QString message_;
    QByteArray utf8_;
};

// Asks the language model to place a day's tasks into "HH:mm" slots around the time already taken
// and within the user's day: one chat-completions request through ModelTransport under the
// operation label "schedule". The answer comes back as the model gave it (ids and times not
// checked, not sorted, not filtered): applying it is the caller's work.
//
// Holds no state that changes; one per request. The coroutine runs on the main thread (the network
// session's thread). Errors: SchedulerError, DecodeError for a reply body that is not JSON, and
// whatever ModelTransport throws (APIFailure, URLError, CancellationError).
class AIScheduler {
public:
    struct SchedulableTask {
        QString id;
        QString title;
        std::optional<int> estimatedMinutes;
        TimelineCategory category = TimelineCategory::routine;
        std::optional<TaskPriority> priority;
        std::optional<EnergyLevel> energyLevel;
        bool operator==(const SchedulableTask&) const = default;
        QJsonObject toJson() const;
    };
    struct OccupiedSlot {
        QString startTime; // "HH:mm"
        QString endTime;   // "HH:mm"
        QString note;
        bool operator==(const OccupiedSlot&) const = default;
        QJsonObject toJson() const;
    };
    struct UserPreference {
        QString wakeUpTime;
        QString sleepTime;
        QString deepWorkStart;
        QString deepWorkEnd;
        bool operator==(const UserPreference&) const = default;
        QJsonObject toJson() const;
    };
    struct ScheduledSlot {
        QString id;
        QString startTime; // meant as "HH:mm", not checked
        QString endTime;
        bool operator==(const ScheduledSlot&) const = default;
    };

    static inline const QString defaultModel = QStringLiteral("qwen-max");
    static inline const QString operationLabel = QStringLiteral("schedule");
    static constexpr std::chrono::seconds requestTimeout{45};
    static const QString systemPrompt;

    // The provider's chat-completions endpoint of this build.
    static QUrl defaultBaseURL();

    // `timeZone` and `clock` give the dates the prompt shows (today, the current time, the day to
    // plan); the application passes the user's current ones.
    explicit AIScheduler(QString apiKey, QUrl baseURL = defaultBaseURL(), Clock& clock = systemClock(),
                         QTimeZone timeZone = QTimeZone::systemTimeZone());

    const QString& apiKey() const { return apiKey_; }
    const QUrl& baseURL() const { return baseURL_; }
    const QString& model() const { return model_; }

    // No request and an empty list for no tasks.
    QCoro::Task<QList<ScheduledSlot>> schedule(QList<SchedulableTask> tasks, QList<OccupiedSlot> occupiedSlots,
                                               QDateTime referenceDate, UserPreference preference) const;

    // The user message: today, the current time, the day to plan, then the tasks, the occupied
    // slots and the preference as pretty-printed JSON with sorted keys.
    QString userMessage(const QList<SchedulableTask>& tasks, const QList<OccupiedSlot>& occupiedSlots,
                        const QDateTime& referenceDate, const UserPreference& preference) const;
    // The list of `schedules` in the reply's first message content. Throws as schedule() does.
    static QList<ScheduledSlot> parseReply(const QByteArray& body);

private:
    QString apiKey_;
    QUrl baseURL_;
    QString model_ = defaultModel;
    Clock& clock_;
    QTimeZone timeZone_;
};

} // namespace vesk
