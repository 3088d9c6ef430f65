#include "core/episodes/agent_tool_memory_store.h"

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/private_storage.h"
#include "core/base/secret_redaction.h"
#include "core/base/text_units.h"
#include "core/execution/agent_execution_package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vesk {

namespace {

const QString toolMemoryLogTag = QStringLiteral("ToolMemory");

// A lesson id names a file of the folder: nothing that leaves it or hides in it.
bool isFileStem(const QString& id)
{
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.startsWith(QLatin1Char('.'));
}

} // namespace

AgentToolMemoryStore::AgentToolMemoryStore(QString directory, QTimeZone timeZone, QObject* parent)
    : QObject(parent)
    , directory_(std::move(directory))
    , timeZone_(std::move(timeZone))
{
    PrivateStorage::makeFolder(directory_);
    load();
}

QString AgentToolMemoryStore::mask(const QString& text)
{
    return SecretRedaction::redactingSecrets(AgentExecutionPackageBuilder::maskCredentials(text));
}

QSet<QString> AgentToolMemoryStore::terms(const QString& text)
{
    QSet<QString> out;
    const QString lower = text.toLower();
    // Words: split at everything that is not a letter, digit or combining mark.
    QString word;
    auto endWord = [&] {
        if (text::graphemeCount(word) >= 2)
            out.insert(word);
        word.clear();
    };
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        char32_t point = c.unicode();
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            point = QChar::surrogateToUcs4(c, lower.at(i + 1));
            length = 2;
        }
        if (text::isAlphanumeric(point))
            word.append(lower.constData() + i, length);
        else
            endWord();
        i += length - 1;
    }
    endWord();
    // Runs of two and three characters of the text without white space (punctuation stays).
    QString compact;
    compact.reserve(lower.size());
    for (QChar c : lower) {
        if (!c.isSpace())
            compact.append(c);
    }
    const QStringList characters = text::graphemes(compact);
    for (qsizetype i = 0; i + 1 < characters.size(); ++i)
        out.insert(characters.at(i) + characters.at(i + 1));
    for (qsizetype i = 0; i + 2 < characters.size(); ++i)
        out.insert(characters.at(i) + characters.at(i + 1) + characters.at(i + 2));
    return out;
}

void AgentToolMemoryStore::load()
{
    QList<AgentToolMemory> loaded;
    const QDir folder(directory_);
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (info.suffix() != QLatin1String("json"))
            continue;
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            continue;
        try {
            loaded.append(AgentToolMemory::fromJson(document.object()));
        } catch (const DecodeError&) {
        }
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const AgentToolMemory& a, const AgentToolMemory& b) { return a.createdAt > b.createdAt; });
    setMemories(std::move(loaded));
}

void AgentToolMemoryStore::setMemories(QList<AgentToolMemory> memories)
{
    if (memories == memories_)
        return;
    memories_ = std::move(memories);
    emit memoriesChanged();
}

QString AgentToolMemoryStore::filePath(const QString& id) const
{
    return QDir(directory_).filePath(id + QStringLiteral(".json"));
}

void AgentToolMemoryStore::persist(const AgentToolMemory& memory) const
{
    if (!isFileStem(memory.id)) {
        logLine(toolMemoryLogTag, QStringLiteral("lesson not written: no file name for its id"));
        return;
    }
    QString error;
    if (!JsonFile::writeBytes(filePath(memory.id), json::pretty(QJsonDocument(memory.toJson())), &error))
        logLine(toolMemoryLogTag, QStringLiteral("lesson not written: ") + error);
}

