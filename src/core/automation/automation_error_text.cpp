#include "core/automation/automation_error_text.h"

#include "core/config/api_failure.h"
#include "core/config/l10n.h"
#include "core/config/url_error.h"
#include "core/config/vlm_error.h"
#include "core/delivery/agent_dispatch_stage_text.h"
#include "core/delivery/ax_action_bridge.h"
#include "core/delivery/external_application_launcher.h"
#include "core/dispatch/agent_dispatcher.h"

namespace vesk {

QString automationErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VLMError& e) {
        // The model's own words (a server's body, a parser's report) stay as they came.
        switch (e.kind()) {
        case VLMError::Case::apiError:
            return L10n::format(QStringLiteral("VLM API 错误 (%lld): %@"), qlonglong(e.statusCode()), e.message());
        case VLMError::Case::parseError: return L10n::format(QStringLiteral("解析错误: %@"), e.message());
        case VLMError::Case::invalidResponse: break;
        }
        return L10n::string(e.description());
    } catch (const APIFailure& e) {
        return e.userMessage();
    } catch (const URLError& e) {
        return e.localizedDescription();
    } catch (const AXActionError& e) {
        return e.description();
    } catch (const AgentDispatcher::DispatchError& e) {
        return e.description();
    } catch (const ExternalApplicationLaunchError& e) {
        return DeliveryReason::shown(e.description());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace vesk
