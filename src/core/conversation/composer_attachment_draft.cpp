#include "core/conversation/composer_attachment_draft.h"

#include <QStringList>

namespace vesk {

ComposerAttachmentAddReport ComposerAttachmentDraft::add(const QList<ConversationAttachment>& candidates)
{
    using namespace ComposerAttachmentLimits;
    static const QString overCount = QStringLiteral("超过每条消息 %1 个附件上限").arg(maxCount);
    static const QString secondImage = QStringLiteral("每条消息最多 %1 张图片（模型网关限制）").arg(maxImagesPerMessage);
    static const QString overSize = QStringLiteral("附件总大小超过 %1 MB 上限").arg(maxTotalBytes / 1048576);

    qsizetype images = 0;
    for (const auto& file : files)
        images += file.isImage() ? 1 : 0;
    qint64 bytes = totalBytes();

    ComposerAttachmentAddReport report;
    for (const ConversationAttachment& candidate : candidates) {
        std::optional<QString> reason;
        if (files.size() + report.added.size() >= maxCount)
            reason = overCount;
        else if (candidate.isImage() && images >= maxImagesPerMessage)
            reason = secondImage;
        else if (bytes + candidate.byteCount > maxTotalBytes)
            reason = overSize;
        if (reason) {
            report.dropped.append({candidate.fileName, *reason});
            continue;
        }
        report.added.append(candidate);
        images += candidate.isImage() ? 1 : 0;
        bytes += candidate.byteCount;
    }
    files.append(report.added);

    if (!report.dropped.isEmpty()) {
        QStringList entries;
        for (const auto& dropped : report.dropped)
            entries.append(dropped.fileName + QStringLiteral("（") + dropped.reason + QStringLiteral("）"));
        report.notice = QStringLiteral("已附上 %1 个，%2 个因超出上限未附上：").arg(report.added.size()).arg(report.dropped.size())
            + entries.join(QStringLiteral("、"));
    }
    return report;
}

void ComposerAttachmentDraft::remove(const QUuid& id)
{
    files.removeIf([&](const ConversationAttachment& file) { return file.id == id; });
}

qint64 ComposerAttachmentDraft::totalBytes() const
{
    qint64 total = 0;
    for (const auto& file : files)
        total += file.byteCount;
    return total;
}

} // namespace vesk
