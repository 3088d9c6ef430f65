#include "core/base/json_array_file.h"

#include "core/base/private_storage.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vesk {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

QString lastSystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Copies the first `length` bytes of `source` to the start of `target`, in the kernel where it can
// (no user-space buffer; a file system that shares extents does not even copy).
bool copyPrefix(int source, int target, qint64 length)
{
    loff_t in = 0;
    loff_t out = 0;
    while (in < length) {
        const ssize_t copied = ::copy_file_range(source, &in, target, &out, static_cast<size_t>(length - in), 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return false;  // the source is shorter than it was
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            return false;
        std::vector<char> buffer(1 << 20);
        while (in < length) {
            const ssize_t got = ::pread(source, buffer.data(), std::min<size_t>(buffer.size(), size_t(length - in)), in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::pwrite(target, buffer.data() + done, size_t(got - done), out);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return false;
                done += put;
                out += put;
            }
            in += got;
        }
    }
    return true;
}

} // namespace

std::optional<JsonArrayFile::Scan> JsonArrayFile::scan(QIODevice& source, const std::function<bool(const QByteArray&)>& takeRun,
                                                       bool acceptCutEnd)
{
    Scan result;
    QByteArray buffer;      // bytes not yet handed on, from the current run's first element on
    qint64 consumed = 0;    // offset in the source of buffer[0]
    qsizetype at = 0;       // next byte of buffer to look at
    qsizetype inRun = 0;    // elements ended in the current run
    bool started = false;   // the opening bracket was seen
    bool closed = false;    // the closing bracket was seen
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    bool sawElement = false;  // something other than white space since the last element ended
    qsizetype lastComma = -1; // in buffer, the comma that ended the current run's last element
    qint64 elementEnd = 0;    // offset just after the last byte of an element seen so far
    qint64 wholeEnd = 0;      // the same for the last element a comma ended
    const auto handOn = [&](qsizetype end) {
        QByteArray run;
        run.reserve(end + 2);
        run.append('[').append(buffer.constData(), end).append(']');
        return takeRun(run);
    };
    const qint64 origin = source.pos();
    while (true) {
        const QByteArray block = source.read(1 << 20);
        if (block.isEmpty())
            break;
        buffer.append(block);
        for (; at < buffer.size(); ++at) {
            const char c = buffer.at(at);
            if (closed || !started) {
                if (isJsonSpace(c))
                    continue;
                if (closed || c != '[')
                    return std::nullopt;  // something before the array or after it
                started = true;
                buffer.remove(0, at + 1);
                consumed += at + 1;
                at = -1;
                elementEnd = wholeEnd = origin + consumed;
                continue;
            }
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                elementEnd = origin + consumed + at + 1;
                continue;
            }
            if (c == '"') {
                inString = true;
                sawElement = true;
            } else if (c == '{' || c == '[') {
                ++depth;
                sawElement = true;
            } else if ((c == '}' || c == ']') && depth > 0) {
                --depth;
            } else if (c == ']' || c == '}') {
                if (c == '}' || (!sawElement && inRun > 0))
                    return std::nullopt;  // a stray brace, or a trailing comma
                if (sawElement && !handOn(at))
                    return std::nullopt;
                result.contentEnd = elementEnd;
                closed = true;
                continue;
            } else if (c == ',' && depth == 0) {
                if (!sawElement)
                    return std::nullopt;
                sawElement = false;
                lastComma = at;
                wholeEnd = elementEnd;
                if (++inRun == runLength) {
                    if (!handOn(at))
                        return std::nullopt;
                    buffer.remove(0, at + 1);
                    consumed += at + 1;
                    at = -1;
                    inRun = 0;
                    lastComma = -1;
                }
                continue;
            } else if (isJsonSpace(c)) {
                continue;
            } else {
                sawElement = true;
            }
            elementEnd = origin + consumed + at + 1;
        }
    }
    if (closed)
        return result;
    if (!acceptCutEnd || !started)
        return std::nullopt;
    result.cut = true;
    // The last element may be whole, only the end missing; else the elements before it are.
    if (sawElement && depth == 0 && !inString && handOn(buffer.size())) {
        result.contentEnd = elementEnd;
    } else {
        if (inRun > 0 && !handOn(lastComma))
            return std::nullopt;
        result.contentEnd = wholeEnd;
    }
    return result;
}

bool JsonArrayFile::replace(const QString& path, QFileDevice* prefixSource, qint64 prefixLength, QByteArrayView tail,
                            QString* error)
{
    // Written aside and renamed over the file like every stored file (JsonFile::writeBytes), but
    // by hand for the splice: the old prefix is copied in the kernel. Unbuffered, so that a short
    // write (a full disk or quota) shows in write()'s count instead of vanishing in the commit's
    // flush and leaving a cut file in place of the good one.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !PrivateStorage::restrictFile(out)) {
        *error = out.errorString();
        out.cancelWriting();
        return false;
    }
    bool ok = true;
    if (prefixLength > 0) {
        ok = prefixSource && copyPrefix(prefixSource->handle(), out.handle(), prefixLength) && out.seek(prefixLength);
        if (!ok)
            *error = lastSystemError();
    }
    ok = ok && out.write(tail.data(), tail.size()) == tail.size();
    if (!ok) {
        if (error->isEmpty())
            *error = out.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

JsonArrayFile::Appended JsonArrayFile::appendInPlace(QFileDevice& out, qint64 keptLength, QByteArrayView oldEnd,
                                                     QByteArrayView tail)
{
    Appended result;
    errno = 0;
    // A bracket behind white space goes first, on its own (one byte is written whole or not at
    // all): the tail's comma, landing before it, would otherwise leave a kill's file damaged.
    const qsizetype bracket = oldEnd.indexOf(']');
    bool ok = bracket <= 0 || (out.seek(keptLength + bracket) && out.write(" ", 1) == 1);
    ok = ok && out.seek(keptLength) && out.write(tail.data(), tail.size()) == tail.size();
    if (ok) {
        result.ok = true;
        return result;
    }
    result.error = errno != 0 ? lastSystemError() : out.errorString();
    result.endRestored = out.seek(keptLength) && out.write(oldEnd.data(), oldEnd.size()) == oldEnd.size()
                         && out.resize(keptLength + oldEnd.size());
    return result;
}

} // namespace vesk
