#include "core/base/json.h"

#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/base/staged_files.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace json {

namespace {

template <class T, class Accept, class Convert>
Field<T> read(const QJsonObject& object, const QString& key, Accept accept, Convert convert)
{
    Field<T> field;
    field.key = key;
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return field;
    if (!accept(*it)) {
        field.state = FieldState::wrongType;
        return field;
    }
    field.state = FieldState::ok;
    field.value = convert(*it);
    return field;
}

} // namespace

Field<QString> string(const QJsonObject& object, const QString& key)
{
    return read<QString>(object, key, [](const QJsonValue& v) { return v.isString(); },
                         [](const QJsonValue& v) { return v.toString(); });
}

Field<bool> boolean(const QJsonObject& object, const QString& key)
{
    return read<bool>(object, key, [](const QJsonValue& v) { return v.isBool(); },
                      [](const QJsonValue& v) { return v.toBool(); });
}

Field<double> number(const QJsonObject& object, const QString& key)
{
    return read<double>(object, key, [](const QJsonValue& v) { return v.isDouble(); },
                        [](const QJsonValue& v) { return v.toDouble(); });
}

Field<qint64> integer(const QJsonObject& object, const QString& key)
{
    return read<qint64>(
        object, key,
        [](const QJsonValue& v) {
            if (!v.isDouble())
                return false;
            const double d = v.toDouble();
            return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
        },
        [](const QJsonValue& v) { return static_cast<qint64>(v.toDouble()); });
}

Field<QJsonArray> array(const QJsonObject& object, const QString& key)
{
    return read<QJsonArray>(object, key, [](const QJsonValue& v) { return v.isArray(); },
                            [](const QJsonValue& v) { return v.toArray(); });
}

Field<QJsonObject> object(const QJsonObject& object, const QString& key)
{
    return read<QJsonObject>(object, key, [](const QJsonValue& v) { return v.isObject(); },
                             [](const QJsonValue& v) { return v.toObject(); });
}

Field<QDateTime> date(const QJsonObject& object, const QString& key, DateEncoding encoding)
{
    return read<QDateTime>(
        object, key, [encoding](const QJsonValue& v) { return dates::fromJson(v, encoding).has_value(); },
        [encoding](const QJsonValue& v) { return *dates::fromJson(v, encoding); });
}

Field<QStringList> stringList(const QJsonObject& object, const QString& key)
{
    return read<QStringList>(object, key, [](const QJsonValue& v) { return v.isArray(); },
                             [](const QJsonValue& v) {
                                 QStringList list;
                                 for (const auto& element : v.toArray()) {
                                     if (element.isString())
                                         list.append(element.toString());
                                 }
                                 return list;
                             });
}

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<bool>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QDateTime>& value,
                     DateEncoding encoding)
{
    if (value)
        object.insert(key, dates::toJson(*value, encoding));
}

QByteArray pretty(const QJsonDocument& document)
{
    return document.toJson(QJsonDocument::Indented);
}

bool isArrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return false;
    }
    return true;
}

} // namespace json

