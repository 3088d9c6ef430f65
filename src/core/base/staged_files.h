#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace vesk {

// JsonFile::writeManyBytes() in its two steps, for a writer that gathers a larger batch than it
// holds at once: stage() writes each file's bytes to a temporary beside it (0600, folders made,
// named as QSaveFile names its own) and replaces nothing; commit() flushes the disk once for every
// temporary given, puts each in place of its file and syncs their folders. Until then each file
// holds its old version; a kill in between leaves only temporaries, removed like any interrupted
// write's. Any thread.
namespace StagedFiles {

struct File {
    qsizetype index = -1;  // the file's index in the list that was staged
    QByteArray target;     // the file, encoded for the system
    QByteArray temporary;  // its temporary beside it
    QString folder;
};

// The files staged, in order; the others' index and why (as JsonFile::writeErrorText() says it)
// in `failed`.
QList<File> stage(const QList<std::pair<QString, QByteArray>>& files, QHash<qsizetype, QString>* failed);
// The files not replaced: their position in `staged`, and why (their temporary is removed).
QHash<qsizetype, QString> commit(const QList<File>& staged);
// Removes the temporary of a staged file that is not to be committed.
void discard(const File& staged);

} // namespace StagedFiles

} // namespace vesk
