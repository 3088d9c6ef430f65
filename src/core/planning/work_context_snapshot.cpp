#include "core/planning/work_context_snapshot.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"
#include "core/conversation/conversation_draft_task.h"

#include <QCryptographicHash>
#include <QStringEncoder>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

namespace vesk {

using namespace json::strict;

namespace {

using SnapshotSection = QList<WorkContextItem> WorkContextSnapshot::*;

struct NamedSection {
    const char* name;  // the header in the revision
    const char* key;   // the JSON key
    SnapshotSection list;
};

constexpr std::array<NamedSection, 7> sections{{
    {"today", "todayItems", &WorkContextSnapshot::todayItems},
    {"history", "unfinishedHistory", &WorkContextSnapshot::unfinishedHistory},
    {"upcoming", "upcomingItems", &WorkContextSnapshot::upcomingItems},
    {"suggestions", "pendingSuggestions", &WorkContextSnapshot::pendingSuggestions},
    {"drafts", "sessionDrafts", &WorkContextSnapshot::sessionDrafts},
    {"runs", "recentRuns", &WorkContextSnapshot::recentRuns},
    {"unscheduled", "unscheduledItems", &WorkContextSnapshot::unscheduledItems},
}};

// Seconds since 1970 as the shortest decimal that reads back as the same double, in plain notation
// with at least one digit after the point; -1.0 without a date. Written at `out`, which has room
// for any double; returns the end.
char* writeDateNumber(char* out, char* limit, const std::optional<QDateTime>& date)
{
    const double seconds = date ? double(date->toMSecsSinceEpoch()) / 1000.0 : -1.0;
    const auto [end, error] = std::to_chars(out, limit, seconds, std::chars_format::fixed);
    if (error != std::errc())
        return out;
    if (std::find(out, end, '.') == end && end + 2 <= limit) {
        end[0] = '.';
        end[1] = '0';
        return end + 2;
    }
    return end;
}

// The revision's input, gathered in one reused buffer and handed to the hash in large pieces: a
// snapshot of a big plan has tens of thousands of lines, and a buffer per field made the
// allocations cost more than the hash itself.
class RevisionInput {
public:
    explicit RevisionInput(QCryptographicHash& hash)
        : hash_(hash)
    {
        buffer_.reserve(flushSize + 4096);
    }
    ~RevisionInput() { flush(); }

    void append(const char* latin1) { buffer_.append(latin1); }
    void append(char c) { buffer_.push_back(c); }
    // The text as QString::toUtf8() writes it. The encoder would write a lone surrogate as U+FFFD
    // where toUtf8() writes '?', so a text with any surrogate takes the slow road.
    void append(const QString& text)
    {
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); })) {
            const QByteArray utf8 = text.toUtf8();
            buffer_.append(utf8.constData(), size_t(utf8.size()));
            return;
        }
        const size_t start = buffer_.size();
        buffer_.resize(start + size_t(text.size()) * 3);
        char* end = encoder_.appendToBuffer(buffer_.data() + start, text);
        buffer_.resize(size_t(end - buffer_.data()));
    }
    void appendDate(const std::optional<QDateTime>& date)
    {
        const size_t start = buffer_.size();
        buffer_.resize(start + 400);
        char* end = writeDateNumber(buffer_.data() + start, buffer_.data() + buffer_.size(), date);
        buffer_.resize(size_t(end - buffer_.data()));
    }
    // Hands what is gathered to the hash once it is large enough.
    void lineDone()
    {
        if (buffer_.size() >= flushSize)
            flush();
    }

private:
    static constexpr size_t flushSize = 64 * 1024;

    void flush()
    {
        hash_.addData(QByteArrayView(buffer_.data(), qsizetype(buffer_.size())));
        buffer_.clear();
    }

    QCryptographicHash& hash_;
    QStringEncoder encoder_{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    std::string buffer_;
};

