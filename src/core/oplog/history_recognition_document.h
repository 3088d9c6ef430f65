#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// One analysed screen frame, as the recognition history feeder hands it over.
struct HistoryRecognitionFrame {
    QDateTime timestamp;
    QString appName;
    QString windowTitle;
    QString currentStep;
    QString taskName;
    std::optional<QString> topic;
    QStringList contacts;
    bool isIdle = false;

    bool operator==(const HistoryRecognitionFrame&) const = default;
};

// The summary of one recognition session.
struct HistoryRecognitionSummary {
    QDateTime occurredAt;
    std::optional<QString> narrative;
    std::optional<QString> coreGoal;
    QStringList taskNames;

    bool operator==(const HistoryRecognitionSummary&) const = default;
};

// One searchable screen-recognition record; also material of the recognition review.
struct HistoryRecognitionDocument {
    enum class Kind { frame, summary };

    QString recordKey; // unique in the index: "<session>#f<i>" or "<session>#summary"
    Kind kind = Kind::frame;
    QString title;
    QString text; // lines separated by a single line feed
    QDateTime occurredAt;

    static QString toRaw(Kind kind);
    static std::optional<Kind> kindFromRaw(const QString& raw);

    bool operator==(const HistoryRecognitionDocument&) const = default;
};

namespace HistoryRecognitionBuilder {

// The documents of one recognition session: one per run of consecutive like frames (idle and
// empty frames end a run and give nothing), in timestamp order, then at most one summary. Pure.
QList<HistoryRecognitionDocument> documents(const QString& sessionKey, const QList<HistoryRecognitionFrame>& frames,
                                            const std::optional<HistoryRecognitionSummary>& summary);

} // namespace HistoryRecognitionBuilder

} // namespace vesk
