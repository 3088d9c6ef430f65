#include "support/bench_support.h"

#include "core/config/vesk_config.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>

#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vesk::bench {

double upperMedian(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    const auto middle = samples.begin() + samples.size() / 2;
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

double median(std::vector<double> samples)
{
    if (samples.empty() || samples.size() % 2 == 1)
        return upperMedian(std::move(samples));
    const auto middle = samples.begin() + samples.size() / 2;
    std::nth_element(samples.begin(), middle, samples.end());
    // nth_element leaves the lower half before `middle`: its largest is the lower middle sample.
    return (*std::max_element(samples.begin(), middle) + *middle) / 2;
}

namespace {

// One memory figure of /proc/self/status ("VmHWM", "VmRSS"), in megabytes; -1 when unreadable.
double statusMegabytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

double peakResidentMegabytes()
{
    return statusMegabytes("VmHWM");
}

double residentMegabytes()
{
    return statusMegabytes("VmRSS");
}

bool resetPeakResident()
{
    // Writing "5" to clear_refs resets the high-water mark (Linux 4.0 and later).
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

namespace {

double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

double processCpuSeconds()
{
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double threadCpuSeconds()
{
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

WrittenBytes writtenBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return {};
    qint64 handed = -1;
    qint64 toStorage = -1;
    qint64 cancelled = -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon);
        const qint64 value = line.mid(colon + 1).trimmed().toLongLong();
        if (name == "wchar")
            handed = value;
        else if (name == "write_bytes")
            toStorage = value;
        else if (name == "cancelled_write_bytes")
            cancelled = value;
    }
    return {handed, toStorage >= 0 && cancelled >= 0 ? toStorage - cancelled : -1};
}

namespace {

// The file's bytes read straight from the descriptor at the file's size: the least a read can do.
// Empty on failure (a stored file is never empty).
QByteArray readAtSize(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return {};
    }
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    return got == bytes.size() ? bytes : QByteArray();
}

} // namespace

qint64 readAndParseFloor(const QStringList& paths)
{
    // One parser for every file, as a reader that takes many files in would keep its buffers.
    simdjson::dom::parser parser;
    qint64 total = 0;
    for (const QString& path : paths) {
        const QByteArray bytes = readAtSize(path);
        if (bytes.isEmpty())
            return -1;
        // The parser needs its padding past the end; the copy is part of taking the file in.
        const simdjson::padded_string padded(bytes.constData(), size_t(bytes.size()));
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS)
            return -1;
        total += bytes.size();
    }
    return total;
}

namespace {

simdjson::dom::parser& floorParser()
{
    thread_local simdjson::dom::parser parser;
    return parser;
}

bool parsedFloor(const char* data, qsizetype size)
{
    const simdjson::padded_string padded(data, size_t(size));
    simdjson::dom::element root;
    return floorParser().parse(padded).get(root) == simdjson::SUCCESS;
}

} // namespace

bool parseFloor(QByteArrayView json)
{
    return parsedFloor(json.data(), json.size());
}

QByteArray parseTextAtFloor(QByteArrayView json, const char* pointer)
{
    const simdjson::padded_string padded(json.data(), size_t(json.size()));
    simdjson::dom::element root;
    if (floorParser().parse(padded).get(root) != simdjson::SUCCESS)
        return {};
    std::string_view text;
    if (root.at_pointer(pointer).get(text) != simdjson::SUCCESS)
        return {};
    return QByteArray(text.data(), qsizetype(text.size()));
}

qint64 parseLinesFloor(QByteArrayView lines)
{
    qint64 parsed = 0;
    qsizetype from = 0;
    while (from < lines.size()) {
        qsizetype end = lines.indexOf('\n', from);
        if (end < 0)
            end = lines.size();
        if (end > from) {
            if (!parsedFloor(lines.data() + from, end - from))
                return -1;
            ++parsed;
        }
        from = end + 1;
    }
    return parsed;
}

bool writeAndSyncFloor(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        written += n;
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

std::optional<QByteArray> completeRequestBody(const QByteArray& buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QByteArray head = buffer.left(headerEnd).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    return buffer.mid(headerEnd + 4, length);
}


double timeMs(const std::function<void()>& work, int rounds)
{
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return upperMedian(samples);
}

void printFigure(const char* name, double ms, double floorMs, double targetMs)
{
    if (floorMs >= 0)
        std::printf("%-44s %9.3f ms  floor %9.3f ms  ratio %5.2f  target < %g ms\n", name, ms, floorMs,
                    floorMs > 0 ? ms / floorMs : 0.0, targetMs);
    else
        std::printf("%-44s %9.3f ms  target < %g ms\n", name, ms, targetMs);
    std::fflush(stdout);
}

void useDataFolder(const QString& folder)
{
    ProcessFacts facts;
    facts.build.bundleIdentifier = QStringLiteral("com.tandrel.vesk");
    facts.applicationSupportFolder = folder;
    facts.preferencesFolder = folder;
    VeskConfig::replaceContextForTesting(std::make_shared<ConfigContext>(facts));
}

} // namespace vesk::bench
