#pragma once

#include "core/oplog/history_recognition_document.h"
#include "core/segmentation/session_analysis.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

namespace vesk {

class HistorySearchIndex;

// Keeps the screen-recognition records of the history search in step with the stored session
// analyses: once at start-up for every analysis the index does not hold yet (the back-fill, which a
// marker file then retires), and each time the session store saves an analysis (the feed). Every
// index write of both runs on one serial worker thread of low priority, in the order they were
// asked for; the callers (main thread) never wait for the index.
namespace RecognitionHistoryFeeder {

// Written (empty) in the data folder once a back-fill wrote every readable analysis.
inline const QString backfillMarkerFileName = QStringLiteral("history-index-backfill-v1.done");

// One frame per analysed frame, in their order: the model's application name when it gave one
// (also an empty one), idle for the idle and transition states only. Pure.
QList<HistoryRecognitionFrame> recognitionFrames(const SessionAnalysis& analysis);
// The earliest frame's time (the analysis time without frames), narrative, goal and every task
// name in order, repeats and empty names kept. Pure.
HistoryRecognitionSummary recognitionSummary(const SessionAnalysis& analysis,
                                             const QList<HistoryRecognitionFrame>& frames);
// The documents of one analysis, keyed by its session id; the summary always exists. Pure.
QList<HistoryRecognitionDocument> documents(const SessionAnalysis& analysis);

// Builds the documents on the calling thread and leaves the write to the worker; a failed write is
// logged and not retried. Nothing without an index.
void feed(const SessionAnalysis& analysis, const std::shared_ptr<HistorySearchIndex>& index);

// Takes a deleted recording's records out of the index at once, so the chat's search no longer
// quotes it, and again after the writes already queued: a feed or back-fill of the session asked
// for before the deletion would otherwise bring the records back. A failure is logged. Nothing
// without an index.
void remove(const QString& sessionKey, const std::shared_ptr<HistorySearchIndex>& index);

// When an index is given and the data folder has no marker, indexes on the worker every
// "analysis/session_*.json" whose session the index does not hold, and writes the marker when
// nothing stood in the way. A file that could not be read or an index write that failed keeps the
// marker back, so the next start tries those sessions again; a file that does not decode is logged
// and skipped for good (the session store's next save of it feeds it). A set `stop` ends the
// back-fill before its next file, without the marker (the application quits).
void backfillExisting(const std::shared_ptr<HistorySearchIndex>& index, const QString& dataDirectory,
                      std::shared_ptr<const std::atomic_bool> stop = nullptr);

// The back-fill's pass itself, on the calling thread (which it lowers in priority): what the worker
// runs for backfillExisting, less the marker check before it.
void backfillNow(const std::shared_ptr<HistorySearchIndex>& index, const QString& dataDirectory,
                 const std::shared_ptr<const std::atomic_bool>& stop = nullptr);

// Blocks until every write asked for so far has run: for an orderly exit and for tests.
void waitForPendingWrites();
// Whether every write asked for so far has run; does not wait.
bool pendingWritesDone();

} // namespace RecognitionHistoryFeeder

} // namespace vesk