bool sameReference(const WorkItemReference& a, const WorkItemReference& b)
{
    return a.source == b.source && a.id == b.id;
}

} // namespace

WorkContextItem workContextItem(const ConversationDraftTask& draft)
{
    WorkContextItem item;
    item.ref = WorkItemReference{WorkItemReference::Source::sessionDraft, uuidString(draft.id)};
    item.title = draft.title;
    item.detail = draft.detail;
    item.date = draft.scheduledAt;
    item.isScheduled = false;
    item.statusText = QStringLiteral("草案");
    item.deliverable = draft.deliverable;
    item.acceptanceCriteria = draft.acceptanceCriteria;
    item.confirmationNotes = draft.confirmationNotes;
    return item;
}

QList<WorkContextItem> WorkContextSnapshot::allItems() const
{
    QList<WorkContextItem> all;
    all.reserve(totalCount());
    for (const NamedSection& section : sections)
        all.append(this->*section.list);
    return all;
}

std::optional<WorkContextItem> WorkContextSnapshot::item(const WorkItemReference& ref) const
{
    for (const NamedSection& section : sections) {
        for (const WorkContextItem& candidate : this->*section.list) {
            if (sameReference(candidate.ref, ref))
                return candidate;
        }
    }
    return std::nullopt;
}

bool WorkContextSnapshot::isValidReference(const WorkItemReference& ref) const
{
    return !ref.id.isEmpty() && item(ref).has_value();
}

qsizetype WorkContextSnapshot::totalCount() const
{
    qsizetype total = 0;
    for (const NamedSection& section : sections)
        total += (this->*section.list).size();
    return total;
}

QString WorkContextSnapshot::revision() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    {
        RevisionInput input(hash);
        for (const NamedSection& section : sections) {
            input.append('#');
            input.append(section.name);
            input.append('\n');
            for (const WorkContextItem& item : this->*section.list) {
                input.append(WorkItemReference::toRaw(item.ref.source));
                input.append(':');
                input.append(item.ref.id);
                input.append('|');
                input.append(item.title);
                input.append('|');
                input.appendDate(item.date);
                input.append('|');
                input.append(item.statusText);
                input.append('\n');
                input.lineDone();
            }
        }
    }
    return QString::fromLatin1(hash.result().left(6).toHex());
}

WorkContextSnapshot WorkContextSnapshot::scoped(const QList<ConversationDraftTask>& drafts) const
{
    WorkContextSnapshot copy = *this;
    copy.sessionDrafts.clear();
    copy.sessionDrafts.reserve(drafts.size());
    for (const ConversationDraftTask& draft : drafts)
        copy.sessionDrafts.append(workContextItem(draft));
    return copy;
}

QJsonObject WorkContextSnapshot::toJson(DateEncoding encoding) const
{
    QJsonObject object;
    for (const NamedSection& section : sections)
        object.insert(QLatin1String(section.key),
                      arrayOf(this->*section.list, [encoding](const WorkContextItem& item) { return item.toJson(encoding); }));
    object.insert(QStringLiteral("generatedAt"), dates::toJson(generatedAt, encoding));
    return object;
}

WorkContextSnapshot WorkContextSnapshot::fromJson(const QJsonObject& object, DateEncoding encoding)
{
    WorkContextSnapshot snapshot;
    const auto decode = [encoding](const QJsonValue& value) {
        return WorkContextItem::fromJson(asObject(value, "work context item"), encoding);
    };
    for (const NamedSection& section : sections) {
        const bool optional = section.list == &WorkContextSnapshot::unscheduledItems;
        const QJsonArray array = optional ? optionalArray(object, section.key).value_or(QJsonArray()) : requiredArray(object, section.key);
        snapshot.*section.list = listOf<WorkContextItem>(array, decode);
    }
    snapshot.generatedAt = requiredDate(object, "generatedAt", encoding);
    return snapshot;
}

} // namespace vesk
