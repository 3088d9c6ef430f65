#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What every timing program reads of its own figures: the median of its samples, its memory and
// its CPU time.
namespace vesk::bench {

// The median of `samples`: the mean of the middle two for an even count; 0 when there are none.
double median(std::vector<double> samples);

// The middle sample of `samples`, the upper of the middle two for an even count (always a measured
// value); 0 when there are none.
double upperMedian(std::vector<double> samples);

// The peak resident memory of this process so far (Linux "VmHWM"), in megabytes; -1 when unreadable.
double peakResidentMegabytes();

// The resident memory of this process now (Linux "VmRSS"), in megabytes; -1 when unreadable.
double residentMegabytes();

// Resets the kernel's high-water mark of resident memory, so that the next peak read is of what ran
// since. False when the kernel does not allow it.
bool resetPeakResident();

// CPU seconds used so far by the whole process (every thread) and by the calling thread.
double processCpuSeconds();
double threadCpuSeconds();

// What this process has written so far, from Linux's /proc/self/io; -1 each when unreadable.
struct WrittenBytes {
    qint64 handed = -1; // handed to write calls ("wchar"), also what rewrote pages still in memory
    qint64 stored = -1; // sent on to the storage layer ("write_bytes" less "cancelled_write_bytes")
};
WrittenBytes writtenBytes();

// The floors the store benchmarks print beside their figures: the least work the same job needs,
// with no model built.

// Reads each file at its known size into one buffer and parses it with simdjson's document reader,
// which validates every byte and unescapes every string: at least the work any of the project's
// readers does to take the same file in, and less than none of them. Returns the number of bytes
// read; -1 when a file cannot be read or is not JSON.
qint64 readAndParseFloor(const QStringList& paths);

// The same for text already in memory: `json` copied into simdjson's padded buffer and parsed by
// its document reader (one parser per thread, kept between calls as a reader of many pages keeps
// its buffers). False when it is not JSON.
bool parseFloor(QByteArrayView json);
// Every non-empty line of `lines` parsed so, as a document of its own (JSON Lines). The number of
// lines parsed; -1 when one is not JSON.
qint64 parseLinesFloor(QByteArrayView lines);

// The text at `pointer` (a JSON pointer, "/choices/0/message/content") of `json` parsed so; empty
// when it is not JSON or holds no text there.
QByteArray parseTextAtFloor(QByteArrayView json, const char* pointer);

// Writes `bytes` to `path` (created or truncated) and waits for them to reach the disk (fsync).
// False when the write or the sync fails.
bool writeAndSyncFloor(const QString& path, const QByteArray& bytes);

// Makes `folder` the data folder of this process (its application-support and preference
// folders), as a test does, so that a program writes nothing of the user's.
void useDataFolder(const QString& folder);

// The loopback servers of the benchmarks: the body of the HTTP request collected in `buffer`, by
// its Content-Length; nothing while the request is still incomplete.
std::optional<QByteArray> completeRequestBody(const QByteArray& buffer);

// The upper median wall time of `rounds` runs of `work`, in milliseconds.
double timeMs(const std::function<void()>& work, int rounds = 9);
// One figure per line: its name, the time, the floor and the ratio to it when the floor is not
// negative, and the target.
void printFigure(const char* name, double ms, double floorMs, double targetMs);

} // namespace vesk::bench
