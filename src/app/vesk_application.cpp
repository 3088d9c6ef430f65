#include "app/vesk_application.h"

#include "app/login_item_manager.h"
#include "app/single_instance_guard.h"
#include "app/app_build_values.h"
#include "core/connectors/product_telemetry.h"

#include <QTimer>

namespace vesk {

namespace {
const QString kFirstOpenReportedKey = QStringLiteral("vesk_telemetry_first_open_reported");
} // namespace

VeskApplication::VeskApplication(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , d_(std::move(dependencies))
    , delegate_({d_.preferences, d_.clock, d_.requestQuit, d_.mainWindow})
    , updater_(QStringLiteral(VESK_APP_SHORT_VERSION), QStringLiteral(VESK_APP_BUILD_NUMBER))
{
    if (d_.channel)
        connect(d_.channel, &SingleInstanceChannel::messageReceived, this, &VeskApplication::onChannelMessage);
}

void VeskApplication::start(const QStringList& arguments)
{
    delegate_.applicationDidFinishLaunching();
    delegate_.openURLs(SingleInstanceGuard::urlArguments(arguments));
}

void VeskApplication::becomePrimaryWhenFree()
{
    if (!d_.channel || d_.channel->becomePrimary(d_.channelName) || ++primaryAttempts_ >= 20)
        return;
    QTimer::singleShot(500, this, &VeskApplication::becomePrimaryWhenFree);
}

void VeskApplication::onChannelMessage(const QByteArray& message)
{
    // The channel is reachable only by this user; still, only reopen and website-login links
    // have any effect (handleIncomingURL ignores every other link).
    const auto decoded = SingleInstanceGuard::decode(message);
    if (!decoded)
        return;
    if (decoded->kind == SingleInstanceGuard::Message::Kind::reopen)
        delegate_.applicationShouldHandleReopen();
    else
        delegate_.handleIncomingURL(decoded->url);
}

QCoro::Task<void> VeskApplication::runFirstStartupTask(StartupContext context)
{
    if (!context.hub || !context.owner)
        co_return;
    delegate_.setAppState(context.hub, context.owner);
    if (!context.hub->isReadyForWebLogin())
        context.hub->setReadyForWebLogin(true);
    delegate_.flushPendingWebLoginURLs();
    if (!d_.preferences->boolValue(kFirstOpenReportedKey).value_or(false)) {
        d_.preferences->setBool(kFirstOpenReportedKey, true);
        ProductTelemetry::track(QStringLiteral("app_first_opened"));
    }
    statusBar_.configure(context.statusSource, &updater_);
    if (context.settings && d_.loginItem)
        LoginItemManager::syncStatus(*context.settings, *d_.loginItem);
    co_await context.hub->autoStartIfNeeded();
}

} // namespace vesk
