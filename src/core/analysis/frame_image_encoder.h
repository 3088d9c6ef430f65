#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace vesk {

// The screenshot of a frame as the vision model is sent it: base64 text of a JPEG. Stored frames
// are JPEG already and go as they are; any other image is decoded and encoded as JPEG.
class FrameImageEncoder {
public:
    // Reads (and re-encodes) the file on the global thread pool; awaited on the caller's thread.
    // `jpegQuality` from 0 to 1. Nothing when the file cannot be read or decoded, or is a link
    // (RecordingFolder).
    static QCoro::Task<std::optional<QString>> loadFrameBase64(QString path, double jpegQuality);
    // `quality` from 0 to 1 (clamped); nothing when `data` is no image or the encoder fails.
    // Any thread.
    static std::optional<QByteArray> convertToJPEG(const QByteArray& data, double quality);
};

} // namespace vesk
