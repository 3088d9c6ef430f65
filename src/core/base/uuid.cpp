#include "core/base/uuid.h"

#include <QUuid>

namespace vesk {

QString newUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isUUIDString(const QString& text)
{
    return !QUuid::fromString(text).isNull();
}

} // namespace vesk
