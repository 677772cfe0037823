#pragma once

#include <app/transfer/kvb_exporter.h>

#include <optional>
#include <string>

namespace kevra::transfer {

// An error of the exporters' domain: the failing step's error underneath, and a reason text
// when there is one.
inline Error exporterError(long code, const std::optional<Error>& underlying, const std::optional<std::string>& reason = std::nullopt)
{
    platform::base::ErrorUserInfo info;
    if (underlying)
        info[platform::base::kUnderlyingErrorKey] = std::make_shared<const Error>(*underlying);
    if (reason)
        info[kQVKevraExporterErrorReasonKey] = *reason;
    return Error(kQVKevraExporterErrorDomain, code, std::move(info));
}

} // namespace kevra::transfer
