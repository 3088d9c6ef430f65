#include "app/a11y_announce.h"

#include "app/vesk_app_delegate.h"
#include "core/base/log.h"
#include "core/config/l10n.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>
#include <QWindow>

namespace vesk {

namespace {

const QString kAnnounceTag = QStringLiteral("A11yAnnounce");
// The connection Qt's accessibility bridge opens to the accessibility bus and serves its objects
// on: an event must come from there, or a screen reader finds no object behind it.
const QString kQtAccessibilityConnection = QStringLiteral("a11y");
const QString kObjectPathPrefix = QStringLiteral("/org/a11y/atspi/accessible/");
const QString kEventInterface = QStringLiteral("org.a11y.atspi.Event.Object");
// AT-SPI's live-region politeness.
constexpr int kPolite = 1;
constexpr int kAssertive = 2;
constexpr int kHighPriority = 90;

} // namespace

void A11yAnnounce::post(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        announce(trimmed, mediumPriority);
}

QString A11yAnnounce::scheduleSummary(int added, int existed, int failed)
{
    // Spoken in the running language: each part a sentence of its own count.
    QStringList parts;
    if (added >= 1)
        parts.append(L10n::format(QStringLiteral("%lld 项已加入日程"), qint64(added)));
    if (existed >= 1)
        parts.append(L10n::format(QStringLiteral("%lld 项已有安排"), qint64(existed)));
    if (failed >= 1)
        parts.append(L10n::format(QStringLiteral("%lld 项未加入"), qint64(failed)));
    if (parts.isEmpty())
        return {};
    return L10n::format(QStringLiteral("批量加入完成：%@。"), parts.join(P(QStringLiteral("，"), QStringLiteral(", "))));
}

DesktopA11yAnnounce::DesktopA11yAnnounce(std::function<QWindow*()> window)
    : window_(window ? std::move(window) : [] { return VeskWindowCoordinator::primaryWindow(); })
{
}

QString DesktopA11yAnnounce::accessiblePath(QWindow* window)
{
    QAccessibleInterface* accessible = window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    if (!accessible || !accessible->isValid())
        return kObjectPathPrefix + QStringLiteral("root");
    return kObjectPathPrefix + QString::number(QAccessible::uniqueId(accessible));
}

void DesktopA11yAnnounce::announce(const QString& text, int priority)
{
    QDBusConnection bus(kQtAccessibilityConnection);
    if (!bus.isConnected()) {
        logLine(kAnnounceTag, QStringLiteral("no assistive technology is enabled on this desktop; not spoken: ") + text);
        return;
    }
    QDBusMessage event = QDBusMessage::createSignal(accessiblePath(window_()), kEventInterface,
                                                    QStringLiteral("Announcement"));
    // (kind, detail1: politeness, detail2, any_data: the text, properties)
    event << QString() << (priority >= kHighPriority ? kAssertive : kPolite) << 0
          << QVariant::fromValue(QDBusVariant(text)) << QVariantMap();
    if (!bus.send(event))
        logLine(kAnnounceTag, QStringLiteral("the announcement could not be sent (") + bus.lastError().message()
                                  + QStringLiteral("); not spoken: ") + text);
}

} // namespace vesk
