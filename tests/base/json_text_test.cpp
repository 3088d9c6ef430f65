#include "core/base/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesk;

namespace {

// A document with nested objects, a list of objects, a map with keys that need escaping and texts
// that need escaping, written with the keys in Qt's (ascending) order and no empty container.
QByteArray writtenDocument()
{
    QByteArray out;
    JsonTextWriter w(out);
    w.begin();
    w.key(0, "items");
    w.array(2, 1, [&](qsizetype i, int level) {
        w.begin();
        w.key(level, "id");
        w.string(i == 0 ? QStringLiteral("a \"quoted\" \\ back") : QStringLiteral("标题 \t tab \n line \u0001 ctl 😀 /"));
        w.key(level, "params");
        w.begin();
        w.key(level + 1, QStringLiteral("key \"x\""));
        w.string(QStringLiteral("v"));
        w.end(level + 1);
        w.key(level, "tags");
        w.stringList({QStringLiteral("x"), QStringLiteral("y")}, level + 1);
        w.end(level);
    });
    w.key(0, "ok");
    w.boolean(true);
    w.key(0, "ratio");
    w.number(0.1 + 0.2);
    w.key(0, "state");
    w.value(QJsonObject{{QStringLiteral("b"), QJsonArray{1, 2}}, {QStringLiteral("a"), QStringLiteral("t")}}, 1);
    w.key(0, "when");
    w.date(QDateTime(QDate(2025, 1, 6), QTime(9, 0, 1, 250), Qt::UTC), DateEncoding::iso8601Fractional);
    w.end(0);
    w.raw("\n");
    return out;
}

} // namespace

TEST(JsonTextWriter, WritesQtsIndentedLayout)
{
    const QByteArray text = writtenDocument();
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    EXPECT_EQ(text.toStdString(), parsed.toJson(QJsonDocument::Indented).toStdString());

    const QJsonArray items = parsed.object().value(QStringLiteral("items")).toArray();
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("id")).toString(), QStringLiteral("a \"quoted\" \\ back"));
    EXPECT_EQ(items[1].toObject().value(QStringLiteral("id")).toString(),
              QStringLiteral("标题 \t tab \n line \u0001 ctl 😀 /"));
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("params")).toObject().value(QStringLiteral("key \"x\"")).toString(),
              QStringLiteral("v"));
    EXPECT_EQ(parsed.object().value(QStringLiteral("when")).toString(), QStringLiteral("2025-01-06T09:00:01.250Z"));
}

TEST(JsonTextWriter, EmptyContainersAreWrittenShort)
{
    QByteArray out;
    JsonTextWriter w(out);
    w.begin();
    w.key(0, "list");
    w.stringList({}, 1);
    w.key(0, "object");
    w.begin();
    w.end(1);
    w.key(0, "value");
    w.value(QJsonArray{}, 1);
    w.end(0);
    EXPECT_EQ(out, QByteArray("{\n    \"list\": [],\n    \"object\": {},\n    \"value\": []\n}"));

    QByteArray empty;
    JsonTextWriter(empty).stringList({}, 0);
    EXPECT_EQ(empty, QByteArray("[]"));
}

TEST(JsonTextWriter, NumbersAsQtWritesThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const double value : {0.0, -0.0, 1.0, 0.5, 0.1 + 0.2, -3.0, 1e5, 1e15, 9007199254740992.0, 1e16, 1e-5, 1e21,
                               inf, -inf, std::nan("")}) {
        QByteArray out;
        JsonTextWriter(out).number(value);
        const QByteArray qt = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(out, qt.mid(1, qt.size() - 2)) << value;
    }
    QByteArray integer;
    JsonTextWriter(integer).number(qint64(-9007199254740993));
    EXPECT_EQ(integer, QByteArray("-9007199254740993"));
}
