#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace vesk::bench {

// One measured operation of a store. `prepare` runs untimed before every run (to put the store
// back into the state the operation starts from); `run` is what is timed.
struct Operation {
    QString name;
    std::function<void()> prepare;
    std::function<void()> run;
};

// The rows of one store, built over a fresh folder that lives until the rows are done. `size`
// names what was built ("items=10000").
struct StoreRows {
    QString size;
    QList<Operation> operations;
};

using RowsFactory = StoreRows (*)(const QString& folder);

// Stops the program with "bench_stores <store>: <what>" unless `condition` holds: a row that measured
// a wrong result has no figure worth printing.
void expect(const char* store, bool condition, const char* what);

// The stores measured, one factory per source file.
StoreRows inboxRows(const QString& folder);
StoreRows sessionRows(const QString& folder);
StoreRows planRows(const QString& folder);

} // namespace vesk::bench
