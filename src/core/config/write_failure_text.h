#pragma once

#include <QString>

namespace vesk {

// What the user reads of a write that failed, in the running language: `form`, a string-table key
// with one %@ that names what was not saved ("日程保存失败：%@"), filled with `why`, the writer's
// cause (JsonFile::writeErrorText, databaseFailureReason): a full disk, "磁盘已满", and any other
// cause Vesk words itself read in the running language, the system's own text stays as it is.
// `why` never holds a path: whoever met the failure logs where it happened. Any thread.
QString writeFailureText(const QString& form, const QString& why);

} // namespace vesk
