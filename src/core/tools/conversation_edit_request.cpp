#include "core/tools/conversation_edit_request.h"

#include "core/base/date_coding.h"
#include "core/base/json_strict.h"

#include <QJsonArray>

namespace vesk {

using namespace json::strict;

namespace {

const char* const unreadableField = "无法解析 ConversationEditField";

template <class... Visitors>
struct EditRequestVisitors : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
EditRequestVisitors(Visitors...) -> EditRequestVisitors<Visitors...>;

// A date in the bridge's form: a number of seconds since 2001.
std::optional<QDateTime> bridgeDate(const QJsonValue& value)
{
    return dates::fromJson(value, DateEncoding::referenceSeconds);
}

std::optional<QString> textUnder(const QJsonValue& value, const QString& key)
{
    if (value.isObject()) {
        const QJsonValue inner = value.toObject().value(key);
        if (inner.isString())
            return inner.toString();
    }
    return std::nullopt;
}

std::optional<ConversationEditField> fieldFromKey(const QJsonObject& object, const QString& key)
{
    using Field = ConversationEditField;
    const QJsonValue value = object.value(key);
    const auto textField = [&]() -> std::optional<QString> {
        if (auto text = textUnder(value, QStringLiteral("_0")))
            return text;
        if (value.isString())
            return value.toString();
        return std::nullopt;
    };
    if (key == QLatin1String("title")) {
        if (auto text = textField())
            return Field{Field::Title{*text}};
    } else if (key == QLatin1String("detail")) {
        if (auto text = textField())
            return Field{Field::Detail{*text}};
    } else if (key == QLatin1String("scheduledAt")) {
        if (value.isObject()) {
            if (auto date = bridgeDate(value.toObject().value(QStringLiteral("_0"))))
                return Field{Field::ScheduledAt{*date}};
        }
        // Under the bridge every number reads as a date here, before any Unix-seconds reading.
        if (auto date = bridgeDate(value))
            return Field{Field::ScheduledAt{*date}};
    } else if (key == QLatin1String("executorMe")) {
        return Field{Field::ExecutorMe{}};
    } else if (key == QLatin1String("executorAgent")) {
        if (auto name = textUnder(value, QStringLiteral("name")))
            return Field{Field::ExecutorAgent{*name}};
        if (auto name = textUnder(value, QStringLiteral("_0")))
            return Field{Field::ExecutorAgent{*name}};
        if (value.isString())
            return Field{Field::ExecutorAgent{value.toString()}};
    } else if (key == QLatin1String("field")) {
        if (!value.isString())
            return std::nullopt;
        const QString name = value.toString();
        const QJsonValue newValue = object.value(QStringLiteral("value"));
        const QString text = newValue.isString() ? newValue.toString() : QString();
        if (name == QLatin1String("title"))
            return Field{Field::Title{text}};
        if (name == QLatin1String("detail"))
            return Field{Field::Detail{text}};
        if (name == QLatin1String("scheduledAt")) {
            if (auto date = bridgeDate(newValue))
                return Field{Field::ScheduledAt{*date}};
            return Field{Field::ScheduledAt{QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}};
        }
        if (name == QLatin1String("executorMe"))
            return Field{Field::ExecutorMe{}};
        if (name == QLatin1String("executorAgent"))
            return Field{Field::ExecutorAgent{text}};
    }
    return std::nullopt;
}

std::optional<QList<ConversationEditField>> fieldList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    try {
        return listOf<ConversationEditField>(value.toArray(), ConversationEditField::fromJson);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

std::optional<QList<ConversationEditField>> oneField(const QJsonValue& value)
{
    try {
        return QList<ConversationEditField>{ConversationEditField::fromJson(value)};
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

QJsonObject ConversationEditField::toJson() const
{
    return std::visit(EditRequestVisitors{
                          [](const Title& f) {
                              return QJsonObject{{QStringLiteral("title"), QJsonObject{{QStringLiteral("_0"), f.text}}}};
                          },
                          [](const Detail& f) {
                              return QJsonObject{{QStringLiteral("detail"), QJsonObject{{QStringLiteral("_0"), f.text}}}};
                          },
                          [](const ScheduledAt& f) {
                              return QJsonObject{{QStringLiteral("scheduledAt"),
                                                  QJsonObject{{QStringLiteral("_0"),
                                                               dates::toJson(f.date, DateEncoding::referenceSeconds)}}}};
                          },
                          [](const ExecutorAgent& f) {
                              return QJsonObject{
                                  {QStringLiteral("executorAgent"), QJsonObject{{QStringLiteral("name"), f.name}}}};
                          },
                          [](const ExecutorMe&) { return QJsonObject{{QStringLiteral("executorMe"), QJsonObject()}}; },
                      },
                      value);
}

ConversationEditField ConversationEditField::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError(unreadableField);
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (std::optional<ConversationEditField> field = fieldFromKey(object, it.key()))
            return *field;
    }
    throw DecodeError(unreadableField);
}

QJsonObject ConversationEditExpectation::toJson() const
{
    QJsonObject object{{QStringLiteral("ref"), ref.toJson()}};
    insertIfPresent(object, "title", title);
    insertIfPresent(object, "detail", detail);
    insertIfPresent(object, "scheduledAt", scheduledAt, DateEncoding::referenceSeconds);
    return object;
}

ConversationEditExpectation ConversationEditExpectation::fromJson(const QJsonObject& object)
{
    ConversationEditExpectation expectation;
    expectation.ref = WorkItemReference::fromJson(requiredObject(object, "ref"));
    expectation.title = optionalString(object, "title");
    expectation.detail = optionalString(object, "detail");
    expectation.scheduledAt = optionalDate(object, "scheduledAt", DateEncoding::referenceSeconds);
    return expectation;
}

QJsonObject ConversationEditRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("refs"), arrayOf(refs, [](const WorkItemReference& r) { return r.toJson(); })},
                       {QStringLiteral("fields"), arrayOf(fields, [](const ConversationEditField& f) { return f.toJson(); })},
                       {QStringLiteral("allowOverwriteUserEdits"), allowOverwriteUserEdits}};
    if (expected) {
        object.insert(QStringLiteral("expected"),
                      arrayOf(*expected, [](const ConversationEditExpectation& e) { return e.toJson(); }));
    }
    return object;
}

