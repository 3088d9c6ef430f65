#include "core/config/vlm_error.h"

namespace vesk {

VLMError::VLMError(Case kind, int statusCode, QString message)
    : case_(kind)
    , statusCode_(statusCode)
    , message_(std::move(message))
{
    utf8_ = description().toUtf8();
}

VLMError VLMError::apiError(int statusCode, QString message)
{
    return VLMError(Case::apiError, statusCode, std::move(message));
}

VLMError VLMError::parseError(QString text)
{
    return VLMError(Case::parseError, 0, std::move(text));
}

VLMError VLMError::invalidResponse()
{
    return VLMError(Case::invalidResponse, 0, QString());
}

QString VLMError::description() const
{
    switch (case_) {
    case Case::apiError:
        return QStringLiteral("VLM API 错误 (") + QString::number(statusCode_) + QStringLiteral("): ") + message_;
    case Case::parseError:
        return QStringLiteral("解析错误: ") + message_;
    case Case::invalidResponse:
        break;
    }
    return QStringLiteral("VLM API 响应无效（网络抖动或非 HTTP 响应）");
}

} // namespace vesk
