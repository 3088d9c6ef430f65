#pragma once

// One read batch of the AT-SPI backend (LinuxAccessibility::beginReadBatch) and the reads of an
// object's attributes that share its answers. Every read waits for its reply on the calling
// thread, at most the call limit of its thread, and gives an empty value when the call failed.
// Internal to src/platform/linux.

#include "platform/accessibility.h"
#include "platform/linux/atspi_bus.h"

#include <QSet>

#include <deque>
#include <initializer_list>

namespace vesk::atspi {

// Siblings whose answers are asked for together when a walk reaches one of them.
constexpr int kReadAhead = 16;
// The same for a search, which stops at the node it looks for.
constexpr int kSearchReadAhead = 4;

enum class Attribute : char { role = 'r', name = 'n', description = 'd', children = 'c', states = 's', extents = 'e',
                              interfaces = 'i', parent = 'p' };

// Sends the call that reads `attribute` of `ref`, outside any batch.
Call issue(const Ref& ref, Attribute attribute);

// Answers shared within one read batch (LinuxAccessibility::beginReadBatch): a snapshot asks for
// the same elements' roles, states and children in several passes. Only the thread that opened the
// batch sees it; it is dropped when the batch ends, so every read outside a batch asks again.
//
// Roles, names and children may also come from earlier batches (Bus::kept) while this process
// listens to the tree's events. The first such attribute asked of an application in a batch is
// asked for afresh; the others wait for that answer first, so that every event the application
// sent before it has been read, and then take a kept answer when one stands. Those of an element
// told to be read afresh (AccessibleElement::readAfresh) are always asked for.
struct Memo {
    QHash<QString, Call> calls;  // by object key and attribute
    QHash<qint64, std::optional<Ref>> applications;
    bool keeping = false;
    QHash<QString, Call> firstCalls;  // by application: the batch's first fresh call to it
    struct Fresh {
        QString key;
        QString service;
        Call call;
    };
    QList<Fresh> fresh;  // fresh calls whose answers may be kept
    QSet<QString> afresh;  // object keys whose roles, names and children take no kept answer
    // Texts told to come soon (AccessibleElement::readSoon), read together at the first read of
    // one of them, and then taken from `texts` (by object key) for the rest of the batch.
    QList<Ref> textsSoon;
    QHash<QString, std::optional<AccessibleElement::Text>> texts;
};

// The batch open on this thread; null outside a batch.
extern thread_local Memo* currentMemo;

// The call for one attribute: the batch's, asked for now if nobody did yet.
Call request(const Ref& ref, Attribute attribute);

// The elements listed together as one element's children: a walk that reaches one of them reaches
// the next ones soon.
struct Siblings {
    Ref parent;
    QList<Ref> refs;
};

// Asks for `attributes` of `count` siblings from `index` on, without waiting (inside a batch only).
void readAhead(const std::shared_ptr<const Siblings>& siblings, qsizetype index,
               std::initializer_list<Attribute> attributes, qsizetype count = kReadAhead);

QStringList interfacesOf(const Ref& ref);
std::optional<qint64> statesOf(const Ref& ref);
bool hasState(const Ref& ref, AtspiStateType state);
std::optional<AtspiRole> roleOf(const Ref& ref);
QString nameOf(const Ref& ref);
// At most 500 children, without null references.
QList<Ref> childrenOf(const Ref& ref);
std::shared_ptr<const Siblings> siblingsOf(const Ref& parent);
// An application is the object at the root path of its connection (the registry's root, the
// desktop, has no application parent and never reaches the role check).
inline bool isApplicationRoot(const Ref& ref) { return ref.path == kRootPath; }
std::optional<Ref> parentOf(const Ref& ref);
// DocURL, URI or URL of the object's Document interface; none without one.
std::optional<QString> documentUrl(const Ref& ref);

// Breadth-first search below `root` (itself included) for the first node that `match` accepts.
// `matchAttribute` (what match reads) and the children are asked for a row of siblings at a time.
template <class Match>
std::optional<Ref> findBelow(const Ref& root, int maxDepth, int maxNodes, Attribute matchAttribute, Match match)
{
    struct Item {
        Ref ref;
        std::shared_ptr<const Siblings> siblings;
        qsizetype index;
        int depth;
    };
    std::deque<Item> queue{{root, nullptr, 0, 0}};
    int visited = 0;
    while (!queue.empty() && visited < maxNodes) {
        const Item item = std::move(queue.front());
        queue.pop_front();
        ++visited;
        // A search may end at any node: ask a few siblings ahead, not a whole row.
        if (item.siblings && item.index % kSearchReadAhead == 0) {
            if (item.depth < maxDepth)
                readAhead(item.siblings, item.index, {matchAttribute, Attribute::children}, kSearchReadAhead);
            else
                readAhead(item.siblings, item.index, {matchAttribute}, kSearchReadAhead);
        }
        if (match(item.ref))
            return item.ref;
        if (item.depth >= maxDepth)
            continue;
        const auto children = siblingsOf(item.ref);
        for (qsizetype i = 0; i < children->refs.size(); ++i)
            queue.push_back({children->refs[i], children, i, item.depth + 1});
    }
    return std::nullopt;
}

// Drops what the batch open on this thread took of the object's role, name and children from
// earlier batches, and has them asked for from now on (AccessibleElement::readAfresh).
void readAfresh(const Ref& ref);

// One batch per thread at a time; a nested one shares the outer one's answers. Made and destroyed
// on the thread that reads through it.
class ReadBatch final : public Accessibility::ReadBatch {
public:
    ReadBatch();
    ~ReadBatch() override;

private:
    Memo memo_;
    bool owner_ = false;
};

} // namespace vesk::atspi
