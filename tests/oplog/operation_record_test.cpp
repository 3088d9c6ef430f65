#include "core/oplog/operation_record.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

OperationState fieldsOf(std::initializer_list<std::pair<QString, ConversationJSON>> members)
{
    OperationState state;
    for (const auto& [key, value] : members)
        state.fields.insert(key, value);
    return state;
}

const OperationObjectRef recordObject{QStringLiteral("timelineItem"), QStringLiteral("T1")};

} // namespace

TEST(OperationChangeDiff, KeepsOnlyTheKeysThatDiffer)
{
    struct Case {
        const char* name;
        OperationState before;
        OperationState after;
        std::optional<std::pair<OperationState, OperationState>> expected;
    };
    const QList<Case> cases = {
        {"one key changed", fieldsOf({{"title", "A"}, {"status", "open"}}), fieldsOf({{"title", "B"}, {"status", "open"}}),
         std::pair{fieldsOf({{"title", "A"}}), fieldsOf({{"title", "B"}})}},
        {"key added", fieldsOf({{"a", 1}}), fieldsOf({{"a", 1}, {"b", 2}}),
         std::pair{fieldsOf({{"b", nullptr}}), fieldsOf({{"b", 2}})}},
        {"key removed", fieldsOf({{"a", 1}, {"b", 2}}), fieldsOf({{"a", 1}}),
         std::pair{fieldsOf({{"b", 2}}), fieldsOf({{"b", nullptr}})}},
        {"null against missing", fieldsOf({{"a", nullptr}}), OperationState{}, std::nullopt},
        {"same map", fieldsOf({{"a", 1}}), fieldsOf({{"a", 1}}), std::nullopt},
        {"two empty maps", OperationState{}, OperationState{}, std::nullopt},
        {"both absent", OperationState::absent(), OperationState::absent(), std::nullopt},
        {"creation keeps the whole map", OperationState::absent(), OperationState{},
         std::pair{OperationState::absent(), OperationState{}}},
        {"removal keeps the whole map", fieldsOf({{"a", 1}}), OperationState::absent(),
         std::pair{fieldsOf({{"a", 1}}), OperationState::absent()}},
        {"1 and 1.0", fieldsOf({{"n", 1}}), fieldsOf({{"n", 1.0}}), std::nullopt},
        {"number against bool", fieldsOf({{"n", 1}}), fieldsOf({{"n", true}}),
         std::pair{fieldsOf({{"n", 1}}), fieldsOf({{"n", true}})}},
        {"string against number", fieldsOf({{"n", "1"}}), fieldsOf({{"n", 1}}),
         std::pair{fieldsOf({{"n", "1"}}), fieldsOf({{"n", 1}})}},
        {"array order", fieldsOf({{"l", ConversationJSON::array({1, 2})}}), fieldsOf({{"l", ConversationJSON::array({2, 1})}}),
         std::pair{fieldsOf({{"l", ConversationJSON::array({1, 2})}}), fieldsOf({{"l", ConversationJSON::array({2, 1})}})}},
        {"nested equal", fieldsOf({{"o", ConversationJSON::object({{"x", ConversationJSON::array({1})}})}}),
         fieldsOf({{"o", ConversationJSON::object({{"x", ConversationJSON::array({1.0})}})}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<OperationChange> change = OperationChange::diff(recordObject, c.before, c.after);
        ASSERT_EQ(change.has_value(), c.expected.has_value());
        if (change) {
            EXPECT_EQ(change->object, recordObject);
            EXPECT_EQ(change->before, c.expected->first);
            EXPECT_EQ(change->after, c.expected->second);
        }
    }
}

TEST(OperationKind, KnownRawValuesExactlyElseUnknownHoldingTheText)
{
    EXPECT_EQ(OperationKind(QStringLiteral("skill_patch")).value(), OperationKind::Case::skillPatch);
    EXPECT_EQ(OperationKind(QStringLiteral("delete")).displayName(), QStringLiteral("删除"));
    EXPECT_EQ(OperationKind(QStringLiteral("undo")).displayName(), QStringLiteral("撤销"));
    for (const QString& raw : {QStringLiteral("Schedule"), QString(), QStringLiteral("future_kind")}) {
        const OperationKind kind(raw);
        EXPECT_EQ(kind.value(), OperationKind::Case::unknown);
        EXPECT_EQ(kind.rawValue(), raw);
        EXPECT_EQ(kind.displayName(), raw);
    }
    EXPECT_EQ(OperationKind(OperationKind::Case::skillRollback).rawValue(), QStringLiteral("skill_rollback"));
    EXPECT_EQ(OperationKind(QStringLiteral("x")), OperationKind(QStringLiteral("x")));
    EXPECT_NE(OperationKind(QStringLiteral("x")), OperationKind(QStringLiteral("y")));
    EXPECT_EQ(operationSourceFromRaw(QStringLiteral("auto")), OperationSource::auto_);
    EXPECT_EQ(operationSourceFromRaw(QStringLiteral("User")), std::nullopt);
}

TEST(OperationRecord, UndoRecordRestsOnUndoOfAlone)
{
    OperationRecord record;
    record.effect.kind = QStringLiteral("undo");
    EXPECT_FALSE(record.isUndoRecord());
    record.effect.kind = QStringLiteral("edit");
    record.undoOf = QUuid::createUuid();
    EXPECT_TRUE(record.isUndoRecord());
}
