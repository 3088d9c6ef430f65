#include "core/delivery/ax_action_error.h"

#include "core/config/l10n.h"

namespace vesk {

AXActionError::AXActionError(Kind kind, QString text, QString hint, double seconds)
    : kind_(kind)
    , text_(std::move(text))
    , hint_(std::move(hint))
    , seconds_(seconds)
    , what_(description().toUtf8())
{
}

// In the running language: it is shown where the action was asked for. The operation's name is
// one of the bridge's own (translated too); what an application or a model named stays as it is.
QString AXActionError::description() const
{
    switch (kind_) {
    case Kind::appActivationFailed: return L10n::format(QStringLiteral("激活应用失败: %@"), text_);
    case Kind::elementNotFound:
        return L10n::format(QStringLiteral("未找到元素 role=%@"), text_)
               + (hint_.isEmpty() ? QString() : QStringLiteral(", hint=") + hint_);
    case Kind::missingParameter: return L10n::format(QStringLiteral("缺少参数: %@"), text_);
    case Kind::operationTimedOut:
        return L10n::format(QStringLiteral("%@ 超时（%@ 秒）"), L10n::string(text_), QString::asprintf("%.1f", seconds_));
    case Kind::appNotFound: return L10n::string(QStringLiteral("未找到目标应用"));
    case Kind::setValueFailed: return L10n::string(QStringLiteral("设置文本失败"));
    case Kind::pressFailed: return L10n::string(QStringLiteral("点击元素失败"));
    }
    return {};
}

} // namespace vesk
