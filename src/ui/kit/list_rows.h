#pragma once

#include <QString>

#include <optional>

class QQuickItem;

namespace vesk {

// What the kit knows of a list's rows, for every rule that must tell one row from another: the press
// guard, and where the keys go when a row goes. Main thread.

// Whether the items under `parent` may be rows of a list: a list view's content, or an item whose
// rows a Repeater makes.
bool holdsRows(const QQuickItem& parent);

// Whether `child`, an item under `parent` (which holdsRows), is one of its list's rows: made by the
// list's delegate, in a context of its own, and not the Repeater itself.
bool isRowOf(const QQuickItem& parent, const QQuickItem& child);

// The model index a list view's row says it has: its context's (what an inline delegate reads as
// `index`), else its own `index` property (a delegate that declares it required); -1 when neither
// says.
int delegateIndex(const QQuickItem& row);

// Where `row` stands among the rows of the list `parent` holds (which holdsRows): a list view's
// row by its model index, a Repeater's by its place among the rows beside it; -1 when unknown.
int rowIndex(const QQuickItem& parent, const QQuickItem& row);

// A row's key: the "id" of the data it shows, or that data where it is a text; none where its
// data has no name of its own (a list of numbers, a row with no data).
std::optional<QString> rowKey(const QQuickItem& row);

// The key of what a row shows: its data's key (rowKey), else, for a row of a list view made by
// count, the key its view's row keeper (VeskKeepRowsInPlace) gives the row's index; none where
// neither says.
std::optional<QString> shownRowKey(const QQuickItem& row);

// The index of the row of `key` in the list view `view` made by count, by its row keeper; -1 where
// it has none or no row has that key.
int indexOfShownKey(QQuickItem& view, const QString& key);

} // namespace vesk
