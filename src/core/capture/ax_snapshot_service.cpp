#include "core/capture/ax_snapshot_service.h"

#include "core/base/background.h"
#include "platform/accessibility.h"

#include <QCoreApplication>
#include <QUrl>

namespace vesk {

SystemAXReader::SystemAXReader(Accessibility& accessibility, double perCallTimeout)
    : accessibility_(accessibility)
    , perCallTimeout_(perCallTimeout)
{
}

std::optional<QString> SystemAXReader::role(const AXElementHandle& element)
{
    if (!element)
        return std::nullopt;
    const QString role = element->role();
    return role.isEmpty() ? std::nullopt : std::optional<QString>(role);
}

std::optional<QString> SystemAXReader::title(const AXElementHandle& element)
{
    if (!element)
        return std::nullopt;
    const QString title = element->title();
    return title.isEmpty() ? std::nullopt : std::optional<QString>(title);
}

std::optional<QString> SystemAXReader::value(const AXElementHandle& element)
{
    return element ? element->value() : std::nullopt;
}

std::optional<CGPointCodable> SystemAXReader::position(const AXElementHandle& element)
{
    if (!element)
        return std::nullopt;
    const auto point = element->position();
    if (!point)
        return std::nullopt;
    return CGPointCodable{static_cast<double>(point->x()), static_cast<double>(point->y())};
}

std::optional<CGSizeCodable> SystemAXReader::size(const AXElementHandle& element)
{
    if (!element)
        return std::nullopt;
    const auto size = element->size();
    if (!size)
        return std::nullopt;
    return CGSizeCodable{static_cast<double>(size->width()), static_cast<double>(size->height())};
}

std::pair<std::optional<CGPointCodable>, std::optional<CGSizeCodable>> SystemAXReader::frame(
    const AXElementHandle& element)
{
    if (!element)
        return {};
    const auto frame = element->frame();
    std::pair<std::optional<CGPointCodable>, std::optional<CGSizeCodable>> result;
    if (frame.position)
        result.first = CGPointCodable{static_cast<double>(frame.position->x()), static_cast<double>(frame.position->y())};
    if (frame.size)
        result.second = CGSizeCodable{static_cast<double>(frame.size->width()), static_cast<double>(frame.size->height())};
    return result;
}

QList<AXElementHandle> SystemAXReader::children(const AXElementHandle& element)
{
    return element ? element->children() : QList<AXElementHandle>{};
}

AXElementHandle SystemAXReader::focusedWindow(qint64 pid) { return accessibility_.focusedWindow(pid); }

QList<AXElementHandle> SystemAXReader::windows(qint64 pid)
{
    const auto application = accessibility_.application(pid);
    return application ? application->children() : QList<AXElementHandle>{};
}

std::optional<QString> SystemAXReader::documentPathFromText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (!path.isEmpty())
            return path;
    }
    return text;
}

std::optional<QString> SystemAXReader::documentPath(const AXElementHandle& element)
{
    if (!element)
        return std::nullopt;
    const auto document = element->document();
    return document ? documentPathFromText(*document) : std::nullopt;
}

std::optional<QString> SystemAXReader::focusedElementDescription(qint64 pid)
{
    const auto element = accessibility_.focusedElement(pid);
    if (!element)
        return std::nullopt;
    const QString roleText = role(element).value_or(QStringLiteral("unknown"));
    const QString titleText = title(element).value_or(QString());
    const QString valueText =
        AXSnapshotRules::textEntryRoles().contains(roleText) ? QString() : value(element).value_or(QString());
    QStringList parts;
    for (const auto& part : {roleText, titleText, valueText}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" | "));
}

std::optional<std::optional<QString>> AXDocumentPaths::find(qint64 pid, const QString& windowTitle) const
{
    std::lock_guard lock(mutex_);
    const auto it = paths_.constFind({pid, windowTitle});
    return it == paths_.constEnd() ? std::nullopt : std::optional<std::optional<QString>>(*it);
}

void AXDocumentPaths::remember(qint64 pid, const QString& windowTitle, const std::optional<QString>& path)
{
    std::lock_guard lock(mutex_);
    // Windows come and go; keep the table from growing with titles no longer shown.
    if (paths_.size() > 256)
        paths_.clear();
    paths_.insert({pid, windowTitle}, path);
}

