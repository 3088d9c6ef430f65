#pragma once

#include "core/episodes/software_knowledge.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The capability profiles that matter for one task, as a short Chinese text for the task
// decomposer and the hand-off of a plan item: profiles are ranked by how many short character
// sequences of the query their recent observations share, the best five are rendered within a
// character budget. Pure functions of their arguments; any thread.
namespace SoftwareKnowledgeQuery {

inline constexpr qsizetype observationWindow = 400;  // latest observations of a profile matched
inline constexpr qsizetype keptObservations = 8;
inline constexpr qsizetype renderedProfiles = 5;
inline constexpr qsizetype renderedObservations = 5;

// The query's keys: adjacent pairs and triples of UTF-16 code units of each lower-cased token
// (tokens split at white space, punctuation and symbols), and the tokens of four or more units.
class Matcher {
public:
    explicit Matcher(const QString& query);
    // 2 for each distinct shared pair, 3 for each distinct shared triple, and for each term
    // (repeats included) found in the observation's normalised text its length in characters.
    qint64 score(const SoftwareCapabilityObservation& observation) const;
    bool isEmpty() const { return pairs_.isEmpty(); }

private:
    QSet<quint64> pairs_;
    QSet<quint64> triples_;
    QStringList terms_;
    QList<qsizetype> termLengths_;
};

// The searched text of an observation: application, window title, task, step, topic, goal, intent,
// evidence and contacts, joined with spaces. The predicted next step and the ids are not searched.
QString searchableText(const SoftwareCapabilityObservation& observation);
// Lower-cased, without white space and punctuation (symbols stay).
QString normalized(const QString& text);

// The rendered text, cut to `maxCharacters` user-perceived characters (so 0 gives an empty text
// when something matched); nothing when no observation of any profile matches.
std::optional<QString> context(const QList<SoftwareCapabilityProfile>& profiles, const QString& query,
                               qsizetype maxCharacters);

} // namespace SoftwareKnowledgeQuery

} // namespace vesk
