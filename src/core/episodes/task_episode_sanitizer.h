#pragma once

#include "core/episodes/task_episode.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk::taskmemory {

// What task memory stores passes through here first: texts trimmed, credentials replaced by
// "[REDACTED]" (authorization and credential assignments, bearer tokens, provider and personal
// access tokens with a known prefix, JSON Web Tokens) and cut to a number of user-perceived
// characters. Task episode files are uploaded by cloud sync, so nothing secret may reach them.
// Any thread.
struct Sanitizer {
    static inline const QString redaction = QStringLiteral("[REDACTED]");

    // The five patterns, in the order they are applied.
    static const QList<QRegularExpression>& patterns();
    static QString redacted(const QString& text);

    // Absent for an absent or blank text; otherwise trimmed, redacted and cut to `limit`.
    static std::optional<QString> text(const std::optional<QString>& value, qsizetype limit);
    // The first `maxEntries` entries (before dropping blank ones), each as text() with `limit`.
    static QStringList strings(const QStringList& values, qsizetype maxEntries, qsizetype limit);

    // The per-field limits of an episode.
    static QStringList references(const QStringList& references);                  // 12 × 240
    static TaskEpisodeContext context(const TaskEpisodeContext& context);
    static TaskEpisodeTask task(const TaskEpisodeTask& task);                      // title 240 (blank: "")
    static TaskEpisodeProvenance provenance(const TaskEpisodeProvenance& source);  // kind, reference: "unknown"
};

} // namespace vesk::taskmemory
