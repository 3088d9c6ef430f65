#include "core/oplog/history_recognition_document.h"

#include "core/base/enum_names.h"
#include "core/base/text_units.h"

#include <algorithm>

namespace vesk {

namespace {

constexpr const char* recognitionKindRawNames[] = {"frame", "summary"};

QStringList filledParts(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        const QString trimmed = text::trimmed(part);
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    return kept;
}

} // namespace

QString HistoryRecognitionDocument::toRaw(Kind kind)
{
    return enums::rawName(recognitionKindRawNames, kind);
}

std::optional<HistoryRecognitionDocument::Kind> HistoryRecognitionDocument::kindFromRaw(const QString& raw)
{
    return enums::fromRawName<Kind>(recognitionKindRawNames, raw);
}

QList<HistoryRecognitionDocument> HistoryRecognitionBuilder::documents(
    const QString& sessionKey, const QList<HistoryRecognitionFrame>& frames,
    const std::optional<HistoryRecognitionSummary>& summary)
{
    QList<HistoryRecognitionFrame> sorted = frames;
    std::stable_sort(sorted.begin(), sorted.end(), [](const HistoryRecognitionFrame& a, const HistoryRecognitionFrame& b) {
        return a.timestamp < b.timestamp;
    });
    QList<HistoryRecognitionDocument> documents;
    std::optional<QString> previous;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const HistoryRecognitionFrame& frame = sorted[i];
        const QStringList parts =
            frame.isIdle ? QStringList{}
                         : filledParts({frame.windowTitle, frame.currentStep, frame.taskName, frame.topic.value_or(QString()),
                                        frame.contacts.join(QStringLiteral("、"))});
        if (parts.isEmpty()) {
            previous.reset();
            continue;
        }
        const QString text = parts.join(QLatin1Char('\n'));
        const QString signature = frame.appName + QChar(0x1F) + text;
        if (previous == signature)
            continue;
        previous = signature;
        const QStringList titleParts = filledParts({frame.appName, frame.windowTitle});
        documents.append({sessionKey + QStringLiteral("#f") + QString::number(i), HistoryRecognitionDocument::Kind::frame,
                          titleParts.isEmpty() ? QStringLiteral("屏幕画面") : titleParts.join(QStringLiteral(" · ")), text,
                          frame.timestamp});
    }
    if (summary) {
        QStringList parts;
        if (summary->coreGoal)
            parts.append(*summary->coreGoal);
        if (summary->narrative)
            parts.append(*summary->narrative);
        if (!summary->taskNames.isEmpty())
            parts.append(summary->taskNames.join(QStringLiteral("、")));
        parts = filledParts(parts);
        if (!parts.isEmpty())
            documents.append({sessionKey + QStringLiteral("#summary"), HistoryRecognitionDocument::Kind::summary,
                              QStringLiteral("识别会话小结"), parts.join(QLatin1Char('\n')), summary->occurredAt});
    }
    return documents;
}

} // namespace vesk
