#pragma once

#include "core/capture/recording_session.h"
#include "core/insights/session_analysis_reader.h"
#include "core/insights/work_summary.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The workspace summary the last fold of the analyses produced, kept in "work_summary.json" in the
// data folder with what the fold read: the owner's name and names, and the stamps of the analysis
// files in the order they were folded. A start whose inputs are as kept takes the summary instead
// of reading and folding a year of analyses again. The file holds nothing that cannot be made
// again: one that is missing, damaged, of another version or kept from other inputs means one full
// fold, whose result replaces it.
//
// A value holding only the file's path: any thread; the insight store folds one summary at a time.
class KeptWorkSummary {
public:
    static inline const QString fileName = QStringLiteral("work_summary.json");

    // What a fold reads. Compared as a whole: a summary is taken only for equal inputs.
    struct Inputs {
        QString ownerName;
        QStringList ownerNames;
        // The digest of the analysed sessions' files (FileStampDigest); empty when it cannot be
        // told: an analysed session whose reader names no file, or a file changed within the tick
        // the look began in.
        QByteArray analyses;

        bool known() const { return !analyses.isEmpty(); }
        bool operator==(const Inputs&) const = default;
    };

    explicit KeptWorkSummary(QString appDataDirectory);

    // The inputs of a fold of `sessions` for this owner. Taken before the fold reads anything, so
    // that a file replaced while the fold reads shows as changed at the next look.
    static Inputs inputsOf(const SessionAnalysisReader& reader, const QList<RecordingSession>& sessions,
                           const QString& ownerName, const QStringList& ownerNames);

    // The kept summary when it was kept for `inputs`, with `now` as its generation time; nothing
    // when the inputs are unknown or differ, or the file is missing or does not read (logged).
    std::optional<WorkSummary> take(const Inputs& inputs, const QDateTime& now) const;
    // Keeps `summary` as the fold of `inputs`, atomically and private to the user; nothing for
    // unknown inputs. A failed write is logged: the next start folds again.
    void keep(const Inputs& inputs, const WorkSummary& summary) const;

    QString filePath() const { return path_; }

private:
    QString path_;
};

} // namespace vesk
