#include "platform/linux/linux_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vesk {

std::optional<QString> LinuxClipboard::text()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void LinuxClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void LinuxClipboard::setImage(const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image);
}

void LinuxClipboard::setData(const QString& mimeType, const QByteArray& data)
{
    auto* mime = new QMimeData;
    mime->setData(mimeType, data);
    QGuiApplication::clipboard()->setMimeData(mime);  // takes ownership
}

} // namespace vesk
