#include "core/planning/work_context_snapshot.h"

#include "core/base/json_strict.h"
#include "core/base/uuid.h"
#include "core/conversation/conversation_draft_task.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <array>
#include <charconv>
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
// with at least one digit after the point; -1.0 without a date.
QByteArray dateNumber(const std::optional<QDateTime>& date)
{
    const double seconds = date ? double(date->toMSecsSinceEpoch()) / 1000.0 : -1.0;
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    QByteArray text(buffer.data(), error == std::errc() ? end - buffer.data() : 0);
    if (!text.contains('.'))
        text.append(".0");
    return text;
}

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
    QByteArray line;
    for (const NamedSection& section : sections) {
        line = QByteArray("#") + section.name + '\n';
        hash.addData(line);
        for (const WorkContextItem& item : this->*section.list) {
            line = WorkItemReference::toRaw(item.ref.source).toUtf8();
            line += ':';
            line += item.ref.id.toUtf8();
            line += '|';
            line += item.title.toUtf8();
            line += '|';
            line += dateNumber(item.date);
            line += '|';
            line += item.statusText.toUtf8();
            line += '\n';
            hash.addData(line);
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
