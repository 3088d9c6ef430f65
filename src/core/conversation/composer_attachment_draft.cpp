#include "core/conversation/composer_attachment_draft.h"

#include "core/config/l10n.h"

#include <QStringList>

namespace vesk {

ComposerAttachmentAddReport ComposerAttachmentDraft::add(const QList<ConversationAttachment>& candidates)
{
    using namespace ComposerAttachmentLimits;
    // Made at each call, in the running language (a static would keep the first language it met).
    const QString overCount = L10n::format(QStringLiteral("超过每条消息 %lld 个附件上限"), maxCount);
    const QString secondImage = L10n::format(QStringLiteral("每条消息最多 %lld 张图片（模型网关限制）"), maxImagesPerMessage);
    const QString overSize = L10n::format(QStringLiteral("附件总大小超过 %lld MB 上限"), maxTotalBytes / 1048576);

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
            entries.append(L10n::format(QStringLiteral("%@（%@）"), dropped.fileName, dropped.reason));
        report.notice = L10n::format(QStringLiteral("已附上 %lld 个，%lld 个因超出上限未附上：%@"), report.added.size(),
                                     report.dropped.size(), entries.join(L10n::string(QStringLiteral("、"))));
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
