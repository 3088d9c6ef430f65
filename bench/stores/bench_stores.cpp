// Times the file-backed stores at full size: for each store its rows (load, one edit with save,
// undo, ...), each run `runs` times after one warm-up, printing one line per row with the median
// milliseconds over the runs counted, the range, the floor of the row (the least work the same job
// needs; the row and its floor go first in turns after the row's preparation, each counted from
// the runs it went first) with the ratio of the two medians, the first run in the process beside
// the floor's first run (what a start pays, not counted in the medians), and the peak resident
// memory while the row ran.
//
//   bench_stores [runs] [store] [size]   (default 21 runs, every store, each at its own size; a
//                                        size sets the inbox's items: 1000, 10000, 40000)
//
// Each store builds its data in a fresh temporary folder. Run the optimised build:
//   cmake --preset release && cmake --build --preset release --target bench_stores -j 4
//   build/release/bench/stores/bench_stores

#include "bench_stores.h"
#include "support/bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vesk::bench;

namespace {

// The rows of every store, in the order printed, each from a file of its own.
const std::vector<std::pair<const char*, RowsFactory>> stores = {
    {"inbox", &inboxRows},
    {"sessions", &sessionRows},
    {"plan", &planRows},
};

} // namespace

void vesk::bench::expect(const char* store, bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "bench_stores %s: %s\n", store, what);
        std::exit(1);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 21;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const int size = argc > 3 ? std::max(0, QByteArray(argv[3]).toInt()) : 0;
    // The peak read after a row is the row's own where the kernel lets it be reset.
    const bool perRowPeak = resetPeakResident();
    for (const auto& [store, factory] : stores) {
        if (!only.isEmpty() && only != store)
            continue;
        QTemporaryDir folder;
        if (!folder.isValid()) {
            std::fprintf(stderr, "bench_stores: no temporary folder\n");
            return 1;
        }
        const StoreRows rows = factory(folder.path(), size);
        for (const Operation& operation : rows.operations) {
            if (perRowPeak)
                resetPeakResident();
            std::vector<double> times;
            std::vector<double> floors;
            std::vector<double> onMain;
            double firstMs = 0;
            double firstFloorMs = 0;
            // With a floor, at least one run of each going first.
            const int lastRun = operation.floor ? std::max(runs, 2) : runs;
            for (int run = 0; run <= lastRun; ++run) {
                if (operation.prepare)
                    operation.prepare();
                // The row and its floor take turns going first, and each is counted from the runs
                // it went first, straight after the row's preparation: the second of the two
                // finds the file's pages in the processor's caches and its vector units awake
                // (after a millisecond of other work, a parse of the index takes twice as long),
                // so a floor timed after its row would be timed in kinder conditions than the row.
                const bool floorFirst = operation.floor && run > 0 && run % 2 == 0;
                QElapsedTimer timer;
                double floorMs = 0;
                const auto timeFloor = [&] {
                    timer.start();
                    operation.floor();
                    floorMs = timer.nsecsElapsed() / 1e6;
                };
                if (floorFirst)
                    timeFloor();
                timer.start();
                operation.run();
                const double ms = timer.nsecsElapsed() / 1e6;
                if (operation.floor && !floorFirst)
                    timeFloor();
                if (run == 0) {
                    // The first run in the process: what a start pays (code and file pages cold,
                    // caches empty), printed beside the floor's own first run.
                    firstMs = ms;
                    firstFloorMs = floorMs;
                } else if (floorFirst) {
                    floors.push_back(floorMs);
                } else {
                    times.push_back(ms);
                    if (operation.mainThread)
                        onMain.push_back(operation.mainThread());
                }
            }
            const double median = upperMedian(times);
            QString floorText;
            if (operation.floor) {
                const double floorMedian = upperMedian(floors);
                floorText = QStringLiteral("  floor=%1 ms  ratio=%2  first=%3 ms  first_floor=%4 ms  first_ratio=%5")
                                .arg(floorMedian, 8, 'f', 2)
                                .arg(median / floorMedian, 5, 'f', 2)
                                .arg(firstMs, 8, 'f', 2)
                                .arg(firstFloorMs, 8, 'f', 2)
                                .arg(firstMs / std::max(firstFloorMs, 1e-6), 5, 'f', 2);
            }
            if (operation.mainThread)
                floorText += QStringLiteral("  main_thread=%1 ms").arg(upperMedian(onMain), 6, 'f', 2);
            std::printf("stores: %-8s %-24s %-12s median=%8.2f ms  min=%8.2f  max=%8.2f%s  runs=%d  peak_rss=%7.1f MB%s\n",
                        store, qPrintable(rows.size), qPrintable(operation.name), median,
                        *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
                        qPrintable(floorText), int(times.size()), peakResidentMegabytes(), perRowPeak ? "" : " (process peak)");
            std::fflush(stdout);
        }
    }
    return 0;
}
