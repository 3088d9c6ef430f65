#pragma once

#include "core/capture/recording_folder.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace vesk {

// The screenshot of a frame as the vision model is sent it: base64 text of a JPEG. Stored frames
// are JPEG already and go as they are; any other image is decoded and encoded as JPEG.
class FrameImageEncoder {
public:
    // The screenshot of the frame with capture index `frameIndex` in its recording's `folder`
    // (RecordingFolder::readScreenshot: by its index, never by a path a manifest names, through no
    // link, no larger than a frame can be), read (and re-encoded) on the global thread pool; awaited
    // on the caller's thread. `jpegQuality` from 0 to 1. Nothing when the file is refused, cannot be
    // read or decoded; the reason is logged with the frame's index.
    static QCoro::Task<std::optional<QString>> loadFrameBase64(RecordingFolder folder, qint64 frameIndex, double jpegQuality);
    // `quality` from 0 to 1 (clamped); nothing when `data` is no image or the encoder fails.
    // Any thread.
    static std::optional<QByteArray> convertToJPEG(const QByteArray& data, double quality);
};

} // namespace vesk
