#include "core/inbox/pending_inbox_document.h"

#include "core/base/json_reader.h"
#include "core/base/json_strict.h"
#include "core/base/log.h"
#include "core/inbox/inbox_json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk::inboxfile {

namespace strict = json::strict;

using Archive = PendingInboxPersistence::Archive;
using Items = PendingInboxPersistence::Items;

namespace od = jsonreader::od;
using jsonreader::forEachField;
using jsonreader::take;
using jsonreader::Type;
using jsonreader::typeOf;

// What says the document's text is not JSON. Such a document is set aside whole, as a part of it
// that cannot be decoded is not: the reader checks the text only as far as it reads it, so a part
// that fails this way must fail the read.
bool notJson(const DecodeError& error)
{
    return std::strncmp(error.what(), "not JSON", 8) == 0;
}

OpenInboxFile::OpenInboxFile(int descriptor)
    : descriptor_(descriptor)
{
    struct stat info {};
    if (descriptor_ >= 0 && ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode)) {
        size_ = qint64(info.st_size);
        modifiedSeconds_ = qint64(info.st_mtim.tv_sec);
        modifiedNanoseconds_ = qint64(info.st_mtim.tv_nsec);
    }
}

OpenInboxFile::~OpenInboxFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool OpenInboxFile::unchanged() const
{
    struct stat info {};
    return size_ >= 0 && ::fstat(descriptor_, &info) == 0 && qint64(info.st_size) == size_
           && qint64(info.st_mtim.tv_sec) == modifiedSeconds_ && qint64(info.st_mtim.tv_nsec) == modifiedNanoseconds_;
}

