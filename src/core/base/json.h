#pragma once

#include "core/base/date_coding.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <stdexcept>

class QFileDevice;

namespace vesk {

// A stored record lacks a field it cannot do without, or holds it with the wrong type.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// An array whose every element is an object (an empty array is one).
bool isArrayOfObjects(const QJsonValue& value);

// How a field of a JSON object reads. A JSON null counts as absent.
enum class FieldState { absent, wrongType, ok };

// One field read tolerantly: the caller decides what an absent or wrong-typed value means.
template <class T>
struct Field {
    QString key;
    FieldState state = FieldState::absent;
    T value{};

    bool ok() const { return state == FieldState::ok; }
    bool absent() const { return state == FieldState::absent; }
    bool wrongType() const { return state == FieldState::wrongType; }
    T valueOr(T fallback) const { return ok() ? value : std::move(fallback); }
    std::optional<T> optional() const { return ok() ? std::optional<T>(value) : std::nullopt; }
    // The value, or DecodeError naming the key when it is absent or of another type.
    const T& required() const&
    {
        throwUnlessOk();
        return value;
    }
    // On a temporary field the value is handed out, not referred to: `for (auto& e :
    // json::array(o, k).required())` would otherwise walk an array destroyed with the field.
    T required() &&
    {
        throwUnlessOk();
        return std::move(value);
    }

private:
    void throwUnlessOk() const
    {
        if (state == FieldState::absent)
            throw DecodeError("missing key \"" + key.toStdString() + "\"");
        if (state == FieldState::wrongType)
            throw DecodeError("wrong type for key \"" + key.toStdString() + "\"");
    }
};

Field<QString> string(const QJsonObject& object, const QString& key);
Field<bool> boolean(const QJsonObject& object, const QString& key);
Field<double> number(const QJsonObject& object, const QString& key);
// A number with no fractional part within the range of qint64; other numbers are wrongType.
Field<qint64> integer(const QJsonObject& object, const QString& key);
Field<QJsonArray> array(const QJsonObject& object, const QString& key);
Field<QJsonObject> object(const QJsonObject& object, const QString& key);
Field<QDateTime> date(const QJsonObject& object, const QString& key, DateEncoding encoding);
// A list of texts; elements that are not texts are skipped. wrongType when the value is no list.
Field<QStringList> stringList(const QJsonObject& object, const QString& key);

// Sets `key` when the value is present; leaves the key out otherwise.
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QString>& value);
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<double>& value);
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<bool>& value);
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<QDateTime>& value,
                     DateEncoding encoding);

// Pretty-printed (indented) UTF-8 text of a document.
QByteArray pretty(const QJsonDocument& document);

} // namespace json

// Reading and writing whole JSON documents on disk.
class JsonFile {
public:
    enum class Status {
        missing,    // no file: a fresh start
        ok,         // `document` holds the content
        corrupt,    // not JSON; the file was moved aside to `keptAsidePath`
        unreadable, // exists but could not be opened; left where it is
    };
    struct ReadResult {
        Status status = Status::missing;
        QJsonDocument document;
        QString keptAsidePath;
    };

    // Reads and parses `path`. A file that is not valid JSON is moved aside (see keepAside) so the
    // owner's next write cannot destroy the user's data; `logTag` names the owner in the log line.
    static ReadResult read(const QString& path, const QString& logTag);

    // The whole content of a file in one buffer of the file's known size; nothing (with `error`
    // set when given) when it cannot be opened or read. Every stored document is read through
    // these: readAll() grows its buffer step by step, copying it and touching every page of each
    // new step (a 20 MB file cost a 33 MB buffer). Files that report no size (pipes, /proc) are
    // read to their end; a regular file is read at the size it had when the read began.
    // The buffer has `readSpare` zeroed bytes allocated after its content, which a parser that
    // reads past the end of its text (the stored files' one-pass readers) uses in place of a
    // padded copy; the content and its size are the file's.
    static constexpr qsizetype readSpare = 64;
    static std::optional<QByteArray> readFile(const QString& path, QString* error = nullptr);
    // The same for the rest of a file a caller has opened (with the spare when nothing of the file
    // sits in the device's own buffer).
    static std::optional<QByteArray> readOpenFile(QFileDevice& file);

    struct BytesResult {
        Status status = Status::missing; // never corrupt: the bytes are not parsed
        QByteArray bytes;                // for ok
        QString error;                   // for unreadable: why
    };
    // The bytes of `path` as readOpenFile() reads them, for owners with a reader of their own.
    // An unreadable file is logged and left where it is.
    static BytesResult readBytes(const QString& path, const QString& logTag);

    // Whether a write creates missing parent folders, or writes nothing without them (for a write
    // that must not bring back a folder somebody deleted). `usersOwn` is a folder of the user's that
    // Vesk does not own (the Desktop, a chosen export folder): it must exist too, and nothing else
    // in it is touched (no clean-up of files an interrupted write may have left).
    enum class Folders { create, mustExist, usersOwn };

    // Writes the document pretty-printed, replacing the file atomically, creating missing parent
    // folders. The file is 0600 and created folders 0700 (see PrivateStorage). Returns false (with
    // `error` set when given, naming the cause as writeErrorText() does) when nothing was replaced.
    static bool write(const QString& path, const QJsonDocument& document, QString* error = nullptr);
    // Same for raw bytes.
    static bool writeBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                           Folders folders = Folders::create);
    // Same for bytes handed over in pieces, written one after the other: a large part that is kept
    // between writes goes to the file without being copied into one buffer with the rest first.
    static bool writePieces(const QString& path, const QList<QByteArrayView>& pieces, QString* error = nullptr,
                            Folders folders = Folders::create);
    // Same for bytes made while they are written, for a document too large to hold whole:
    // `produce` hands each piece to the writer it is given, which is false once a write failed;
    // `produce` returns false to give up (nothing is replaced then).
    using PieceWriter = std::function<bool(QByteArrayView piece)>;
    static bool writeStream(const QString& path, const std::function<bool(const PieceWriter& write)>& produce,
                            QString* error = nullptr, Folders folders = Folders::create);

    // Writes many files the way writeBytes() writes one (each replaced atomically, 0600, folders
    // made), flushing the disk once for all of them instead of once per file: the bytes go to a
    // temporary beside each file, the file system is synced, then the temporaries replace the
    // files and their folders are synced. After a crash each file is its old or its new version.
    // The files not replaced: their index in `files`, and why.
    static QHash<qsizetype, QString> writeManyBytes(const QList<std::pair<QString, QByteArray>>& files);

    // Appends `bytes` to `path` (created 0600 when missing, its folder must exist), checking every
    // write: when not all of it reached the file, the file is cut back to the size it had, so a
    // full disk leaves no torn line, and false is returned with `error` set when given.
    static bool appendBytes(const QString& path, QByteArrayView bytes, QString* error = nullptr);

    // Why a write failed, from its errno: "磁盘已满" for a full disk or an exhausted quota (the
    // stores' messages put it after their own "…保存失败："), the system's text otherwise.
    static QString writeErrorText(int error);

    // Renames `path` to "<path>.corrupt-<yyyyMMdd-HHmmss>" (with "-N" added when taken), logs one
    // line with the reason and returns the new path; empty when the rename failed.
    static QString keepAside(const QString& path, const QString& logTag, const QString& reason);
};

} // namespace vesk
