#pragma once

#include "core/capture/recording_session.h"

#include <QString>

namespace vesk {

// What asking the desktop to show a recording's folder did, said to the user in the running
// language: opened, or no file manager took it (then the folder's path, so it can be found by
// hand). The same line wherever the folder can be opened from.
QString recordingFolderNotice(const RecordingSession& session, bool opened);

} // namespace vesk
