// The latest session synthesis in the plan, and the people and project boundary.

#include "core/timeline/timeline_store.h"

#include "core/base/log.h"
#include "core/base/text_units.h"
#include "core/base/uuid.h"
#include "core/sessions/session_seams.h"

namespace vesk {

namespace {

const QString boundaryReason = QStringLiteral("人物与项目边界冲突");

// Whether the memory clears `person` to be told about `project` in a report.
bool isAllowed(const RelationshipBoundary& memory, const std::optional<QString>& person,
               const std::optional<QString>& project)
{
    return memory.evaluateRecipient(*person, project, RelationshipAction::report).kind
        == RecipientPolicyDecision::Kind::allowed;
}

} // namespace

void TimelineStore::updateFromSynthesis(const std::optional<QString>& narrative, const std::optional<QString>& coreGoal,
                                        const QList<PendingAction>& suggestions)
{
    if (narrative && coreGoal) {
        currentNarrative_ = ProcessNarrative{*coreGoal, FlowStatus::flowing(text::graphemePrefix(*narrative, 200)),
                                             QStringLiteral("基于刚才的工作记录生成")};
        emit currentNarrativeChanged();
    }
    QList<MigrationSuggestion> fresh;
    for (const PendingAction& card : suggestions) {
        if (fresh.size() == maxMigrationSuggestions)
            break;
        if (card.priority > 2)
            continue;
        MigrationSuggestion suggestion;
        suggestion.id = newUUIDString();
        suggestion.title = card.title;
        suggestion.whyToday = card.detail.value_or(QStringLiteral("来自最近工作分析"));
        suggestion.sourceContext = card.sourceTaskName;
        suggestion.sourceActionID = card.id;
        suggestion.sourcePriority = card.priority;
        suggestion.deliverable = card.deliverable;
        suggestion.suggestionConfidence = double(card.confidence);
        suggestion.decision = MigrationDecision::pending;
        suggestion.projectID = card.projectID;
        suggestion.recipientName = card.recipientName;
        fresh.append(suggestion);
    }
    QList<MigrationSuggestion> list = migrationSuggestions_;
    for (const MigrationSuggestion& suggestion : std::as_const(fresh)) {
        const bool known = std::any_of(migrationSuggestions_.cbegin(), migrationSuggestions_.cend(),
                                       [&](const MigrationSuggestion& existing) {
                                           return text::canonicallyEqual(existing.title, suggestion.title);
                                       });
        if (!known)
            list.append(suggestion);
    }
    if (list.size() > maxMigrationSuggestions)
        list = list.mid(list.size() - maxMigrationSuggestions);
    migrationSuggestions_ = list;
    emit migrationSuggestionsChanged();
    persistIfNeeded();
    logLine(logTag, QStringLiteral("updateFromSynthesis: narrative updated, %1 suggestions").arg(migrationSuggestions_.size()));
}

int TimelineStore::invalidateUnsafeRelationshipSuggestions(RelationshipBoundary& memory)
{
    const QDateTime current = now();
    int count = 0;
    const auto withdraw = [&](const QString& kind, const QString& id, const QString& title) {
        memory.add(RelationshipInvalidation{newUUIDString(), kind, id, title, boundaryReason, current});
        ++count;
    };

    // The plan's inferred items are checked against one reading of the memory: the people their
    // texts mention first, the projects only of those that mention someone.
    struct Place {
        qsizetype day = 0;
        qsizetype index = 0;
    };
    QList<Place> places;
    QList<RelationshipBoundary::Mention> candidates;
    for (qsizetype d = 0; d < days_.size(); ++d) {
        const QList<TimelineItem>& items = days_[d].items;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const TimelineItem& item = items[i];
            if (item.source != TimelineItemSource::aiInferred && item.source != TimelineItemSource::migration)
                continue;
            places.append({d, i});
            candidates.append({item.title + QLatin1Char(' ') + item.detail.value_or(QString()), item.recipientName,
                               item.projectID, {}, {}});
        }
    }
    memory.resolve(candidates);

    QList<TimelineItem> withdrawn;
    QList<Place> removed;
    for (qsizetype c = 0; c < candidates.size(); ++c) {
        const RelationshipBoundary::Mention& candidate = candidates.at(c);
        if (!candidate.person || !candidate.project || isAllowed(memory, candidate.person, candidate.project))
            continue;
        const TimelineItem& item = days_[places.at(c).day].items[places.at(c).index];
        withdraw(QStringLiteral("timeline"), item.id, item.title);
        withdrawn.append(item);
        removed.append(places.at(c));
    }
    // From the last, so the positions of the ones before stay.
    for (auto it = removed.crbegin(); it != removed.crend(); ++it)
        days_[it->day].items.removeAt(it->index);
    bool suggestionsChanged = false;
    for (MigrationSuggestion& suggestion : migrationSuggestions_) {
        if (suggestion.decision != MigrationDecision::pending)
            continue;
        std::optional<QString> person =
            suggestion.recipientName ? memory.personNamed(*suggestion.recipientName) : std::nullopt;
        if (!person)
            person = memory.personName(suggestion.title);
        std::optional<QString> project =
            suggestion.projectID ? memory.projectWithID(*suggestion.projectID) : std::nullopt;
        if (!project)
            project = memory.projectID(suggestion.title + QLatin1Char(' ') + suggestion.whyToday);
        if (!person || !project || isAllowed(memory, person, project))
            continue;
        suggestion.decision = MigrationDecision::dismissed;
        suggestionsChanged = true;
        withdraw(QStringLiteral("migrationSuggestion"), suggestion.id, suggestion.title);
    }
    if (count == 0)
        return 0;
    if (!withdrawn.isEmpty())
        emit daysChanged();
    if (suggestionsChanged)
        emit migrationSuggestionsChanged();
    // A withdrawn item goes to the recycle bin like any deletion, so the user can bring it back.
    for (const TimelineItem& item : std::as_const(withdrawn)) {
        if (!deletedBin().stash(item, false, current))
            logLine(logTag, QStringLiteral("invalidateUnsafeRelationshipSuggestions: could not keep '") + item.title
                                + QStringLiteral("' in the recycle bin"));
    }
    persistIfNeeded();
    if (onTaskDeleted) {
        for (const TimelineItem& item : std::as_const(withdrawn))
            onTaskDeleted(item.id);
    }
    return count;
}

} // namespace vesk
