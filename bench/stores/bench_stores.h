#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace vesk::bench {

// One measured operation of a store. `prepare` runs untimed before every run (to put the store
// back into the state the operation starts from); `run` is what is timed. `floor`, timed right
// after each run, is the least work the same job needs (the same files read and parsed with no
// model built, or the same bytes written and synced); its median is printed beside the run's with
// their ratio. `mainThread`, when set, gives the milliseconds of the last run that the calling
// thread was kept busy, for an operation that leaves part of its work to another thread.
struct Operation {
    QString name;
    std::function<void()> prepare;
    std::function<void()> run;
    std::function<void()> floor = nullptr;
    std::function<double()> mainThread = nullptr;
};

// The rows of one store, built over a fresh folder that lives until the rows are done. `size`
// names what was built ("items=10000").
struct StoreRows {
    QString size;
    QList<Operation> operations;
};

// `size`: how large a store to build where the store takes one (the inbox: its items), 0 for the
// store's own.
using RowsFactory = StoreRows (*)(const QString& folder, int size);

// Stops the program with "bench_stores <store>: <what>" unless `condition` holds: a row that measured
// a wrong result has no figure worth printing.
void expect(const char* store, bool condition, const char* what);

// The stores measured, one factory per source file.
StoreRows inboxRows(const QString& folder, int size);
StoreRows sessionRows(const QString& folder, int size);
StoreRows planRows(const QString& folder, int size);

} // namespace vesk::bench
