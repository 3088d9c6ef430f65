#pragma once

#include "platform/clipboard.h"

namespace vesk {

// The general clipboard through QGuiApplication::clipboard(). Main thread only.
class LinuxClipboard final : public Clipboard {
public:
    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void setImage(const QImage& image) override;
    void setData(const QString& mimeType, const QByteArray& data) override;
};

} // namespace vesk
