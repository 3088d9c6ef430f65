#pragma once

#include "core/capture/recording_session.h"
#include "core/segmentation/frame_analysis.h"
#include "core/segmentation/relationship_context.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// What the session store asks of the insight manager, which sits above it: the work metrics of the
// session it shows, and the refresh of today's insights and the workspace summary after a session
// left the index. The application hub implements it over its insight manager and engine.
class SessionInsights {
public:
    virtual ~SessionInsights() = default;

    // The manager's work metrics become the engine's metrics of these frames (the usage map and
    // the index are passed on as the engine takes them).
    virtual void showWorkMetrics(const QList<FrameAnalysis>& frameAnalyses, const QMap<QString, qint64>& appUsage,
                                 const QList<RecordingSession>& sessions, double captureInterval) = 0;
    // The manager's work metrics become none.
    virtual void clearWorkMetrics() = 0;
    virtual void refreshTodayInsights(const QList<RecordingSession>& sessions) = 0;
    // An empty owner name means the device's user.
    virtual void refreshWorkspaceSummary(const QList<RecordingSession>& sessions, const QString& ownerName,
                                         const QStringList& ownerNames) = 0;
};

// What the boundary check of the inbox asks of the relationship memory, besides what building
// cards asks (RelationshipContext): a person by name, a project by id, and keeping the record of a
// withdrawn suggestion. The relationship area implements it over its store; each call takes that
// store's own lock.
class RelationshipBoundary : public RelationshipContext {
public:
    // The stored name of the first person whose name or alias equals `name` (case and white space
    // ignored).
    virtual std::optional<QString> personNamed(const QString& name) const = 0;
    // The id when a stored project has exactly that id.
    virtual std::optional<QString> projectWithID(const QString& id) const = 0;
    // Keeps the invalidation unless one with the same record kind and record id is kept already.
    virtual void add(const RelationshipInvalidation& invalidation) = 0;

    // personName and projectID of many texts, in their order, answered from one reading of the
    // memory: a check over a whole plan asks once rather than once an item.
    virtual QList<std::optional<QString>> peopleMentionedIn(const QStringList& texts) const
    {
        QList<std::optional<QString>> found;
        found.reserve(texts.size());
        for (const QString& text : texts)
            found.append(personName(text));
        return found;
    }
    virtual QList<std::optional<QString>> projectsMatching(const QStringList& texts) const
    {
        QList<std::optional<QString>> found;
        found.reserve(texts.size());
        for (const QString& text : texts)
            found.append(projectID(text));
        return found;
    }

    // A text checked against the boundary: what it names, and what the memory found for it.
    struct Mention {
        QString text;
        std::optional<QString> recipientName;
        std::optional<QString> projectID;
        std::optional<QString> person;
        std::optional<QString> project;
    };
    // Fills each mention's person (its named recipient, else the first person its text mentions)
    // and, only where there is one, its project (by id, else the first its text matches), asking
    // the memory once for all the texts rather than once a text.
    void resolve(QList<Mention>& mentions) const
    {
        const auto ask = [&mentions](auto missing, auto answer, auto lookUp) {
            QList<Mention*> asking;
            QStringList texts;
            for (Mention& mention : mentions) {
                if (missing(mention)) {
                    asking.append(&mention);
                    texts.append(mention.text);
                }
            }
            if (texts.isEmpty())
                return;
            const QList<std::optional<QString>> found = lookUp(texts);
            for (qsizetype i = 0; i < asking.size() && i < found.size(); ++i)
                answer(*asking[i]) = found[i];
        };
        for (Mention& mention : mentions) {
            if (mention.recipientName)
                mention.person = personNamed(*mention.recipientName);
        }
        ask([](const Mention& m) { return !m.person; }, [](Mention& m) -> auto& { return m.person; },
            [this](const QStringList& texts) { return peopleMentionedIn(texts); });
        for (Mention& mention : mentions) {
            if (mention.person && mention.projectID)
                mention.project = projectWithID(*mention.projectID);
        }
        ask([](const Mention& m) { return m.person && !m.project; }, [](Mention& m) -> auto& { return m.project; },
            [this](const QStringList& texts) { return projectsMatching(texts); });
    }
};

} // namespace vesk
