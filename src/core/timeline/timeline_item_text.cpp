#include "core/timeline/timeline_item_text.h"

#include <QLocale>

#include <cmath>

namespace vesk {

void TimelineJsonText::string(const QString& text)
{
    out_.append('"');
    const QByteArray utf8 = text.toUtf8();
    qsizetype plain = 0; // start of the run not copied yet
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out_.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out_.append("\\\"");
            break;
        case '\\':
            out_.append("\\\\");
            break;
        case '\b':
            out_.append("\\b");
            break;
        case '\f':
            out_.append("\\f");
            break;
        case '\n':
            out_.append("\\n");
            break;
        case '\r':
            out_.append("\\r");
            break;
        case '\t':
            out_.append("\\t");
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF], '\0'};
            out_.append(escaped);
        }
        }
    }
    out_.append(utf8.constData() + plain, utf8.size() - plain);
    out_.append('"');
}

void TimelineJsonText::number(double value)
{
    if (!std::isfinite(value)) {
        out_.append("null"); // JSON has no infinities; Qt's writer does the same
        return;
    }
    if (value == std::floor(value) && std::abs(value) < 1e15) {
        out_.append(QByteArray::number(static_cast<qint64>(value)));
        return;
    }
    out_.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void TimelineJsonText::date(const QDateTime& value, DateEncoding encoding)
{
    if (encoding == DateEncoding::referenceSeconds) {
        number(dates::toReferenceSeconds(value));
        return;
    }
    string(encoding == DateEncoding::iso8601 ? dates::toIso8601(value) : dates::toIso8601Fractional(value));
}

void TimelineJsonText::key(int depth, const char* name)
{
    out_.append(first_ ? "\n" : ",\n");
    first_ = false;
    indent(depth + 1);
    out_.append('"');
    out_.append(name);
    out_.append("\": ");
}

void TimelineJsonText::end(int depth, bool empty)
{
    if (!empty) {
        out_.append('\n');
        indent(depth);
    }
    out_.append('}');
    first_ = false;
}

void TimelineJsonText::stringList(const QStringList& list, int depth)
{
    if (list.isEmpty()) {
        out_.append("[]");
        return;
    }
    out_.append("[\n");
    for (qsizetype i = 0; i < list.size(); ++i) {
        indent(depth + 1);
        string(list[i]);
        out_.append(i + 1 < list.size() ? ",\n" : "\n");
    }
    indent(depth);
    out_.append(']');
}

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
    // Elements of a list member at depth + 1, each an object at depth + 2.
    const auto objects = [&](const char* name, qsizetype count, const auto& writeOne) {
        key(depth, name);
        if (count == 0) {
            out_.append("[]");
            return;
        }
        out_.append("[\n");
        for (qsizetype i = 0; i < count; ++i) {
            indent(depth + 2);
            writeOne(i, depth + 2);
            out_.append(i + 1 < count ? ",\n" : "\n");
        }
        indent(depth + 1);
        out_.append(']');
    };

    begin();
    key(depth, "id");
    string(item.id);
    key(depth, "title");
    string(item.title);
    text("detail", item.detail);
    text("deliverable", item.deliverable);
    key(depth, "scheduledDate");
    date(item.scheduledDate, encoding);
    if (item.estimatedMinutes) {
        key(depth, "estimatedMinutes");
        number(qint64(*item.estimatedMinutes));
    }
    key(depth, "category");
    string(toRaw(item.category));
    key(depth, "status");
    string(toRaw(item.status));
    key(depth, "source");
    string(toRaw(item.source));
    key(depth, "createdAt");
    date(item.createdAt, encoding);
    if (item.priority) {
        key(depth, "priority");
        number(qint64(toRaw(*item.priority)));
    }
    if (item.energyLevel) {
        key(depth, "energyLevel");
        string(toRaw(*item.energyLevel));
    }
    if (item.repeatRule) {
        key(depth, "repeatRule");
        begin();
        key(depth + 1, "frequency");
        string(toRaw(item.repeatRule->frequency));
        key(depth + 1, "interval");
        number(item.repeatRule->interval);
        end(depth + 1, false);
    }
    if (item.reminders) {
        const QList<TaskReminder>& reminders = *item.reminders;
        objects("reminders", reminders.size(), [&](qsizetype i, int at) {
            begin();
            key(at, "id");
            string(reminders[i].id);
            key(at, "minutesBefore");
            number(reminders[i].minutesBefore);
            end(at, false);
        });
    }
    if (item.subtasks) {
        const QList<SubTask>& subtasks = *item.subtasks;
        objects("subtasks", subtasks.size(), [&](qsizetype i, int at) {
            const SubTask& sub = subtasks[i];
            begin();
            key(at, "id");
            string(sub.id);
            key(at, "title");
            string(sub.title);
            key(at, "isDone");
            boolean(sub.isDone);
            key(at, "source");
            string(toRaw(sub.source));
            if (sub.description) {
                key(at, "description");
                string(*sub.description);
            }
            if (sub.action) {
                key(at, "action");
                begin();
                key(at + 1, "type");
                string(toRaw(sub.action->type));
                key(at + 1, "params");
                begin();
                for (auto it = sub.action->params.cbegin(); it != sub.action->params.cend(); ++it) {
                    out_.append(first_ ? "\n" : ",\n");
                    first_ = false;
                    indent(at + 3);
                    string(it.key());
                    out_.append(": ");
                    string(it.value());
                }
                end(at + 2, sub.action->params.isEmpty());
                end(at + 1, false);
            }
            end(at, false);
        });
    }
    flag("timeIsUserSpecified", item.timeIsUserSpecified);
    text("projectID", item.projectID);
    text("recipientName", item.recipientName);
    text("groupID", item.groupID);
    text("sourceTaskName", item.sourceTaskName);
    if (item.suggestionConfidence) {
        key(depth, "suggestionConfidence");
        number(*item.suggestionConfidence);
    }
    list("acceptanceCriteria", item.acceptanceCriteria);
    list("confirmationNotes", item.confirmationNotes);
    flag("durationIsUserSpecified", item.durationIsUserSpecified);
    flag("contentIsUserEdited", item.contentIsUserEdited);
    end(depth, false);
}

void TimelineItemTextCache::beginPass()
{
    ++pass_;
}

const QByteArray& TimelineItemTextCache::text(const TimelineItem& item, int depth)
{
    auto found = entries_.find(item.id);
    if (found != entries_.end()) {
        if (found->depth == depth && found->item == item) {
            found->pass = pass_;
            return found->text;
        }
        if (found->pass == pass_) {
            // A second copy of an id within one pass: the first copy keeps the entry.
            scratch_.clear();
            TimelineJsonText(scratch_).item(item, depth, encoding_);
            return scratch_;
        }
    } else {
        found = entries_.emplace(item.id);
    }
    found->item = item;
    found->depth = depth;
    found->pass = pass_;
    found->text.clear();
    TimelineJsonText(found->text).item(item, depth, encoding_);
    return found->text;
}

void TimelineItemTextCache::endPass()
{
    entries_.removeIf([this](const auto& entry) { return entry.value().pass != pass_; });
}

} // namespace vesk