std::optional<QByteArray> OpenInboxFile::read(qsizetype offset, qsizetype length) const
{
    if (offset < 0 || length < 0 || offset + length > size_ || !unchanged())
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(length + JsonFile::readSpare);
    bytes.resize(length);
    qsizetype got = 0;
    while (got < length) {
        const ssize_t n = ::pread(descriptor_, bytes.data() + got, size_t(length - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    std::memset(bytes.data() + length, 0, size_t(JsonFile::readSpare));
    // A change in place while the bytes were read.
    if (!unchanged())
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> StoredInboxBatch::listText() const
{
    if (itemsSlice)
        return itemsSlice->file->read(itemsSlice->offset, itemsSlice->length);
    if (itemsText.isEmpty() && itemTexts) {
        qsizetype size = 2 + itemTexts->size();
        for (const QByteArray& text : *itemTexts)
            size += text.size();
        QByteArray list;
        list.reserve(size + JsonFile::readSpare);
        list.append('[');
        for (qsizetype i = 0; i < itemTexts->size(); ++i) {
            if (i > 0)
                list.append(',');
            list.append(itemTexts->at(i));
        }
        list.append(']');
        return list;
    }
    return itemsText;
}

namespace {

// Every element that decodes as an item; the others are skipped with a log line.
Items readItems(od::array& array, const QString& where, qsizetype& skipped)
{
    Items items;
    items.reserve(qsizetype(take(array.count_elements())));
    qsizetype i = 0;
    inboxjson::TextPool pool;
    for (auto each : array) {
        od::value element = take(std::move(each));
        try {
            if (typeOf(element) != Type::object)
                throw DecodeError("not an object");
            od::object object = take(element.get_object());
            items.append(inboxjson::item(object, inboxDates, &pool));
        } catch (const DecodeError& error) {
            if (notJson(error))
                throw;
            ++skipped;
            logLine(inboxWarnTag, QStringLiteral("skipped item %1 of %2: %3").arg(i).arg(where, QString::fromUtf8(error.what())));
        }
        ++i;
    }
    return items;
}

// The text of an array or object value as it stands in the document.
std::string_view rawView(od::value& value, const char* key, Type type)
{
    if (typeOf(value) != type)
        jsonreader::wrongType(key);
    std::string_view raw = type == Type::array ? take(take(value.get_array()).raw_json())
                                               : take(take(value.get_object()).raw_json());
    // The reader's end is where the next token starts.
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
        raw.remove_suffix(1);
    return raw;
}

QByteArray rawText(od::value& value, const char* key, Type type)
{
    const std::string_view raw = rawView(value, key, type);
    return QByteArray(raw.data(), qsizetype(raw.size()));
}

std::atomic<quint64> slicesRead{0};

// What the document is read from: its bytes, and the open file they are, when they are.
struct Source {
    const QByteArray& bytes;
    const std::shared_ptr<const OpenInboxFile>& file;
};

// A small part of the document kept in Qt's JSON for the decoders that take one.
QJsonDocument qtDocument(od::value& value, const char* key, Type type)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(rawText(value, key, type), &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(std::string("unreadable \"") + key + "\": " + error.errorString().toStdString());
    return document;
}

// The batch with the text of its snapshot's items, not the items; DecodeError when a part the
// batch cannot do without is missing or of the wrong type.
StoredInboxBatch readBatch(od::value& value, const char* key, const Source& source)
{
    od::object object = jsonreader::objectOf(value, key);
    StoredInboxBatch stored;
    UndoBatch& batch = stored.batch;
    bool hasVersion = false, hasSource = false, hasBefore = false;
    forEachField(object, [&](std::string_view field, od::value& v) {
        if (field == "version") {
            batch.version = jsonreader::text(v, "version");
            hasVersion = true;
        } else if (field == "source") {
            batch.source = jsonreader::text(v, "source");
            hasSource = true;
        } else if (field == "before") {
            od::object before = jsonreader::objectOf(v, "before");
            bool hasTakenAt = false, hasActions = false;
            forEachField(before, [&](std::string_view inner, od::value& w) {
                if (inner == "takenAt") {
                    batch.before.takenAt = jsonreader::date(w, "takenAt", inboxDates);
                    hasTakenAt = true;
                } else if (inner == "actions") {
                    const std::string_view raw = rawView(w, "actions", Type::array);
                    // The reader reads the file's own bytes unless it had to mend them first.
                    const char* const begin = source.bytes.constData();
                    if (source.file && raw.data() >= begin && raw.data() + raw.size() <= begin + source.bytes.size())
                        stored.itemsSlice = FileSlice{source.file, qsizetype(raw.data() - begin), qsizetype(raw.size()), ++slicesRead};
                    else
                        stored.itemsText = QByteArray(raw.data(), qsizetype(raw.size()));
                    hasActions = true;
                }
            });
            if (!hasTakenAt)
                jsonreader::missing("takenAt");
            if (!hasActions)
                jsonreader::missing("actions");
            hasBefore = true;
        } else if (field == "records") {
            batch.records = strict::listOf<TaskMergeRecord>(qtDocument(v, "records", Type::array).array(), [](const QJsonValue& record) {
                return TaskMergeRecord::fromJson(strict::asObject(record, "records"));
            });
        } else if (field == "applied") {
            batch.applied = jsonreader::boolean(v, "applied");
        } else if (field == "kind") {
            batch.kind = jsonreader::text(v, "kind");
        } else if (field == "decisionIDs") {
            batch.decisionIDs = jsonreader::textList(v, "decisionIDs");
        } else if (field == "token") {
            batch.token.id = jsonreader::text(v, "token");
        }
    });
    if (!hasVersion)
        jsonreader::missing("version");
    if (!hasSource)
        jsonreader::missing("source");
    if (!hasBefore)
        jsonreader::missing("before");
    return stored;
}

// The batch under `key`, or nothing: one that cannot be decoded is left out with a log line, so
// that the inbox itself still loads.
std::optional<StoredInboxBatch> optionalBatch(od::value& value, const char* key, const Source& source, qsizetype& unreadable)
{
    try {
        return readBatch(value, key, source);
    } catch (const DecodeError& error) {
        if (notJson(error))
            throw;
        ++unreadable;
        logLine(inboxWarnTag, QStringLiteral("left out the unreadable %1 (%2); the inbox is kept")
                                  .arg(QLatin1String(key), QString::fromUtf8(error.what())));
    }
    return std::nullopt;
}

} // namespace

Archive readArchive(const QByteArray& bytes, const std::shared_ptr<const OpenInboxFile>& file)
{
    od::parser parser;
    const Source source{bytes, file};
    return jsonreader::readObject(parser, bytes, [&source](od::object& root) {
        Archive archive;
        bool hasActions = false, hasCompleted = false, hasUndone = false;
        forEachField(root, [&](std::string_view key, od::value& value) {
            if (key == "actions") {
                if (typeOf(value) != Type::array)
                    jsonreader::wrongType("actions");
                od::array array = take(value.get_array());
                archive.actions = readItems(array, QStringLiteral("actions"), archive.unreadable);
                hasActions = true;
            } else if (key == "completedVersions") {
                archive.completedVersions = jsonreader::textList(value, "completedVersions");
                hasCompleted = true;
            } else if (key == "undoneVersions") {
                archive.undoneVersions = jsonreader::textList(value, "undoneVersions");
                hasUndone = true;
            } else if (key == "batch") {
                archive.batch = optionalBatch(value, "batch", source, archive.unreadable);
            } else if (key == "preparedBatch") {
                archive.preparedBatch = optionalBatch(value, "preparedBatch", source, archive.unreadable);
            } else if (key == "backfillState") {
                try {
                    archive.backfillState = SuggestionBackfillPlanner::State::fromJson(
                        qtDocument(value, "backfillState", Type::object).object(), inboxDates);
                } catch (const DecodeError& error) {
                    if (notJson(error))
                        throw;
                    ++archive.unreadable;
                    logLine(inboxWarnTag, QStringLiteral("left out the unreadable backfillState (%1); the inbox is kept")
                                              .arg(QString::fromUtf8(error.what())));
                }
            }
        });
        if (!hasActions)
            jsonreader::missing("actions");
        if (!hasCompleted)
            jsonreader::missing("completedVersions");
        if (!hasUndone)
            jsonreader::missing("undoneVersions");
        return archive;
    });
}

// The batch with the items of its snapshot decoded (from their text where they are not yet).
UndoBatch decodedBatch(const StoredInboxBatch& stored, const char* slot)
{
    if (stored.decoded)
        return stored.batch;
    UndoBatch batch = stored.batch;
    qsizetype skipped = 0;
    try {
        const std::optional<QByteArray> text = stored.listText();
        if (!text)
            throw DecodeError("the file it was read from changed since");
        od::parser parser;
        simdjson::padded_string storage;
        od::document document = jsonreader::iterate(parser, *text, storage);
        if (take(document.type()) != Type::array)
            throw DecodeError("not a list");
        od::array array = take(document.get_array());
        Items items = readItems(array, QLatin1String(slot), skipped);
        jsonreader::requireEnd(document);
        batch.before.actions = std::move(items);
    } catch (const DecodeError& error) {
        logLine(inboxWarnTag, QStringLiteral("the items of %1 cannot be read (%2)").arg(QLatin1String(slot), QString::fromUtf8(error.what())));
    }
    return batch;
}

} // namespace vesk::inboxfile
