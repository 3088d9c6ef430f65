#pragma once

// Limits, rules and the budgeted breadth-first walk of one accessibility snapshot, plus the small
// records that travel with it. Plain values; the walk is a pure function of its reader and clock.

#include "core/capture/capture_frame.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

class AccessibleElement;
// Opaque handle of one element; only the reader interprets it.
using AXElementHandle = std::shared_ptr<AccessibleElement>;

struct AXSnapshotBudget {
    double total = 0;      // seconds for the whole walk
    double perCall = 0;    // seconds per accessibility read (applied by the reader)
    qint64 maxDepth = 0;   // deepest level visited; the root is level 0
    qint64 maxVisited = 0; // most nodes whose role is read
    qint64 maxCollected = 0;

    static const AXSnapshotBudget frame;
    static const AXSnapshotBudget probe;
    bool operator==(const AXSnapshotBudget&) const = default;
};

enum class AXWalkStop { done, deadline, visited, collected };
QString toRaw(AXWalkStop stop);
std::optional<AXWalkStop> axWalkStopFromRaw(const QString& raw);

struct AXWalkResult {
    QList<UIElement> elements;
    qint64 visited = 0;
    qint64 collected = 0;
    double elapsed = 0;  // seconds, never negative
    AXWalkStop stop = AXWalkStop::done;
    bool skippedWebArea = false;
};

// Reads of one element. Never fails: a failed or timed-out read is absent (or an empty list).
class AXTreeReading {
public:
    virtual ~AXTreeReading() = default;
    virtual std::optional<QString> role(const AXElementHandle& element) = 0;
    virtual std::optional<QString> title(const AXElementHandle& element) = 0;
    virtual std::optional<QString> value(const AXElementHandle& element) = 0;
    virtual std::optional<CGPointCodable> position(const AXElementHandle& element) = 0;
    virtual std::optional<CGSizeCodable> size(const AXElementHandle& element) = 0;
    // Position and size of one element; readers that can fetch both at once override it.
    virtual std::pair<std::optional<CGPointCodable>, std::optional<CGSizeCodable>> frame(const AXElementHandle& element)
    {
        return {position(element), size(element)};
    }
    virtual QList<AXElementHandle> children(const AXElementHandle& element) = 0;
};

namespace AXSnapshotRules {
// The value of these is what the user types: never read; titles cut to 40 characters.
const QSet<QString>& textEntryRoles();
// Collected even without title or value.
const QSet<QString>& interactiveRoles();
// Neither collected nor descended into.
const QSet<QString>& skippedSubtreeRoles();
bool isCollectible(const QString& role, const std::optional<QString>& title, const std::optional<QString>& value);
bool shouldSkipSelf(qint64 pid, qint64 own);
// The first `limit` user-perceived characters of `text` (grapheme clusters, not code units).
QString prefixCharacters(const QString& text, int limit);
int characterCount(const QString& text);
} // namespace AXSnapshotRules

// The frontmost application as a snapshot request sees it.
struct AXFrontmostContext {
    qint64 pid = 0;  // 0 when there is none
    QString appName;
    std::optional<QString> bundleIdentifier;
    QString windowTitle;
    std::optional<QString> documentPathHint;
    bool isSelf = false;
    bool operator==(const AXFrontmostContext&) const = default;
};

enum class AXSnapshotDegraded { selfApp, noPermission, webArea, deadline, visited };
QString toRaw(AXSnapshotDegraded reason);
std::optional<AXSnapshotDegraded> axSnapshotDegradedFromRaw(const QString& raw);

struct AXSnapshotOutcome {
    AccessibilitySnapshot snapshot;
    std::optional<AXSnapshotDegraded> degraded;  // none when complete within its budget
    double elapsed = 0;                          // seconds of the whole build
    qint64 visited = 0;
};

namespace AXSnapshotWalker {
// Seconds on a monotonic scale.
using Now = std::function<double()>;
double systemNow();
AXWalkResult walk(const AXElementHandle& root, const AXSnapshotBudget& budget, AXTreeReading& reader,
                  const Now& now = systemNow);
} // namespace AXSnapshotWalker

} // namespace vesk