ConversationEditRequest ConversationEditRequest::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodeError("an edit request must be an object");
    const QJsonObject object = value.toObject();
    ConversationEditRequest request;
    const QJsonValue refs = object.value(QStringLiteral("refs"));
    if (refs.isArray()) {
        try {
            request.refs = listOf<WorkItemReference>(refs.toArray(), WorkItemReference::fromJsonValue);
        } catch (const DecodeError&) {
            request.refs.clear();
        }
    }
    const QJsonValue allow = object.value(QStringLiteral("allowOverwriteUserEdits"));
    request.allowOverwriteUserEdits = allow.isBool() && allow.toBool();
    const QJsonValue expected = object.value(QStringLiteral("expected"));
    if (expected.isArray()) {
        try {
            request.expected = listOf<ConversationEditExpectation>(expected.toArray(), [](const QJsonValue& v) {
                return ConversationEditExpectation::fromJson(asObject(v, "expected"));
            });
        } catch (const DecodeError&) {
            request.expected.reset();
        }
    }
    const QJsonValue fields = object.value(QStringLiteral("fields"));
    request.fields = fieldList(fields).value_or(oneField(fields).value_or(QList<ConversationEditField>()));
    return request;
}

std::optional<QList<ConversationEditField>> ConversationEditRequest::decodeFields(const std::optional<ConversationJSON>& value)
{
    if (!value)
        return std::nullopt;
    QJsonValue json;
    try {
        json = value->toJsonValue();
    } catch (const EncodeError&) {
        return std::nullopt;
    }
    if (auto list = fieldList(json))
        return list;
    return oneField(json);
}

std::optional<ConversationEditExpectation> ConversationEditRequest::expectation(const WorkItemReference& reference) const
{
    if (!expected)
        return std::nullopt;
    for (const ConversationEditExpectation& expectation : *expected) {
        if (expectation.ref.source == reference.source && expectation.ref.id == reference.id)
            return expectation;
    }
    return std::nullopt;
}

} // namespace vesk
