#pragma once

#include <QtGlobal>

#include <mutex>
#include <optional>

namespace vesk {

// Ties gateway requests to the account state. A request remembers the dispatch revision that was
// current when it began; it stays current while the gate shows that revision and is open. The
// revision only grows, so a request of an older revision is refused for good (CancellationError).
//
// Thread-safe: every member takes the gate's own mutex for one short read or update, never across a
// suspension. The gateway session moves the gate; everyone else only reads it.
class ModelGatewayDispatchGate {
public:
    qint64 revision() const;
    bool allowed() const;

    // Whether `revision` equals the gate's revision and the gate is open, read in one holding.
    bool isCurrent(qint64 revision) const;
    // Throws CancellationError unless isCurrent(revision).
    void checkCurrent(qint64 revision) const;
    // Throws CancellationError when the gate shows another revision; ignores whether it is open.
    void checkRevision(qint64 revision) const;

    // When `expectedScope` is given and differs from the revision, throws CancellationError and
    // changes nothing. Otherwise advances the revision by one when `invalidate`, then sets `allowed`.
    void transition(bool allowed, bool invalidate, std::optional<qint64> expectedScope);
    // Advances the revision and closes the gate.
    void suspend();

private:
    mutable std::mutex lock_;
    qint64 revision_ = 0;
    bool allowed_ = true;
};

} // namespace vesk
