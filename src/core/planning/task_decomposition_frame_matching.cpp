#include "core/planning/task_decomposition_frame_matching.h"

#include "core/base/text_units.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace vesk::TaskDecompositionContextResolver {

namespace {

char32_t firstCodePoint(const QString& grapheme)
{
    if (grapheme.isEmpty())
        return 0;
    if (grapheme.size() > 1 && grapheme.at(0).isHighSurrogate() && grapheme.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(grapheme.at(0), grapheme.at(1));
    return grapheme.at(0).unicode();
}

bool isDefaultIgnorable(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5)
           || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0
           || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)
           || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool holdsDefaultIgnorable(const QString& grapheme)
{
    for (qsizetype i = 0; i < grapheme.size(); ++i) {
        char32_t c = grapheme.at(i).unicode();
        if (grapheme.at(i).isHighSurrogate() && i + 1 < grapheme.size() && grapheme.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(grapheme.at(i), grapheme.at(i + 1));
            ++i;
        }
        if (isDefaultIgnorable(c))
            return true;
    }
    return false;
}

std::optional<AgentInsight> frameInsight(const FrameAnalysis& frame)
{
    return frame.agentInsight ? frame.agentInsight : frame.analysis.agentInsight;
}

// Appends each candidate, trimmed, unless blank, too short when normalised, or already there.
class QueryList {
public:
    explicit QueryList(qsizetype minimumNormalized)
        : minimum_(minimumNormalized)
    {
    }
    void add(const std::optional<QString>& candidate)
    {
        if (!candidate)
            return;
        const QString trimmed = text::trimmed(*candidate);
        if (trimmed.isEmpty())
            return;
        const QString key = normalized(trimmed);
        if (text::graphemeCount(key) < minimum_ || seen_.contains(key))
            return;
        seen_.insert(key);
        list_.append(trimmed);
    }
    const QStringList& list() const { return list_; }

private:
    qsizetype minimum_;
    QSet<QString> seen_;
    QStringList list_;
};

} // namespace

QString normalized(const QString& text)
{
    QString out;
    const QString lower = text.toLower();
    out.reserve(lower.size());
    for (const QString& grapheme : text::graphemes(lower)) {
        const char32_t c = firstCodePoint(grapheme);
        if (!QChar::isSpace(c) && !QChar::isPunct(c))
            out += grapheme;
    }
    return out;
}

bool matches(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return (!b.isEmpty() && a.contains(b)) || (!a.isEmpty() && b.contains(a));
}

QString cleanWindowTitle(const QString& title)
{
    QString stripped = title;
    stripped.remove(QStringLiteral(" · 钉钉文档 - Google Chrome"));
    stripped.remove(QStringLiteral(" - Google Chrome"));
    QString out;
    out.reserve(stripped.size());
    for (const QString& grapheme : text::graphemes(stripped)) {
        if (grapheme.isEmpty() || text::isLineBreak(grapheme.at(0)) || holdsDefaultIgnorable(grapheme))
            continue;
        out += grapheme;
    }
    return out;
}

QStringList personTerms(const QString& text)
{
    const auto unicode = QRegularExpression::UseUnicodePropertiesOption;
    const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("(?:与|向|找|联系|跟进)([\\p{Han}]{2,4}?)(?:了解|确认|沟通|对齐|同步|跟进|讨论|询问)"), unicode),
        QRegularExpression(QStringLiteral("@([\\p{Han}]{2,4})"), unicode),
    };
    QStringList terms;
    for (const QRegularExpression& pattern : patterns) {
        if (!pattern.isValid())
            continue;
        auto it = pattern.globalMatch(text);
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            terms.append(name);
            if (text::graphemeCount(name) == 3)
                terms.append(text::graphemes(name).mid(1).join(QString()));
        }
    }
    return terms;
}

QStringList fallbackSearchQueries(const TimelineItem& item, const std::optional<QString>& sourceTask)
{
    QueryList queries(0);
    queries.add(sourceTask);
    queries.add(item.recipientName);
    queries.add(item.title);
    for (const QString& person : personTerms(item.title))
        queries.add(person);
    queries.add(item.detail);
    return queries.list();
}

