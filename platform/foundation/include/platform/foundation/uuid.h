#pragma once

#include <string>

namespace platform::foundation {

// A new random (version 4) UUID as 36 characters: upper-case hexadecimal in groups of
// 8-4-4-4-12 joined by hyphens.
std::string uuidString();
// A text that no other call, in this process or any other, returns: a UUID, the process
// id and a counter.
std::string processUniqueString();

} // namespace platform::foundation