namespace {

// The rest of the file behind `fd`, read at the size fstat gives (to its end when that is 0, as
// for the files of /proc). A file of the file system is read straight from its descriptor:
// through QIODevice, every read of a small file first filled (and allocated) a 16 KB buffer.
std::optional<QByteArray> readDescriptor(int fd, qint64 offset)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    const qint64 size = S_ISREG(info.st_mode) ? std::max<qint64>(0, qint64(info.st_size) - offset) : 0;
    QByteArray bytes;
    bytes.reserve(qsizetype(size > 0 ? size : 4096) + JsonFile::readSpare);
    bytes.resize(qsizetype(size > 0 ? size : 4096));
    qsizetype got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (size > 0)
                break; // the size it had when read: an atomically replaced file never grows
            bytes.resize(got + std::max<qsizetype>(4096, got / 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    // Room for a parser that reads past the end of its text (a file read to its end may have
    // grown into its last bytes), zeroed so that nothing reads memory never written.
    if (bytes.data_ptr().freeSpaceAtEnd() < JsonFile::readSpare)
        bytes.reserve(got + JsonFile::readSpare);
    std::memset(bytes.data() + got, 0, size_t(JsonFile::readSpare));
    return bytes;
}

} // namespace

std::optional<QByteArray> JsonFile::readOpenFile(QFileDevice& file)
{
    // Straight from the descriptor when nothing of the file sits in the device's own buffer.
    if (file.handle() >= 0 && ::lseek(file.handle(), 0, SEEK_CUR) == file.pos())
        return readDescriptor(file.handle(), file.pos());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> JsonFile::readFile(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = readDescriptor(fd, 0);
    if (!bytes && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return bytes;
}

JsonFile::BytesResult JsonFile::readBytes(const QString& path, const QString& logTag)
{
    BytesResult result;
    if (!QFileInfo::exists(path))
        return result;
    std::optional<QByteArray> bytes = readFile(path, &result.error);
    if (!bytes) {
        result.status = Status::unreadable;
        logLine(logTag, QStringLiteral("cannot read %1: %2").arg(path, result.error));
        return result;
    }
    result.status = Status::ok;
    result.bytes = std::move(*bytes);
    return result;
}

JsonFile::ReadResult JsonFile::read(const QString& path, const QString& logTag)
{
    ReadResult result;
    BytesResult read = readBytes(path, logTag);
    result.status = read.status;
    if (read.status != Status::ok)
        return result;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
    read.bytes = QByteArray();
    if (error.error != QJsonParseError::NoError) {
        result.status = Status::corrupt;
        result.keptAsidePath = keepAside(path, logTag, error.errorString());
        return result;
    }
    result.document = std::move(document);
    return result;
}

namespace {

// A write killed between QSaveFile's link of its temporary file and the rename over the target
// leaves "<target>.XXXXXX" (six letters and digits) beside it. The next process that writes into
// the folder removes those, once per folder: a later kill needs a later process to clean up after
// it. A file counts as such a leftover only when it is 0600 (every temporary file of ours is, from
// before its first byte), its target is the file just written or exists beside it, and it has not
// changed for a minute, so a user's own "notes.backup" and a writer in the middle of its rename are
// left alone.
void removeStaleTemporaries(const QFileInfo& written)
{
    static std::mutex mutex;
    static QSet<QString> cleaned;
    const QString folder = written.absolutePath();
    {
        std::lock_guard lock(mutex);
        if (cleaned.contains(folder))
            return;
        cleaned.insert(folder);
    }
    constexpr QFileDevice::Permissions kModeBits(0x7077);  // owner, group and others; not "user"
    static const QRegularExpression temporaryName(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = temporaryName.match(entry.fileName());
        if (!match.hasMatch() || (entry.permissions() & kModeBits) != PrivateStorage::fileMode)
            continue;
        const QString target = match.captured(1);
        if (target != written.fileName() && !QFileInfo(dir.filePath(target)).isFile())
            continue;
        if (entry.lastModified().toUTC() >= staleBefore)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            logLine(QStringLiteral("JsonFile"), QStringLiteral("removed %1, left by an interrupted write").arg(entry.absoluteFilePath()));
    }
}

// Writes every byte to `fd`; 0 when all of them went, else the errno of the write that stopped
// (ENOSPC for a write that stopped short without one).
int writeAll(int fd, QByteArrayView bytes)
{
    if (fd < 0)
        return EBADF;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        left -= n;
    }
    return 0;
}

} // namespace

QString JsonFile::writeErrorText(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("磁盘已满");
    return QString::fromLocal8Bit(std::strerror(error));
}

bool JsonFile::appendBytes(const QString& path, QByteArrayView bytes, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = writeErrorText(errno);
        return false;
    }
    struct stat info {};
    int failed = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (failed == 0 && (info.st_mode & 0077) != 0)
        ::fchmod(fd, 0600); // a file an earlier version made wider
    if (failed == 0) {
        failed = writeAll(fd, bytes);
        // What went before the failure is cut off again: a part of a line would be read as a
        // damaged record, and the next append would start in its middle.
        if (failed != 0 && ::ftruncate(fd, info.st_size) != 0)
            logLine(QStringLiteral("JsonFile"), QStringLiteral("could not cut %1 back after a failed append").arg(path));
    }
    ::close(fd);
    if (failed != 0 && error)
        *error = writeErrorText(failed);
    return failed == 0;
}

QHash<qsizetype, QString> JsonFile::writeManyBytes(const QList<std::pair<QString, QByteArray>>& files)
{
    QHash<qsizetype, QString> failed;
    const QList<StagedFiles::File> staged = StagedFiles::stage(files, &failed);
    const QHash<qsizetype, QString> notCommitted = StagedFiles::commit(staged);
    for (auto it = notCommitted.cbegin(); it != notCommitted.cend(); ++it)
        failed.insert(staged[it.key()].index, it.value());
    return failed;
}

QList<StagedFiles::File> StagedFiles::stage(const QList<std::pair<QString, QByteArray>>& files,
                                           QHash<qsizetype, QString>* failed)
{
    const auto fail = [&](qsizetype index, const QString& why) { failed->insert(index, why); };
    // The temporaries are named like QSaveFile's ("<file>.XXXXXX", 0600), so one an interrupted
    // write leaves behind is cleaned up like theirs.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<quint64> calls{0};
    quint64 seed = (quint64(::getpid()) * 0x9E3779B97F4A7C15ULL ^ quint64(QDateTime::currentMSecsSinceEpoch()))
                 + calls.fetch_add(1) * 0xBF58476D1CE4E5B9ULL;
    QHash<QString, QString> folders; // absolute folder -> why it cannot be used; empty when usable
    QList<File> staged;
    staged.reserve(files.size());
    for (qsizetype k = 0; k < files.size(); ++k) {
        const QFileInfo info(files[k].first);
        const QString folder = info.absolutePath();
        auto known = folders.constFind(folder);
        if (known == folders.cend()) {
            QString why;
            known = folders.insert(folder, PrivateStorage::makeFolder(folder, &why) ? QString() : why);
            if (known->isEmpty())
                removeStaleTemporaries(info);
        }
        if (!known->isEmpty()) {
            fail(k, *known);
            continue;
        }
        const QByteArray target = QFile::encodeName(info.absoluteFilePath());
        QByteArray temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
            temporary = target + '.';
            for (int c = 0; c < 6; ++c) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                temporary += alphabet[(seed >> 33) % (sizeof(alphabet) - 1)];
            }
            fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            fail(k, JsonFile::writeErrorText(errno));
            continue;
        }
        const int error = writeAll(fd, files[k].second);
        if (::close(fd) != 0 && error == 0) {
            fail(k, JsonFile::writeErrorText(errno));
            ::unlink(temporary.constData());
            continue;
        }
        if (error != 0) {
            fail(k, JsonFile::writeErrorText(error));
            ::unlink(temporary.constData());
            continue;
        }
        staged.append({k, target, temporary, folder});
    }
    return staged;
}

