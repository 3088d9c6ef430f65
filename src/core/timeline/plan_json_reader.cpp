#include "core/timeline/plan_json_reader.h"

#include "core/base/json_reader.h"
#include "core/timeline/timeline_persistence.h"

#include <string>
#include <string_view>

namespace vesk::planjson {

namespace {

using jsonreader::boolean;
using jsonreader::date;
using jsonreader::enumeration;
using jsonreader::forEachField;
using jsonreader::forEachObject;
using jsonreader::integer;
using jsonreader::isNull;
using jsonreader::missing;
using jsonreader::number;
using jsonreader::objectOf;
using jsonreader::readObject;
using jsonreader::smallInteger;
using jsonreader::take;
using jsonreader::text;
using jsonreader::textList;
using jsonreader::Type;
using jsonreader::typeOf;
using jsonreader::wrongType;
namespace od = jsonreader::od;

// --- The plan's records ---

ActionSpec decodeAction(od::object& object)
{
    ActionSpec action;
    bool hasType = false;
    bool hasParams = false;
    forEachField(object, [&](std::string_view key, od::value& value) {
        if (key == "type") {
            action.type = enumeration<ActionSpec::ActionType>(value, "type", &actionSpecTypeFromRaw);
            hasType = true;
        } else if (key == "params") {
            od::object params = objectOf(value, "params");
            action.params.clear();
            for (auto member : params) {
                od::field param = take(std::move(member));
                const std::string_view name = take(param.unescaped_key());
                const QString paramKey = QString::fromUtf8(name.data(), qsizetype(name.size()));
                od::value& paramValue = param.value();
                if (typeOf(paramValue) != Type::string)
                    wrongType("params");
                action.params.insert(paramKey, text(paramValue, "params"));
            }
            hasParams = true;
        }
    });
    if (!hasType)
        missing("type");
    if (!hasParams)
        missing("params");
    return action;
}

SubTask decodeSubTask(od::object& object)
{
    SubTask sub;
    bool hasID = false;
    bool hasTitle = false;
    bool hasDone = false;
    forEachField(object, [&](std::string_view key, od::value& value) {
        if (key == "id") {
            sub.id = text(value, "id");
            hasID = true;
        } else if (key == "title") {
            sub.title = text(value, "title");
            hasTitle = true;
        } else if (key == "isDone") {
            sub.isDone = boolean(value, "isDone");
            hasDone = true;
        } else if (key == "source") {
            sub.source = enumeration<SubTaskSource>(value, "source", &subTaskSourceFromRaw);
        } else if (key == "description") {
            sub.description = text(value, "description");
        } else if (key == "action") {
            od::object action = objectOf(value, "action");
            sub.action = decodeAction(action);
        }
    });
    if (!hasID)
        missing("id");
    if (!hasTitle)
        missing("title");
    if (!hasDone)
        missing("isDone");
    return sub;
}

TimelineItem decodeItem(od::object& object, DateEncoding encoding)
{
    TimelineItem item;
    enum : unsigned {
        hasID = 1u << 0,
        hasTitle = 1u << 1,
        hasStart = 1u << 2,
        hasCategory = 1u << 3,
        hasStatus = 1u << 4,
        hasSource = 1u << 5,
        hasCreated = 1u << 6,
    };
    unsigned seen = 0;
    forEachField(object, [&](std::string_view key, od::value& value) {
        // The keys most items carry first.
        if (key == "id") {
            item.id = text(value, "id");
            seen |= hasID;
        } else if (key == "title") {
            item.title = text(value, "title");
            seen |= hasTitle;
        } else if (key == "scheduledDate") {
            item.scheduledDate = date(value, "scheduledDate", encoding);
            seen |= hasStart;
        } else if (key == "category") {
            item.category = enumeration<TimelineCategory>(value, "category", &timelineCategoryFromRaw);
            seen |= hasCategory;
        } else if (key == "status") {
            item.status = enumeration<TimelineItemStatus>(value, "status", &timelineItemStatusFromRaw);
            seen |= hasStatus;
        } else if (key == "source") {
            item.source = enumeration<TimelineItemSource>(value, "source", &timelineItemSourceFromRaw);
            seen |= hasSource;
        } else if (key == "createdAt") {
            item.createdAt = date(value, "createdAt", encoding);
            seen |= hasCreated;
        } else if (key == "detail") {
            item.detail = text(value, "detail");
        } else if (key == "deliverable") {
            item.deliverable = text(value, "deliverable");
        } else if (key == "estimatedMinutes") {
            item.estimatedMinutes = smallInteger(value, "estimatedMinutes");
        } else if (key == "priority") {
            const qint64 raw = integer(value, "priority");
            item.priority = taskPriorityFromRaw(raw);
            if (!item.priority)
                throw DecodeError("unknown value " + std::to_string(raw) + " for key \"priority\"");
        } else if (key == "energyLevel") {
            item.energyLevel = enumeration<EnergyLevel>(value, "energyLevel", &energyLevelFromRaw);
        } else if (key == "repeatRule") {
            od::object rule = objectOf(value, "repeatRule");
            std::optional<RepeatFrequency> frequency;
            std::optional<qint64> interval;
            forEachField(rule, [&](std::string_view ruleKey, od::value& ruleValue) {
                if (ruleKey == "frequency")
                    frequency = enumeration<RepeatFrequency>(ruleValue, "frequency", &repeatFrequencyFromRaw);
                else if (ruleKey == "interval")
                    interval = integer(ruleValue, "interval");
            });
            if (!frequency)
                missing("frequency");
            if (!interval)
                missing("interval");
            item.repeatRule = RepeatRule{*frequency, *interval};
        } else if (key == "reminders") {
            QList<TaskReminder> reminders;
            forEachObject(value, "reminders", [&](od::object& reminder) {
                std::optional<QString> id;
                std::optional<qint64> minutes;
                forEachField(reminder, [&](std::string_view reminderKey, od::value& reminderValue) {
                    if (reminderKey == "id")
                        id = text(reminderValue, "id");
                    else if (reminderKey == "minutesBefore")
                        minutes = integer(reminderValue, "minutesBefore");
                });
                if (!id)
                    missing("id");
                if (!minutes)
                    missing("minutesBefore");
                reminders.append(TaskReminder{*id, *minutes});
            });
            item.reminders = std::move(reminders);
        } else if (key == "subtasks") {
            QList<SubTask> subtasks;
            forEachObject(value, "subtasks", [&](od::object& sub) { subtasks.append(decodeSubTask(sub)); });
            item.subtasks = std::move(subtasks);
        } else if (key == "timeIsUserSpecified") {
            item.timeIsUserSpecified = boolean(value, "timeIsUserSpecified");
        } else if (key == "projectID") {
            item.projectID = text(value, "projectID");
        } else if (key == "recipientName") {
            item.recipientName = text(value, "recipientName");
        } else if (key == "groupID") {
            item.groupID = text(value, "groupID");
        } else if (key == "sourceTaskName") {
            item.sourceTaskName = text(value, "sourceTaskName");
        } else if (key == "suggestionConfidence") {
            item.suggestionConfidence = number(value, "suggestionConfidence");
        } else if (key == "acceptanceCriteria") {
            item.acceptanceCriteria = textList(value, "acceptanceCriteria");
        } else if (key == "confirmationNotes") {
            item.confirmationNotes = textList(value, "confirmationNotes");
        } else if (key == "durationIsUserSpecified") {
            item.durationIsUserSpecified = boolean(value, "durationIsUserSpecified");
        } else if (key == "contentIsUserEdited") {
            item.contentIsUserEdited = boolean(value, "contentIsUserEdited");
        }
    });
    // In the order the fields are listed, so that one missing key is named the same way always.
    const std::pair<unsigned, const char*> required[] = {{hasID, "id"},           {hasTitle, "title"},
                                                         {hasStart, "scheduledDate"}, {hasCategory, "category"},
                                                         {hasStatus, "status"},   {hasSource, "source"},
                                                         {hasCreated, "createdAt"}};
    for (const auto& [flag, key] : required) {
        if (!(seen & flag))
            missing(key);
    }
    return item;
}

FlowStatus decodeFlowStatus(od::object& object)
{
    // The reason and the note matter only for their own kind: a stray one of the other kind is
    // not read, whatever it holds.
    struct Text {
        std::optional<QString> value;
        bool wrongType = false;
    };
    std::optional<QString> type;
    Text reason;
    Text note;
    forEachField(object, [&](std::string_view key, od::value& value) {
        if (key == "type") {
            type = text(value, "type");
        } else if (key == "reason" || key == "note") {
            Text& read = key == "reason" ? reason : note;
            read = {};
            if (typeOf(value) == Type::string)
                read.value = text(value, key == "reason" ? "reason" : "note");
            else
                read.wrongType = true;
        }
    });
    if (!type)
        missing("type");
    const auto required = [](const Text& read, const char* key) {
        if (read.wrongType)
            wrongType(key);
        if (!read.value)
            missing(key);
        return *read.value;
    };
    if (*type == QLatin1String("blocked"))
        return FlowStatus::blocked(required(reason, "reason"));
    if (*type == QLatin1String("flowing"))
        return FlowStatus::flowing(required(note, "note"));
    if (*type == QLatin1String("uncertain"))
        return FlowStatus::uncertain();
    throw DecodeError("unknown value \"" + type->toStdString() + "\" for key \"type\"");
}

ProcessNarrative decodeNarrative(od::object& object)
{
    std::optional<QString> doing;
    std::optional<FlowStatus> flow;
    std::optional<QString> suggestion;
    forEachField(object, [&](std::string_view key, od::value& value) {
        if (key == "currentDoing") {
            doing = text(value, "currentDoing");
        } else if (key == "flowStatus") {
            od::object status = objectOf(value, "flowStatus");
            flow = decodeFlowStatus(status);
        } else if (key == "suggestion") {
            suggestion = text(value, "suggestion");
        }
    });
    if (!doing)
        missing("currentDoing");
    if (!flow)
        missing("flowStatus");
    if (!suggestion)
        missing("suggestion");
    return {*doing, *flow, *suggestion};
}

MigrationSuggestion decodeMigrationSuggestion(od::object& object)
{
    MigrationSuggestion suggestion;
    bool hasID = false;
    bool hasTitle = false;
    bool hasWhy = false;
    bool hasDecision = false;
    forEachField(object, [&](std::string_view key, od::value& value) {
        if (key == "id") {
            suggestion.id = text(value, "id");
            hasID = true;
        } else if (key == "title") {
            suggestion.title = text(value, "title");
            hasTitle = true;
        } else if (key == "whyToday") {
            suggestion.whyToday = text(value, "whyToday");
            hasWhy = true;
        } else if (key == "decision") {
            suggestion.decision = enumeration<MigrationDecision>(value, "decision", &migrationDecisionFromRaw);
            hasDecision = true;
        } else if (key == "sourceContext") {
            suggestion.sourceContext = text(value, "sourceContext");
        } else if (key == "suggestedTimeSlot") {
            suggestion.suggestedTimeSlot = text(value, "suggestedTimeSlot");
        } else if (key == "sourceActionID") {
            suggestion.sourceActionID = text(value, "sourceActionID");
        } else if (key == "sourcePriority") {
            suggestion.sourcePriority = integer(value, "sourcePriority");
        } else if (key == "deliverable") {
            suggestion.deliverable = text(value, "deliverable");
        } else if (key == "suggestionConfidence") {
            suggestion.suggestionConfidence = number(value, "suggestionConfidence");
        } else if (key == "projectID") {
            suggestion.projectID = text(value, "projectID");
        } else if (key == "recipientName") {
            suggestion.recipientName = text(value, "recipientName");
        }
    });
    if (!hasID)
        missing("id");
    if (!hasTitle)
        missing("title");
    if (!hasWhy)
        missing("whyToday");
    if (!hasDecision)
        missing("decision");
    return suggestion;
}

DraftAction decodeDraftAction(od::object& object, DateEncoding encoding)
{
    DraftAction draft;
    unsigned seen = 0;
    forEachField(object, [&](std::string_view key, od::value& value) {
        if (key == "id") {
            draft.id = text(value, "id");
            seen |= 1u;
        } else if (key == "title") {
            draft.title = text(value, "title");
            seen |= 2u;
        } else if (key == "draftContent") {
            draft.draftContent = text(value, "draftContent");
            seen |= 4u;
        } else if (key == "actionType") {
            draft.actionType = enumeration<DraftActionType>(value, "actionType", &draftActionTypeFromRaw);
            seen |= 8u;
        } else if (key == "generatedAt") {
            draft.generatedAt = date(value, "generatedAt", encoding);
            seen |= 16u;
        } else if (key == "status") {
            draft.status = enumeration<DraftStatus>(value, "status", &draftStatusFromRaw);
            seen |= 32u;
        }
    });
    const char* const keys[] = {"id", "title", "draftContent", "actionType", "generatedAt", "status"};
    for (unsigned k = 0; k < 6; ++k) {
        if (!(seen & (1u << k)))
            missing(keys[k]);
    }
    return draft;
}

QList<TimelineItem> decodeItems(od::value& value, const char* key, DateEncoding encoding)
{
    QList<TimelineItem> items;
    forEachObject(value, key, [&](od::object& object) { items.append(decodeItem(object, encoding)); }, &items);
    return items;
}

} // namespace

TimelineSnapshot snapshot(const QByteArray& text)
{
    return readObject(text, [](od::object& root) {
        constexpr DateEncoding planDates = DateEncoding::iso8601;
        TimelineSnapshot snapshot;
        bool hasDays = false;
        bool hasSuggestions = false;
        bool hasDrafts = false;
        bool hasSavedAt = false;
        forEachField(root, [&](std::string_view key, od::value& value) {
            if (key == "days") {
                QList<TimelineDay> days;
                forEachObject(value, "days", [&](od::object& day) {
                    std::optional<QString> label;
                    std::optional<QDateTime> start;
                    std::optional<QList<TimelineItem>> items;
                    forEachField(day, [&](std::string_view dayKey, od::value& dayValue) {
                        if (dayKey == "dateLabel")
                            label = jsonreader::text(dayValue, "dateLabel");
                        else if (dayKey == "date")
                            start = date(dayValue, "date", planDates);
                        else if (dayKey == "items")
                            items = decodeItems(dayValue, "items", planDates);
                    });
                    if (!label)
                        missing("dateLabel");
                    if (!start)
                        missing("date");
                    if (!items)
                        missing("items");
                    days.append(TimelineDay{std::move(*label), *start, std::move(*items)});
                });
                snapshot.days = std::move(days);
                hasDays = true;
            } else if (key == "currentNarrative") {
                od::object narrative = objectOf(value, "currentNarrative");
                snapshot.currentNarrative = decodeNarrative(narrative);
            } else if (key == "migrationSuggestions") {
                QList<MigrationSuggestion> suggestions;
                forEachObject(value, "migrationSuggestions",
                              [&](od::object& suggestion) { suggestions.append(decodeMigrationSuggestion(suggestion)); });
                snapshot.migrationSuggestions = std::move(suggestions);
                hasSuggestions = true;
            } else if (key == "draftActions") {
                QList<DraftAction> drafts;
                forEachObject(value, "draftActions",
                              [&](od::object& draft) { drafts.append(decodeDraftAction(draft, planDates)); });
                snapshot.draftActions = std::move(drafts);
                hasDrafts = true;
            } else if (key == "savedAt") {
                snapshot.savedAt = date(value, "savedAt", planDates);
                hasSavedAt = true;
            } else if (key == "unscheduledItems") {
                snapshot.unscheduledItems = decodeItems(value, "unscheduledItems", planDates);
            }
        });
        if (!hasDays)
            missing("days");
        if (!hasSuggestions)
            missing("migrationSuggestions");
        if (!hasDrafts)
            missing("draftActions");
        if (!hasSavedAt)
            missing("savedAt");
        return snapshot;
    });
}

QList<TimelineItem> archiveItems(const QByteArray& text)
{
    return readObject(text, [](od::object& root) {
        std::optional<QList<TimelineItem>> items;
        bool hasSavedAt = false;
        forEachField(root, [&](std::string_view key, od::value& value) {
            if (key == "savedAt") {
                date(value, "savedAt", DateEncoding::iso8601);
                hasSavedAt = true;
            } else if (key == "items") {
                items = decodeItems(value, "items", DateEncoding::iso8601);
            }
        });
        if (!hasSavedAt)
            missing("savedAt");
        if (!items)
            missing("items");
        return std::move(*items);
    });
}

QSet<QString> archiveIDs(const QByteArray& text)
{
    return readObject(text, [](od::object& root) {
        std::optional<QSet<QString>> ids;
        bool hasSavedAt = false;
        forEachField(root, [&](std::string_view key, od::value& value) {
            if (key == "savedAt") {
                date(value, "savedAt", DateEncoding::iso8601);
                hasSavedAt = true;
            } else if (key == "items") {
                QSet<QString> read;
                forEachObject(value, "items", [&](od::object& item) {
                    std::optional<QString> id;
                    forEachField(item, [&](std::string_view itemKey, od::value& itemValue) {
                        if (itemKey == "id")
                            id = jsonreader::text(itemValue, "id");
                    });
                    if (!id)
                        missing("id");
                    read.insert(*id);
                });
                ids = std::move(read);
            }
        });
        if (!hasSavedAt)
            missing("savedAt");
        if (!ids)
            missing("items");
        return std::move(*ids);
    });
}

void binEntries(const QByteArray& text, DateEncoding encoding,
                const std::function<void(TimelineItem, QDateTime, std::optional<bool>)>& entry)
{
    readObject(text, [&](od::object& root) {
        bool hasEntries = false;
        forEachField(root, [&](std::string_view key, od::value& value) {
            if (key != "entries")
                return;
            forEachObject(value, "entries", [&](od::object& object) {
                std::optional<TimelineItem> item;
                std::optional<QDateTime> deletedAt;
                std::optional<bool> unscheduled;
                forEachField(object, [&](std::string_view entryKey, od::value& entryValue) {
                    if (entryKey == "item") {
                        od::object read = objectOf(entryValue, "item");
                        item = decodeItem(read, encoding);
                    } else if (entryKey == "deletedAt") {
                        deletedAt = date(entryValue, "deletedAt", encoding);
                    } else if (entryKey == "unscheduled") {
                        unscheduled = boolean(entryValue, "unscheduled");
                    }
                });
                if (!item)
                    missing("item");
                if (!deletedAt)
                    missing("deletedAt");
                entry(std::move(*item), *deletedAt, unscheduled);
            });
            hasEntries = true;
        });
        if (!hasEntries)
            missing("entries");
        return 0;
    });
}

TimelineItem item(const QByteArray& text, DateEncoding encoding)
{
    return readObject(text, [encoding](od::object& object) { return decodeItem(object, encoding); });
}

FlowStatus flowStatus(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return decodeFlowStatus(object); });
}

ProcessNarrative narrative(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return decodeNarrative(object); });
}

MigrationSuggestion migrationSuggestion(const QByteArray& text)
{
    return readObject(text, [](od::object& object) { return decodeMigrationSuggestion(object); });
}

DraftAction draftAction(const QByteArray& text, DateEncoding encoding)
{
    return readObject(text, [encoding](od::object& object) { return decodeDraftAction(object, encoding); });
}

} // namespace vesk::planjson
