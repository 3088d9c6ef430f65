#include "core/capture/ax_snapshot_policy.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <chrono>
#include <deque>

namespace vesk {

const AXSnapshotBudget AXSnapshotBudget::frame{0.25, 0.1, 5, 200, 80};
const AXSnapshotBudget AXSnapshotBudget::probe{0.2, 0.15, 2, 16, 8};

QString toRaw(AXWalkStop stop)
{
    switch (stop) {
    case AXWalkStop::done: return QStringLiteral("done");
    case AXWalkStop::deadline: return QStringLiteral("deadline");
    case AXWalkStop::visited: return QStringLiteral("visited");
    case AXWalkStop::collected: return QStringLiteral("collected");
    }
    return {};
}

std::optional<AXWalkStop> axWalkStopFromRaw(const QString& raw)
{
    for (auto stop : {AXWalkStop::done, AXWalkStop::deadline, AXWalkStop::visited, AXWalkStop::collected}) {
        if (toRaw(stop) == raw)
            return stop;
    }
    return std::nullopt;
}

QString toRaw(AXSnapshotDegraded reason)
{
    switch (reason) {
    case AXSnapshotDegraded::selfApp: return QStringLiteral("selfApp");
    case AXSnapshotDegraded::noPermission: return QStringLiteral("noPermission");
    case AXSnapshotDegraded::webArea: return QStringLiteral("webArea");
    case AXSnapshotDegraded::deadline: return QStringLiteral("deadline");
    case AXSnapshotDegraded::visited: return QStringLiteral("visited");
    }
    return {};
}

std::optional<AXSnapshotDegraded> axSnapshotDegradedFromRaw(const QString& raw)
{
    for (auto reason : {AXSnapshotDegraded::selfApp, AXSnapshotDegraded::noPermission, AXSnapshotDegraded::webArea,
                        AXSnapshotDegraded::deadline, AXSnapshotDegraded::visited}) {
        if (toRaw(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

namespace AXSnapshotRules {

const QSet<QString>& textEntryRoles()
{
    static const QSet<QString> roles{"AXTextArea", "AXTextField", "AXSecureTextField", "AXComboBox", "AXIncrementor"};
    return roles;
}

const QSet<QString>& interactiveRoles()
{
    static const QSet<QString> roles{"AXButton", "AXTextField", "AXTextArea", "AXCheckBox", "AXPopUpButton",
                                     "AXMenuItem", "AXLink", "AXComboBox", "AXSlider", "AXTabGroup"};
    return roles;
}

const QSet<QString>& skippedSubtreeRoles()
{
    static const QSet<QString> roles{"AXWebArea"};
    return roles;
}

bool isCollectible(const QString& role, const std::optional<QString>& title, const std::optional<QString>& value)
{
    return title.has_value() || value.has_value() || interactiveRoles().contains(role);
}

bool shouldSkipSelf(qint64 pid, qint64 own) { return pid == own; }

int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefixCharacters(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

} // namespace AXSnapshotRules

namespace AXSnapshotWalker {

double systemNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

AXWalkResult walk(const AXElementHandle& root, const AXSnapshotBudget& budget, AXTreeReading& reader, const Now& now)
{
    struct Item {
        AXElementHandle element;
        qint64 depth;
    };
    const double start = now();
    std::deque<Item> queue{{root, 0}};
    AXWalkResult result;
    const auto finish = [&](AXWalkStop stop) {
        result.stop = stop;
        result.elapsed = std::max(0.0, now() - start);
        result.collected = result.elements.size();
        return result;
    };

    while (!queue.empty()) {
        const Item item = std::move(queue.front());
        queue.pop_front();
        if (std::max(0.0, now() - start) > budget.total)
            return finish(AXWalkStop::deadline);
        if (item.depth > budget.maxDepth)
            continue;
        if (++result.visited > budget.maxVisited)
            return finish(AXWalkStop::visited);

        const QString role = reader.role(item.element).value_or(QStringLiteral("unknown"));
        if (AXSnapshotRules::skippedSubtreeRoles().contains(role)) {
            result.skippedWebArea = true;
            continue;
        }
        std::optional<QString> title = reader.title(item.element);
        std::optional<QString> value;
        if (AXSnapshotRules::textEntryRoles().contains(role)) {
            if (title && AXSnapshotRules::characterCount(*title) > 40)
                title = AXSnapshotRules::prefixCharacters(*title, 40);
        } else {
            value = reader.value(item.element);
        }
        if (AXSnapshotRules::isCollectible(role, title, value)) {
            auto [position, size] = reader.frame(item.element);
            result.elements.append({role, std::move(title), std::move(value), position, size});
            if (result.elements.size() >= budget.maxCollected)
                return finish(AXWalkStop::collected);
        }
        if (item.depth + 1 <= budget.maxDepth) {
            for (auto& child : reader.children(item.element))
                queue.push_back({std::move(child), item.depth + 1});
        }
    }
    return finish(AXWalkStop::done);
}

} // namespace AXSnapshotWalker

} // namespace vesk
