#pragma once

#include "core/base/clock.h"
#include "core/config/api_failure.h"
#include "core/timeline/timeline_item.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <exception>

namespace vesk {

// A failure of the typed-input parser itself (transport failures pass through as they are).
// what() is the Chinese description shown through APIFailure::from.
class TimelineInputError : public std::exception {
public:
    enum class Case { apiError, parseError, invalidResponse };

    static TimelineInputError apiError(int statusCode, QString message);
    static TimelineInputError parseError(QString message);
    static TimelineInputError invalidResponse();

    Case kind() const { return kind_; }
    int statusCode() const { return statusCode_; }
    const QString& message() const { return message_; }
    // "API 错误 (<status>): <message>", "解析失败: <message>", "无效的 API 响应".
    QString description() const;
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    TimelineInputError(Case kind, int statusCode, QString message);

    Case kind_;
    int statusCode_;
    QString message_;
    QByteArray utf8_;
};

// Turns one line the user typed into a plan item with one chat-completions request through
// ModelTransport under the operation label "timeline". The model gives title, note, category, a
// duration only when the text states one, a time and whether the text named a time; the parser
// keeps a date within today and the next two days, else moves it onto the reference day.
//
// A plain value for one call. The coroutine runs on the main thread. Errors: TimelineInputError,
// DecodeError for a reply body that is not JSON, and whatever ModelTransport throws.
class TimelineInputParser {
public:
    struct ParseResult {
        TimelineItem item;
        bool hasExplicitTime = false;
    };

    static inline const QString defaultModel = QStringLiteral("qwen-max");
    static inline const QString operationLabel = QStringLiteral("timeline");
    static constexpr std::chrono::seconds requestTimeout{30};

    TimelineInputParser(QString apiKey, QUrl baseURL, QString model, Clock& clock = systemClock(),
                        QTimeZone timeZone = QTimeZone::systemTimeZone());

    const QString& apiKey() const { return apiKey_; }
    const QUrl& baseURL() const { return baseURL_; }
    const QString& model() const { return model_; }

    // `referenceDate` is the day the caller chose for the item.
    QCoro::Task<ParseResult> parse(QString text, QDateTime referenceDate) const;

    // The system prompt with the current moment and the reference day (both ISO-8601, UTC).
    static QString systemPrompt(const QDateTime& now, const QDateTime& referenceDate);
    // The result for a reply body. Throws as parse() does.
    ParseResult parseReply(const QByteArray& body, const QDateTime& referenceDate) const;

    // What the add-task sheet shows for an error parse() threw: a sentence for the user (an answer
    // that could not be read asks for another try), never the decoder's text, which stays in the
    // detail; other errors as APIFailure::from gives them.
    static APIFailure failure(std::exception_ptr error);

private:
    QString apiKey_;
    QUrl baseURL_;
    QString model_;
    Clock& clock_;
    QTimeZone timeZone_;
};

} // namespace vesk