std::optional<AgentToolMemory> AgentToolMemoryStore::learn(const AgentExecutionRun& run,
                                                           const std::optional<QString>& projectKey,
                                                           const QDateTime& now)
{
    if (!run.review())
        return std::nullopt;
    const AgentExecutionReview& review = *run.review();
    const QString summary = run.result() ? run.result()->summary : review.note.value_or(displayName(review.outcome));
    AgentToolMemory memory;
    memory.summary = mask(summary);
    if (memory.summary.isEmpty())
        return std::nullopt;

    QStringList notes;
    for (const AgentExecutionEvent& event : run.events()) {
        if (event.note)
            notes.append(*event.note);
    }
    notes = notes.mid(std::max<qsizetype>(0, notes.size() - maxPathNotes));
    for (QString& note : notes)
        note = mask(note);
    memory.path = notes.join(QStringLiteral(" → "));
    if (run.result()) {
        const QStringList evidence = (run.result()->tests + run.result()->changedFiles).mid(0, maxEvidence);
        for (const QString& entry : evidence)
            memory.evidence.append(mask(entry));
    }
    memory.id = QStringLiteral("memory-") + run.id();
    memory.runID = run.id();
    memory.taskID = run.taskID();
    memory.target = run.target();
    memory.projectKey = projectKey;
    memory.outcome = review.outcome;
    memory.authority = AgentMemoryAuthority::userConfirmed;
    memory.createdAt = now;
    // Calendar days where the user lives: across a change of daylight saving time the lesson still
    // ends at the hour it was learned.
    const QDateTime expiry = now.toTimeZone(timeZone_).addDays(lifetimeDays);
    if (expiry.isValid())
        memory.expiresAt = expiry.toUTC();

    QList<AgentToolMemory> list = memories_;
    list.removeIf([&](const AgentToolMemory& m) { return m.runID == run.id(); });
    setMemories(list);
    list.prepend(memory);
    setMemories(std::move(list));
    persist(memory);
    return memory;
}

QList<AgentToolMemory> AgentToolMemoryStore::relevant(const QString& taskText, const std::optional<QString>& projectKey,
                                                      const QDateTime& at, qsizetype limit) const
{
    const QSet<QString> taskTerms = terms(taskText);
    QList<AgentToolMemory> kept;
    if (taskTerms.isEmpty() || limit <= 0)
        return kept;
    for (const AgentToolMemory& memory : memories_) {
        if (memory.isExpired(at))
            continue;
        if (projectKey && memory.projectKey != projectKey)
            continue;
        if (terms(memory.summary + QLatin1Char(' ') + memory.path).intersects(taskTerms))
            kept.append(memory);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const AgentToolMemory& a, const AgentToolMemory& b) {
        if (a.isTrustedSuccess() != b.isTrustedSuccess())
            return a.isTrustedSuccess();
        return a.createdAt > b.createdAt;
    });
    return kept.mid(0, limit);
}

QList<AgentToolMemory> AgentToolMemoryStore::filtered(const std::optional<AgentTarget>& target,
                                                      const std::optional<QDateTime>& since) const
{
    QList<AgentToolMemory> out;
    for (const AgentToolMemory& memory : memories_) {
        if ((!target || memory.target == *target) && (!since || memory.createdAt >= *since))
            out.append(memory);
    }
    return out;
}

void AgentToolMemoryStore::remove(const QString& id)
{
    QList<AgentToolMemory> list = memories_;
    list.removeIf([&](const AgentToolMemory& m) { return m.id == id; });
    setMemories(std::move(list));
    if (!isFileStem(id))
        return;
    const QString path = filePath(id);
    if (QFile::exists(path) && !QFile::remove(path))
        logLine(toolMemoryLogTag, QStringLiteral("lesson file not deleted: ") + path);
}

void AgentToolMemoryStore::remove(const std::optional<AgentTarget>& target, const std::optional<QDateTime>& before)
{
    QStringList ids;
    for (const AgentToolMemory& memory : memories_) {
        if ((!target || memory.target == *target) && (!before || memory.createdAt < *before))
            ids.append(memory.id);
    }
    for (const QString& id : ids)
        remove(id);
}

void AgentToolMemoryStore::exportMemories(const QList<AgentToolMemory>& memories, const QString& path)
{
    QJsonArray array;
    for (const AgentToolMemory& memory : memories)
        array.append(memory.toJson());
    QString error;
    if (!JsonFile::writeBytes(path, json::pretty(QJsonDocument(array)), &error, JsonFile::Folders::usersOwn))
        throw AgentToolMemoryExportError(error.toStdString());
}

} // namespace vesk
