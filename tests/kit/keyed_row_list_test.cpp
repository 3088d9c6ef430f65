#include "ui/kit/keyed_row_list.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Rows named by letters; a letter followed by "*" is that row with a changed map.
QVariantList rowsOf(const QStringList& names)
{
    QVariantList rows;
    for (const QString& name : names)
        rows.append(QVariantMap{{QStringLiteral("name"), name}});
    return rows;
}

QStringList keysOf(const QStringList& names)
{
    QStringList keys;
    for (QString name : names)
        keys.append(name.remove(QLatin1Char('*')));
    return keys;
}

// Every change of the rows as the view hears it: "-first..last", "+first..last", "~first..last",
// "reset".
struct Heard {
    QStringList events;
    explicit Heard(KeyedRowList& list)
    {
        const auto range = [this](const char* sign, int first, int last) {
            events.append(QStringLiteral("%1%2..%3").arg(QLatin1String(sign)).arg(first).arg(last));
        };
        QObject::connect(&list, &QAbstractItemModel::rowsRemoved, &list,
                         [range](const QModelIndex&, int first, int last) { range("-", first, last); });
        QObject::connect(&list, &QAbstractItemModel::rowsInserted, &list,
                         [range](const QModelIndex&, int first, int last) { range("+", first, last); });
        QObject::connect(&list, &QAbstractItemModel::dataChanged, &list,
                         [range](const QModelIndex& first, const QModelIndex& last) { range("~", first.row(), last.row()); });
        QObject::connect(&list, &QAbstractItemModel::modelReset, &list, [this] { events.append(QStringLiteral("reset")); });
    }
};

TEST(KeyedRowListTest, ChangesOnlyTheRowsThatDifferAndKeepsTheUnchangedHeadAndTail)
{
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
        QStringList heard;
    };
    const QList<Case> cases{
        {"nothing changed", {"a", "b", "c"}, {"a", "b", "c"}, {}},
        {"maps changed in place, runs together", {"a", "b", "c", "d"}, {"a*", "b*", "c", "d*"}, {"~0..1", "~3..3"}},
        {"the tail dropped", {"a", "b", "c", "d"}, {"a", "b"}, {"-2..3"}},
        {"rows added at the end", {"a", "b"}, {"a", "b", "c"}, {"+2..2"}},
        {"a row added in the middle, the tail changed", {"a", "c"}, {"a", "b", "c*"}, {"+1..1", "~2..2"}},
        {"the middle replaced", {"a", "b", "c", "d"}, {"a", "x", "y", "z", "d"}, {"-1..2", "+1..3"}},
        {"all new", {"a", "b"}, {"x"}, {"-0..1", "+0..0"}},
        {"emptied", {"a", "b"}, {}, {"-0..1"}},
        {"filled", {}, {"a", "b"}, {"+0..1"}},
    };
    for (const Case& c : cases) {
        KeyedRowList list;
        list.setRows(keysOf(c.before), rowsOf(c.before));
        Heard heard(list);
        QSignalSpy count(&list, &KeyedRowList::countChanged);
        list.setRows(keysOf(c.after), rowsOf(c.after));
        EXPECT_EQ(heard.events, c.heard) << c.what;
        EXPECT_EQ(list.rows(), rowsOf(c.after)) << c.what;
        EXPECT_EQ(count.count(), c.before.size() == c.after.size() ? 0 : 1) << c.what;
        ASSERT_EQ(list.rowCount(), c.after.size()) << c.what;
        for (int row = 0; row < list.rowCount(); ++row)
            EXPECT_EQ(list.data(list.index(row), list.roleNames().key("modelData")), rowsOf(c.after).at(row)) << c.what;
    }
}

} // namespace
} // namespace vesk
