#pragma once

#include "core/base/worker_pool.h"
#include "core/capture/ax_snapshot_policy.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vesk {

class Accessibility;

// The tree reader over the desktop's accessibility service. Its reads end within the call limit
// that the thread reading holds (AccessibilityCallLimit, which a snapshot's build states from its
// budget) and answer absent on failure.
class SystemAXReader final : public AXTreeReading {
public:
    SystemAXReader(Accessibility& accessibility, double perCallTimeout);

    std::optional<QString> role(const AXElementHandle& element) override;
    // An empty name counts as no title.
    std::optional<QString> title(const AXElementHandle& element) override;
    std::optional<QString> value(const AXElementHandle& element) override;
    std::optional<CGPointCodable> position(const AXElementHandle& element) override;
    std::optional<CGSizeCodable> size(const AXElementHandle& element) override;
    std::pair<std::optional<CGPointCodable>, std::optional<CGSizeCodable>> frame(const AXElementHandle& element) override;
    QList<AXElementHandle> children(const AXElementHandle& element) override;

    AXElementHandle focusedWindow(qint64 pid);
    // The application's windows (its top-level children).
    QList<AXElementHandle> windows(qint64 pid);
    std::optional<QString> documentPath(const AXElementHandle& element);
    // "role | title | value" of the application's focused element, empty parts left out; a
    // text-entry value is never read.
    std::optional<QString> focusedElementDescription(qint64 pid);

    // A document text as a path: empty is absent, a URL with a path gives the path, any other text
    // is kept as it is.
    static std::optional<QString> documentPathFromText(const QString& text);

    double perCallTimeout() const { return perCallTimeout_; }

private:
    Accessibility& accessibility_;
    double perCallTimeout_;
};

// The document path each window was found to show, by process and window title: finding it
// walks dozens of elements, and a window shows the same document until its title changes. Any
// thread.
class AXDocumentPaths {
public:
    // Nothing when the window is not known; a known window without a document gives a known
    // nothing.
    std::optional<std::optional<QString>> find(qint64 pid, const QString& windowTitle) const;
    void remember(qint64 pid, const QString& windowTitle, const std::optional<QString>& path);

private:
    mutable std::mutex mutex_;
    QHash<std::pair<qint64, QString>, std::optional<QString>> paths_;
};

namespace AXSnapshotBuilder {
AccessibilitySnapshot emptySnapshot(const QString& appName);
// One synchronous snapshot of the context's focused window. May block for the reads; never on the
// main thread. `ownPid` is this process. With `documentPaths`, a window's document is looked up
// once per title (a window without a title is asked every time).
AXSnapshotOutcome build(const AXFrontmostContext& context, const AXSnapshotBudget& budget,
                        Accessibility& accessibility, qint64 ownPid,
                        const AXSnapshotWalker::Now& now = AXSnapshotWalker::systemNow,
                        AXDocumentPaths* documentPaths = nullptr);
} // namespace AXSnapshotBuilder

// Runs snapshot builds one at a time on its own thread ("com.vesk.ax-snapshot") so that no
// accessibility read blocks the main thread; concurrent requests for one process share a build.
// Created once by the application and handed to its users.
class AXSnapshotService final {
public:
    using Builder = std::function<AXSnapshotOutcome(const AXFrontmostContext&, const AXSnapshotBudget&)>;

    explicit AXSnapshotService(Builder builder);
    // The real builder over `accessibility`, which must outlive the service.
    explicit AXSnapshotService(Accessibility& accessibility);
    ~AXSnapshotService();

    // Awaited on a thread with an event loop; never fails.
    QCoro::Task<AXSnapshotOutcome> snapshot(AXFrontmostContext context, AXSnapshotBudget budget);
    // New requests stop joining builds that are already running.
    void invalidate();
    quint64 currentGeneration() const;

private:
    struct InFlight {
        QUuid token;
        QFuture<AXSnapshotOutcome> task;
    };
    // Shared with the snapshots being awaited: one may resume after the service is gone (its
    // build finished, the service was destroyed before the result was delivered).
    struct Shared {
        std::mutex lock;
        QHash<qint64, InFlight> inFlight;
        quint64 generation = 0;
    };

    Builder builder_;
    WorkerPool queue_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace vesk
