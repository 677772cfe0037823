#pragma once

#include <platform/base/error.h>

#include <filesystem>

namespace platform::foundation {

// A kFileErrorDomain error for a failed system call on `path`; `fallbackCode` when the
// errno names none of the domain's codes.
Error fileError(int errorNumber, const std::filesystem::path& path, long fallbackCode);

} // namespace platform::foundation
