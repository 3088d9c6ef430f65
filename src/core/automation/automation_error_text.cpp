#include "core/automation/automation_error_text.h"

#include "core/config/api_failure.h"
#include "core/config/url_error.h"
#include "core/config/vlm_error.h"
#include "core/dispatch/agent_dispatcher.h"
#include "core/recovery/ax_action_bridge.h"
#include "core/recovery/external_application_launcher.h"

namespace vesk {

QString automationErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VLMError& e) {
        return e.description();
    } catch (const APIFailure& e) {
        return e.userMessage();
    } catch (const URLError& e) {
        return e.localizedDescription();
    } catch (const AXActionError& e) {
        return e.description();
    } catch (const AgentDispatcher::DispatchError& e) {
        return e.description();
    } catch (const ExternalApplicationLaunchError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace vesk