namespace AXSnapshotBuilder {

AccessibilitySnapshot emptySnapshot(const QString& appName)
{
    AccessibilitySnapshot snapshot;
    snapshot.appName = appName;
    return snapshot;
}

AXSnapshotOutcome build(const AXFrontmostContext& context, const AXSnapshotBudget& budget,
                        Accessibility& accessibility, qint64 ownPid, const AXSnapshotWalker::Now& now,
                        AXDocumentPaths* documentPaths)
{
    const double start = now();
    // The budget's limit holds for this build's calls alone: an act's calls, made on other
    // threads or after it, wait for their answers as long as their own callers state.
    const AccessibilityCallLimit limit(std::chrono::milliseconds(static_cast<qint64>(budget.perCall * 1000)));
    const auto outcome = [&](AccessibilitySnapshot snapshot, std::optional<AXSnapshotDegraded> degraded, qint64 visited) {
        return AXSnapshotOutcome{std::move(snapshot), degraded, std::max(0.0, now() - start), visited};
    };
    if (context.isSelf || AXSnapshotRules::shouldSkipSelf(context.pid, ownPid)) {
        return outcome(emptySnapshot(context.appName.isEmpty() ? QStringLiteral("Vesk") : context.appName),
                       AXSnapshotDegraded::selfApp, 0);
    }
    if (const AccessibilityAccess access = accessibility.access(); access != AccessibilityAccess::granted) {
        // No tree to read, but the window system named the window and its application: the
        // frame keeps them, so the scope and the model see which application it is. A bus that
        // gave no answer in time is no missing permission: the build ran out of time.
        AccessibilitySnapshot known = emptySnapshot(context.appName);
        known.windowTitle = context.windowTitle;
        known.bundleIdentifier = context.bundleIdentifier;
        return outcome(std::move(known),
                       access == AccessibilityAccess::denied ? AXSnapshotDegraded::noPermission : AXSnapshotDegraded::deadline, 0);
    }

    // One batch for the whole snapshot: the window, document, focus and walk passes read the
    // same elements, and the next snapshot reads them afresh.
    const auto batch = accessibility.beginReadBatch();
    SystemAXReader reader(accessibility, budget.perCall);
    AXElementHandle root = reader.focusedWindow(context.pid);
    if (!root) {
        const auto windows = reader.windows(context.pid);
        if (!windows.isEmpty())
            root = windows.first();
    }
    if (!root) {
        // An application without an accessibility tree (a terminal, most X11 programs): there is
        // nothing to walk, but the window system already told us its window and application.
        AccessibilitySnapshot known = emptySnapshot(context.appName);
        known.windowTitle = context.windowTitle;
        known.bundleIdentifier = context.bundleIdentifier;
        return outcome(std::move(known), std::nullopt, 0);
    }

    AccessibilitySnapshot snapshot;
    snapshot.appName = context.appName;
    snapshot.windowTitle = !context.windowTitle.isEmpty() ? context.windowTitle : reader.title(root).value_or(QString());
    // The window's own document first, so that opening another file (which changes the title) is
    // seen; the remembered path only stands in when the window does not say.
    if (documentPaths && !snapshot.windowTitle.isEmpty()) {
        if (const auto known = documentPaths->find(context.pid, snapshot.windowTitle)) {
            snapshot.documentPath = *known;
        } else {
            snapshot.documentPath = reader.documentPath(root);
            documentPaths->remember(context.pid, snapshot.windowTitle, snapshot.documentPath);
        }
    } else {
        snapshot.documentPath = reader.documentPath(root);
    }
    if (!snapshot.documentPath)
        snapshot.documentPath = context.documentPathHint;
    snapshot.bundleIdentifier = context.bundleIdentifier;
    snapshot.focusedElement = reader.focusedElementDescription(context.pid);

    AXWalkResult walk = AXSnapshotWalker::walk(root, budget, reader, now);
    std::optional<AXSnapshotDegraded> degraded;
    if (walk.stop == AXWalkStop::deadline)
        degraded = AXSnapshotDegraded::deadline;
    else if (walk.stop == AXWalkStop::visited)
        degraded = AXSnapshotDegraded::visited;
    else if (walk.skippedWebArea)
        degraded = AXSnapshotDegraded::webArea;
    snapshot.visibleElements = std::move(walk.elements);
    return outcome(std::move(snapshot), degraded, walk.visited);
}

} // namespace AXSnapshotBuilder

AXSnapshotService::AXSnapshotService(Builder builder)
    : builder_(std::move(builder))
{
    queue_.setObjectName(QStringLiteral("com.vesk.ax-snapshot"));
    queue_.setMaxThreadCount(1);
}

AXSnapshotService::AXSnapshotService(Accessibility& accessibility)
    : AXSnapshotService([&accessibility, documentPaths = std::make_shared<AXDocumentPaths>()](
                            const AXFrontmostContext& context, const AXSnapshotBudget& budget) {
        return AXSnapshotBuilder::build(context, budget, accessibility, QCoreApplication::applicationPid(),
                                        AXSnapshotWalker::systemNow, documentPaths.get());
    })
{
}

AXSnapshotService::~AXSnapshotService() { queue_.waitForDone(); }

QCoro::Task<AXSnapshotOutcome> AXSnapshotService::snapshot(AXFrontmostContext context, AXSnapshotBudget budget)
{
    // Only what this frame holds is touched after the wait: the service may be gone by then.
    const std::shared_ptr<Shared> shared = shared_;
    QFuture<AXSnapshotOutcome> task;
    QUuid token;
    {
        std::lock_guard lock(shared->lock);
        const auto existing = shared->inFlight.constFind(context.pid);
        if (existing != shared->inFlight.constEnd()) {
            task = existing->task;
        } else {
            token = QUuid::createUuid();
            task = runInPool(queue_, [builder = builder_, context, budget] { return builder(context, budget); });
            shared->inFlight.insert(context.pid, {token, task});
        }
    }
    AXSnapshotOutcome outcome = co_await task;
    if (!token.isNull()) {
        std::lock_guard lock(shared->lock);
        const auto entry = shared->inFlight.constFind(context.pid);
        if (entry != shared->inFlight.constEnd() && entry->token == token)
            shared->inFlight.remove(context.pid);
    }
    co_return outcome;
}

void AXSnapshotService::invalidate()
{
    std::lock_guard lock(shared_->lock);
    ++shared_->generation;
    shared_->inFlight.clear();
}

quint64 AXSnapshotService::currentGeneration() const
{
    std::lock_guard lock(shared_->lock);
    return shared_->generation;
}

} // namespace vesk
