#pragma once

#include <QFileDevice>
#include <QString>

namespace vesk {

// Everything Vesk stores about its user (frames, audio, manifests, stores, preferences) is private
// to the user: files 0600, folders 0700. Every writer creates its folders and files through here
// (JsonFile::writeBytes does both), so the rule lives in one place. Any thread.
class PrivateStorage {
public:
    PrivateStorage() = delete;

    static constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    static constexpr QFileDevice::Permissions folderMode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

    // Creates `path` and every missing parent, each 0700 from its creation on. Existing folders
    // are left as they are. False, with `error` set when given, when the folder does not exist
    // afterwards.
    static bool makeFolder(const QString& path, QString* error = nullptr);
    // Takes group and other access away from an existing folder (not what it holds: a private
    // folder keeps everyone else out of everything below it). A missing folder is no failure; a
    // folder that cannot be narrowed is logged and reported false.
    static bool narrowFolder(const QString& path);
    // Gives an open file (a QFile, or a QSaveFile's temporary file) the mode 0600.
    static bool restrictFile(QFileDevice& file);
    // Gives the file at `path` the mode 0600; a missing file is no failure.
    static bool restrictFile(const QString& path);
};

} // namespace vesk