QStringList searchQueries(const QString& itemTitle, const std::optional<QString>& sourceTask, const QList<FrameAnalysis>& frames)
{
    TimelineItem bare;
    bare.title = itemTitle;
    QueryList queries(3);
    for (const QString& base : fallbackSearchQueries(bare, sourceTask))
        queries.add(base);
    for (const FrameAnalysis& frame : frames) {
        queries.add(cleanWindowTitle(frame.windowTitle));
        queries.add(frame.analysis.taskName);
        queries.add(frame.analysis.topic);
        queries.add(frame.analysis.currentStep);
        if (const auto insight = frameInsight(frame)) {
            queries.add(insight->goal);
            for (const QString& reference : insight->evidenceRefs)
                queries.add(reference);
        }
    }
    QStringList out;
    for (const QString& query : queries.list().mid(0, maxSearchQueries))
        out.append(text::graphemePrefix(query, maxSearchQueryCharacters));
    return out;
}

QList<FrameAnalysis> matchingFrames(const SessionAnalysis& analysis, const QString& itemTitle,
                                    const std::optional<QString>& sourceTask)
{
    const QString title = normalized(itemTitle);
    const std::optional<QString> task = sourceTask ? std::optional<QString>(normalized(*sourceTask)) : std::nullopt;
    QList<FrameAnalysis> selected;
    for (const FrameAnalysis& frame : analysis.frameAnalyses) {
        bool take = false;
        if (const auto insight = frameInsight(frame)) {
            take = std::any_of(insight->suggestions.begin(), insight->suggestions.end(),
                               [&](const QString& suggestion) { return matches(normalized(suggestion), title); });
        }
        if (!take && task)
            take = matches(normalized(frame.analysis.taskName), *task);
        if (take)
            selected.append(frame);
    }
    if (selected.isEmpty() && task) {
        for (const TaskSegment& segment : analysis.tasks) {
            if (!matches(normalized(segment.taskName), *task))
                continue;
            for (const FrameAnalysis& frame : analysis.frameAnalyses) {
                if (frame.frameIndex >= segment.startFrameIndex && frame.frameIndex <= segment.endFrameIndex)
                    selected.append(frame);
            }
        }
    }
    QSet<qint64> seen;
    QList<FrameAnalysis> unique;
    for (const FrameAnalysis& frame : selected) {
        if (!seen.contains(frame.frameIndex)) {
            seen.insert(frame.frameIndex);
            unique.append(frame);
        }
    }
    std::stable_sort(unique.begin(), unique.end(),
                     [](const FrameAnalysis& a, const FrameAnalysis& b) { return a.frameIndex < b.frameIndex; });
    return unique;
}

int relevanceScore(const FrameAnalysis& frame, const QStringList& queries)
{
    const auto insight = frameInsight(frame);
    const std::pair<QString, int> fields[] = {
        {normalized(frame.windowTitle), windowTitleWeight},
        {normalized(frame.analysis.taskName), taskNameWeight},
        {normalized(frame.analysis.topic.value_or(QString())), topicWeight},
        {normalized(insight ? insight->goal : QString()), goalWeight},
        {normalized(insight ? insight->intent : QString()), intentWeight},
        {normalized(frame.analysis.currentStep), currentStepWeight},
    };
    QStringList evidence;
    if (insight) {
        for (const QString& reference : insight->evidenceRefs)
            evidence.append(normalized(reference));
    }
    int best = 0;
    for (const QString& raw : queries) {
        const QString query = normalized(raw);
        if (text::graphemeCount(query) < 2)
            continue;
        int sum = 0;
        for (const auto& [field, weight] : fields) {
            if (field.contains(query))
                sum += weight;
        }
        if (std::any_of(evidence.begin(), evidence.end(), [&](const QString& e) { return e.contains(query); }))
            sum += evidenceWeight;
        best = std::max(best, sum);
    }
    return best;
}

} // namespace vesk::TaskDecompositionContextResolver
