#pragma once

#include <QDateTime>

namespace vesk::test {

// The moment the identity tests record their receipts, groups and decisions at.
inline const QDateTime identityT0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

} // namespace vesk::test
