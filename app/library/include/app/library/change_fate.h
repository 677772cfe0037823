#pragma once

#include <platform/base/error.h>

#include <optional>
#include <string>

// What a failed request of a change bound for the service leaves to do. Only a definitive
// answer ends a change's record; a request that provably did not reach the service's work may
// go out again; any other failure leaves its fate untold, since the service may have acted.
enum class QVChangeFate {
    // The service refused it for good (400, 403, 404, 410, 422), answered what it expects no
    // body for as unreadable (-1), or the request could not be made at all: nothing to finish.
    refused,
    // Nothing reached the service's work: no connection, no network, or a refusal that tells
    // the request was not handled (401, 408, 429, 503). Safe to send again.
    notActed,
    // A time-out, a lost connection, a cancelled request, a server error: it may have acted.
    untold,
};

// `serviceDomain` is the domain the client wraps its request failures in.
QVChangeFate qv_fateOfFailedChange(const Error& error, const std::string& serviceDomain);
// The HTTP status of the answer, looked for through the errors nested in this one.
std::optional<int> qv_HTTPStatusOfError(const Error& error);
