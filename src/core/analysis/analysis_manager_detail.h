#pragma once

// What the source files of AnalysisManager share that is no part of its interface: the log tags
// they write under. Included by those files only.

#include <QString>

#include <optional>

namespace vesk::analysis_manager_detail {

inline const QString kLive = QStringLiteral("Vesk][LIVE");
inline const QString kVesk = QStringLiteral("Vesk");

inline QString orEmpty(const std::optional<QString>& value) { return value.value_or(QString()); }

} // namespace vesk::analysis_manager_detail
