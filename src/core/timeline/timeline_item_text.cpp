#include "core/timeline/timeline_item_text.h"

#include <QFile>

#include <utility>

#include <sys/mman.h>

namespace vesk {

void TimelineJsonText::item(const TimelineItem& item, int depth, DateEncoding encoding)
{
    const auto text = [&](const char* name, const std::optional<QString>& value) {
        if (value) {
            key(depth, name);
            string(*value);
        }
    };
    const auto flag = [&](const char* name, const std::optional<bool>& value) {
        if (value) {
            key(depth, name);
            boolean(*value);
        }
    };
    const auto list = [&](const char* name, const std::optional<QStringList>& value) {
        if (value) {
            key(depth, name);
            stringList(*value, depth + 1);
        }
    };
    // A list member whose elements are objects at depth + 2.
    const auto objects = [&](const char* name, qsizetype count, const auto& writeOne) {
        key(depth, name);
        array(count, depth + 1, writeOne);
    };

    // Keys in byte-wise order, as Qt's writer puts them: the reader finds a member of an object
    // with ordered keys by halving instead of walking every key, for each of an item's lookups.
    begin();
    list("acceptanceCriteria", item.acceptanceCriteria);
    key(depth, "category");
    string(toRaw(item.category));
    list("confirmationNotes", item.confirmationNotes);
    flag("contentIsUserEdited", item.contentIsUserEdited);
    key(depth, "createdAt");
    date(item.createdAt, encoding);
    text("deliverable", item.deliverable);
    text("detail", item.detail);
    flag("durationIsUserSpecified", item.durationIsUserSpecified);
    if (item.energyLevel) {
        key(depth, "energyLevel");
        string(toRaw(*item.energyLevel));
    }
    if (item.estimatedMinutes) {
        key(depth, "estimatedMinutes");
        number(qint64(*item.estimatedMinutes));
    }
    text("groupID", item.groupID);
    key(depth, "id");
    string(item.id);
    if (item.priority) {
        key(depth, "priority");
        number(qint64(toRaw(*item.priority)));
    }
    text("projectID", item.projectID);
    text("recipientName", item.recipientName);
    if (item.reminders) {
        const QList<TaskReminder>& reminders = *item.reminders;
        objects("reminders", reminders.size(), [&](qsizetype i, int at) {
            begin();
            key(at, "id");
            string(reminders[i].id);
            key(at, "minutesBefore");
            number(reminders[i].minutesBefore);
            end(at);
        });
    }
    if (item.repeatRule) {
        key(depth, "repeatRule");
        begin();
        key(depth + 1, "frequency");
        string(toRaw(item.repeatRule->frequency));
        key(depth + 1, "interval");
        number(item.repeatRule->interval);
        end(depth + 1);
    }
    key(depth, "scheduledDate");
    date(item.scheduledDate, encoding);
    key(depth, "source");
    string(toRaw(item.source));
    text("sourceTaskName", item.sourceTaskName);
    key(depth, "status");
    string(toRaw(item.status));
    if (item.subtasks) {
        const QList<SubTask>& subtasks = *item.subtasks;
        objects("subtasks", subtasks.size(), [&](qsizetype i, int at) {
            const SubTask& sub = subtasks[i];
            begin();
            if (sub.action) {
                key(at, "action");
                begin();
                key(at + 1, "params");
                begin();
                for (auto it = sub.action->params.cbegin(); it != sub.action->params.cend(); ++it) {
                    key(at + 2, it.key());
                    string(it.value());
                }
                end(at + 2);
                key(at + 1, "type");
                string(toRaw(sub.action->type));
                end(at + 1);
            }
            if (sub.description) {
                key(at, "description");
                string(*sub.description);
            }
            key(at, "id");
            string(sub.id);
            key(at, "isDone");
            boolean(sub.isDone);
            key(at, "source");
            string(toRaw(sub.source));
            key(at, "title");
            string(sub.title);
            end(at);
        });
    }
    if (item.suggestionConfidence) {
        key(depth, "suggestionConfidence");
        number(*item.suggestionConfidence);
    }
    flag("timeIsUserSpecified", item.timeIsUserSpecified);
    key(depth, "title");
    string(item.title);
    end(depth);
}

TimelineItemTextCache::~TimelineItemTextCache()
{
    releaseSource();
}

void TimelineItemTextCache::releaseSource()
{
    if (source_)
        ::munmap(source_, size_t(sourceSize_));
    source_ = nullptr;
    sourceSize_ = 0;
}

void TimelineItemTextCache::beginPass(const QString& path)
{
    ++pass_;
    releaseSource();
    const bool sameFile = !path.isEmpty() && path == path_ && written_;
    path_ = path;
    const std::optional<FileStamp> expected = std::exchange(written_, std::nullopt);
    if (!sameFile || expected->size <= 0)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || FileStamp::ofDescriptor(file.handle()) != expected)
        return;
    void* pages = ::mmap(nullptr, size_t(expected->size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return;
    source_ = static_cast<char*>(pages);
    sourceSize_ = expected->size;
    // A file shorter than its stamp said (cut meanwhile) leaves nothing to copy from.
    if (file.read(source_, sourceSize_) != sourceSize_)
        releaseSource();
}

bool TimelineItemTextCache::inPlace(const Entry& entry) const
{
    const qsizetype indent = qsizetype(entry.depth) * 4;
    if (entry.length < 2 || entry.offset < indent + 1 || entry.offset + entry.length > sourceSize_)
        return false;
    const char* text = source_ + entry.offset;
    if (text[0] != '{' || text[entry.length - 1] != '}' || text[-indent - 1] != '\n')
        return false;
    for (qsizetype i = 1; i <= indent; ++i) {
        if (text[-i] != ' ')
            return false;
    }
    return true;
}

void TimelineItemTextCache::append(QByteArray& out, const TimelineItem& item, int depth)
{
    auto found = entries_.find(item.id);
    if (found != entries_.end() && found->pass == pass_) {
        // A second copy of an id within one pass: the first copy keeps the entry.
        TimelineJsonText(out).item(item, depth, encoding_);
        return;
    }
    const qsizetype offset = out.size();
    if (found != entries_.end() && found->depth == depth && found->item == item && inPlace(*found)) {
        out.append(QByteArrayView(source_ + found->offset, found->length));
        found->offset = offset;
        found->pass = pass_;
        return;
    }
    if (found == entries_.end())
        found = entries_.emplace(item.id);
    found->item = item;
    found->depth = depth;
    found->pass = pass_;
    TimelineJsonText(out).item(item, depth, encoding_);
    found->offset = offset;
    found->length = out.size() - offset;
}

void TimelineItemTextCache::endPass()
{
    entries_.removeIf([this](const auto& entry) { return entry.value().pass != pass_; });
    releaseSource();
}

void TimelineItemTextCache::written(bool ok)
{
    written_ = ok && !path_.isEmpty() ? FileStamp::of(path_) : std::nullopt;
}

void TimelineItemTextCache::forget()
{
    entries_ = {};
    written_.reset();
}

} // namespace vesk
