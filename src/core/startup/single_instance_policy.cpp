#include "core/startup/single_instance_policy.h"

#include <limits>

namespace vesk {

std::optional<qint32> SingleInstancePolicy::predecessorPID(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(relaunchPredecessorArgument);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    const QString& text = arguments.at(at + 1);
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

SingleInstancePolicy::Decision SingleInstancePolicy::decide(qint32 currentPID, const QList<RunningInstance>& others,
                                                            const QStringList& arguments, bool isIsolated)
{
    if (isIsolated)
        return Decision::proceed();
    const std::optional<qint32> predecessor = predecessorPID(arguments);
    const RunningInstance* best = nullptr;
    // An absent launch date reads as the distant past, so it beats every known date.
    auto dateOf = [](const RunningInstance& instance) {
        return instance.launchDate ? instance.launchDate->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    for (const RunningInstance& instance : others) {
        if (instance.pid == currentPID || instance.isTerminated || (predecessor && instance.pid == *predecessor))
            continue;
        if (!best || dateOf(instance) < dateOf(*best))
            best = &instance;
    }
    return best ? Decision::yieldTo(best->pid) : Decision::proceed();
}

} // namespace vesk
