#include "core/base/ordered_writer.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

using namespace vesk;

namespace {

// What the writes did, in the order they did it, from whichever thread.
struct Trace {
    std::mutex mutex;
    QStringList worked;
    void add(const QString& entry)
    {
        std::lock_guard lock(mutex);
        worked.append(entry);
    }
};

} // namespace

// A write running while later ones are asked for is never overtaken: each runs after it, a waiting
// write of the same key gives way to the newer one (which goes last, or takes its place, as the
// owner chose), and the outcomes come back in order on the owner's thread.
TEST(OrderedWriter, AWriteInFlightIsFollowedInOrderAndAWaitingOneGivesWayToItsNewerSelf)
{
    struct Case {
        OrderedWriter::Replacement replacement;
        QStringList expected;
    };
    const Case cases[] = {
        {OrderedWriter::Replacement::last, {QStringLiteral("plan 1"), QStringLiteral("archive 1"), QStringLiteral("plan 3")}},
        {OrderedWriter::Replacement::inPlace, {QStringLiteral("plan 1"), QStringLiteral("plan 3"), QStringLiteral("archive 1")}},
    };
    for (const Case& c : cases) {
        OrderedWriter writer;
        writer.setReplacement(c.replacement);
        Trace trace;
        QStringList reported;
        std::promise<void> started;
        std::promise<void> proceed;
        std::shared_future<void> gate = proceed.get_future().share();
        writer.post(QStringLiteral("plan"),
                    [&, gate] {
                        started.set_value();
                        gate.wait();
                        trace.add(QStringLiteral("plan 1"));
                    },
                    [&] { reported.append(QStringLiteral("plan 1")); });
        started.get_future().wait(); // the first write is running now
        for (const char* name : {"plan 2", "archive 1", "plan 3"}) {
            const QString entry = QString::fromLatin1(name);
            writer.post(entry.section(QLatin1Char(' '), 0, 0), [&, entry] { trace.add(entry); },
                        [&, entry] { reported.append(entry); });
        }
        EXPECT_EQ(writer.waitingKeys().size(), 2) << "plan 2 gave way";
        EXPECT_FALSE(writer.idle());
        EXPECT_TRUE(reported.isEmpty()) << "outcomes come back only on the owner's thread";
        proceed.set_value();
        writer.flush();
        EXPECT_TRUE(writer.idle());
        EXPECT_EQ(trace.worked, c.expected) << "the running write ends first; the waiting plan 2 gives way to plan 3";
        EXPECT_EQ(reported, c.expected);
    }
}

// Held writes wait; a flush ends the hold, and an outcome that asks for another write has that one
// written and reported before the flush returns. The destructor still writes what waits.
TEST(OrderedWriter, FlushWritesWhatWasHeldAndWhatTheOutcomesAskForAndTheDestructorLosesNothing)
{
    Trace trace;
    QStringList reported;
    {
        OrderedWriter writer;
        writer.hold();
        writer.post(QStringLiteral("a"), [&] { trace.add(QStringLiteral("a")); },
                    [&] {
                        reported.append(QStringLiteral("a"));
                        writer.post(QStringLiteral("b"), [&] { trace.add(QStringLiteral("b")); },
                                    [&] { reported.append(QStringLiteral("b")); });
                    });
        QCoreApplication::processEvents();
        EXPECT_TRUE(trace.worked.isEmpty()) << "held";
        writer.flush();
        EXPECT_EQ(reported, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

        writer.hold();
        writer.post(QStringLiteral("c"), [&] { trace.add(QStringLiteral("c")); }, [&] { reported.append(QStringLiteral("c")); });
    }
    EXPECT_EQ(trace.worked, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(reported.size(), 2) << "an outcome is dropped with the writer";
}
