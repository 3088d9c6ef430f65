#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One line of screen text seen after a suggestion was made.
struct CompletionEvidence {
    QString text;
    QDateTime at;
    QString appName;
    QString state;       // "active_work", "communication", "browsing", "system_idle", "transition"
    qint64 confidence = 0; // 0 to 100
    QString source;      // "currentStep", "reasoning", "windowTitle", "step"
    QString reference;   // opaque, copied into the verdict
    bool operator==(const CompletionEvidence&) const = default;
};

// Whether later screen text shows that a suggestion's work got done, and how surely: a completion
// verb with a cue (已, 成功, 了, 完成, 搞定, 做完) near it, no disqualifier (未, 还没, 失败, 草稿, ...)
// around it, and the text around it sharing enough character pairs with the title. Chinese
// surface wording only; no model. Lengths and positions count user-perceived characters. Pure;
// any thread.
class SuggestionCompletion {
public:
    SuggestionCompletion() = delete;

    enum class Level { high, medium };

    struct Verdict {
        Level level = Level::medium;
        QString phrase;   // 已 + verb, verb + 成功, or the bare verb
        QString evidence; // the evidence text as passed in
        QDateTime at;
        QString reference;
        bool operator==(const Verdict&) const = default;
    };

    static const QStringList verbs;
    static const QStringList disqualifiers;

    static constexpr qsizetype minimumTitleLength = 4;
    static constexpr qint64 quietPeriodSeconds = 300;
    static constexpr qint64 clockAllowanceSeconds = 60;
    static constexpr qsizetype contextSpan = 8;
    static constexpr qsizetype windowRadius = 40;
    static constexpr double highOverlap = 0.6;
    static constexpr double mediumOverlap = 0.4;
    static constexpr qint64 highConfidence = 60;

    // The first high-grade item in list order; else the first medium-grade one; else nothing.
    // Nothing without a creation time or for a title shorter than four characters once normalised.
    // `detail` is accepted and not consulted.
    static std::optional<Verdict> evaluate(const QString& title, const std::optional<QString>& detail,
                                           const std::optional<QString>& recipientName,
                                           const std::optional<QDateTime>& createdAt,
                                           const QList<CompletionEvidence>& evidence, const QDateTime& now);
};

QString toRaw(SuggestionCompletion::Level level);
std::optional<SuggestionCompletion::Level> suggestionCompletionLevelFromRaw(const QString& raw);

} // namespace vesk
