#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace vesk::test {

// The UTF-8 text of a fixture in tests/vision/data.
inline QString golden(const QString& name)
{
    QFile file(QStringLiteral(VESK_TEST_DATA "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace vesk::test
