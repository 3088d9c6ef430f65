// The frames manifest as the read-back at the end of a recording finds it on disk: whatever the
// file holds, the read-back returns a frame list (the file's, or the fallback) and never crashes.
#include "core/capture/frames_manifest.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(FramesManifest::fileName());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    CaptureFrame fallback;
    fallback.frameIndex = 0;
    const qint64 expected = size > 0 ? data[0] % 8 : 0;
    const QList<CaptureFrame> frames = FramesManifest().readBackPersistedFrames(folder.path(), {fallback}, expected);
    (void)frames;
    // An unreadable file is kept aside: start the next input from an empty folder.
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(QDir(folder.path()).filePath(name));
    return 0;
}
