#include "core/base/notification_center.h"

namespace vesk {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

} // namespace vesk