QHash<qsizetype, QString> StagedFiles::commit(const QList<File>& staged)
{
    QHash<qsizetype, QString> failed;
    if (staged.isEmpty())
        return failed;
    const auto fail = [&](qsizetype position, const QString& why) { failed.insert(position, why); };
    // One flush of the file system for every temporary; where it cannot be asked, each is synced.
    const int anchor = ::open(QFile::encodeName(staged.constFirst().folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = anchor >= 0 && ::syncfs(anchor) == 0;
    if (anchor >= 0)
        ::close(anchor);
    QSet<QString> renamedIn;
    for (qsizetype position = 0; position < staged.size(); ++position) {
        const File& file = staged[position];
        if (!flushed) {
            const int fd = ::open(file.temporary.constData(), O_WRONLY | O_CLOEXEC);
            const int error = fd < 0 ? errno : (::fsync(fd) == 0 ? 0 : errno);
            if (fd >= 0)
                ::close(fd);
            if (error != 0) {
                fail(position, JsonFile::writeErrorText(error));
                ::unlink(file.temporary.constData());
                continue;
            }
        }
        if (::rename(file.temporary.constData(), file.target.constData()) != 0) {
            fail(position, JsonFile::writeErrorText(errno));
            ::unlink(file.temporary.constData());
            continue;
        }
        renamedIn.insert(file.folder);
    }
    for (const QString& folder : std::as_const(renamedIn)) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return failed;
}

void StagedFiles::discard(const File& staged)
{
    ::unlink(staged.temporary.constData());
}

bool JsonFile::write(const QString& path, const QJsonDocument& document, QString* error)
{
    return writeBytes(path, json::pretty(document), error);
}

bool JsonFile::writeBytes(const QString& path, const QByteArray& bytes, QString* error, Folders folders)
{
    return writePieces(path, {QByteArrayView(bytes)}, error, folders);
}

bool JsonFile::writePieces(const QString& path, const QList<QByteArrayView>& pieces, QString* error, Folders folders)
{
    return writeStream(
        path,
        [&pieces](const PieceWriter& write) {
            for (const QByteArrayView piece : pieces) {
                if (!write(piece))
                    return false;
            }
            return true;
        },
        error, folders);
}

bool JsonFile::writeStream(const QString& path, const std::function<bool(const PieceWriter& write)>& produce, QString* error,
                           Folders folders)
{
    const QFileInfo info(path);
    if (folders != Folders::create && !QFileInfo(info.absolutePath()).isDir()) {
        if (error)
            *error = writeErrorText(ENOENT);
        return false;
    }
    // Without the folder the save file cannot open either, so a folder deleted meanwhile stays gone.
    if (folders == Folders::create && !PrivateStorage::makeFolder(info.absolutePath(), error))
        return false;
    QSaveFile file(path);
    // 0600 before the first byte, whatever mode an earlier version of the file had. Unbuffered, so
    // that a short write (a full disk or quota) shows in write()'s count: through the buffer it
    // surfaced nowhere and the commit put a truncated file in place of the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !PrivateStorage::restrictFile(file)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Straight to the descriptor: after a short write QFileDevice keeps no error (its text is
    // "Unknown error"), and the errno of the write that failed is the cause the user must read.
    int failed = 0;
    const PieceWriter write = [&](QByteArrayView piece) {
        if (failed == 0)
            failed = writeAll(file.handle(), piece);
        return failed == 0;
    };
    const bool produced = produce(write);
    if (failed != 0 || !produced) {
        if (error)
            *error = failed != 0 ? JsonFile::writeErrorText(failed) : QStringLiteral("the writing was given up");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (folders != Folders::usersOwn)
        removeStaleTemporaries(info);
    return true;
}

QString JsonFile::keepAside(const QString& path, const QString& logTag, const QString& reason)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFile::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QStringLiteral("-") + QString::number(n);
    if (!QFile::rename(path, target)) {
        logLine(logTag, QStringLiteral("unreadable file %1 (%2) could not be moved aside").arg(path, reason));
        return {};
    }
    logLine(logTag, QStringLiteral("unreadable file %1 (%2) kept as %3").arg(path, reason, target));
    return target;
}

} // namespace vesk
