#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// How a member relates to a workstream: the same task recorded again (merged), a different task of
// the same piece of work (grouped), or one that only mentions the topic (left alone). Raw values
// equal the case names.
enum class TaskHistoryRelation { same, related, independent };

QString toRaw(TaskHistoryRelation relation);
// Exactly "same", "related" or "independent".
std::optional<TaskHistoryRelation> taskHistoryRelationFromRaw(const QString& raw);

struct TaskHistoryWorkstreamMember {
    QString id;
    TaskHistoryRelation relation = TaskHistoryRelation::same;

    bool operator==(const TaskHistoryWorkstreamMember&) const = default;

    // Both keys required; an unknown relation fails (DecodeError).
    static TaskHistoryWorkstreamMember fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// A workstream the user confirmed, with its members in the order the user saw them.
struct ConfirmedHistoryWorkstream {
    QString id;
    QString title; // may be empty
    QList<TaskHistoryWorkstreamMember> members;

    bool operator==(const ConfirmedHistoryWorkstream&) const = default;

    // Every member's id in order; a repeated id stays repeated.
    QStringList memberIDs() const;
    // The relation of the first member with the id.
    std::optional<TaskHistoryRelation> relation(const QString& id) const;

    // Each id once, filed under the relation of its first occurrence.
    struct Partition {
        QStringList same;
        QStringList related;
        QStringList independent;
        bool operator==(const Partition&) const = default;
    };
    Partition partitioned() const;

    // All three keys required (DecodeError).
    static ConfirmedHistoryWorkstream fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

// Tasks that share a topic token, proposed for organising together. Identity is `id`.
struct TaskHistoryWorkstreamCandidate {
    QString id;    // "workstream:" + 16 hex digits, fixed by the token and the member set
    QString title; // the token
    QString token;
    QList<TaskHistoryWorkstreamMember> members; // same, then related, then independent
    double score = 0;
    QString reason;

    bool operator==(const TaskHistoryWorkstreamCandidate&) const = default;

    QStringList memberIDs() const;
    QStringList sameIDs() const { return idsOf(TaskHistoryRelation::same); }
    QStringList relatedIDs() const { return idsOf(TaskHistoryRelation::related); }
    QStringList independentIDs() const { return idsOf(TaskHistoryRelation::independent); }
    qsizetype sameCount() const { return sameIDs().size(); }
    qsizetype relatedCount() const { return relatedIDs().size(); }
    qsizetype independentCount() const { return independentIDs().size(); }
    bool isAllSame() const;
    ConfirmedHistoryWorkstream confirmedWorkstream() const { return {id, title, members}; }

    // All six keys required (DecodeError).
    static TaskHistoryWorkstreamCandidate fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

private:
    QStringList idsOf(TaskHistoryRelation relation) const;
};

} // namespace vesk
